// SPDX-License-Identifier: GPL-3.0-or-later
// The merges of a key-ordered level along one key field, in increasing
// order of the parent they form. Along field f a parent's halves have the
// codes 2k and 2k+1 there and agree everywhere else. In key order, the cells
// sharing the fields before f and the code 2k come as one run, sorted by the
// fields after f, and the run of code 2k + 1 follows it directly; walking
// the two runs side by side by those later fields gives the parents in key
// order and the pairs together, in one pass and without a sort.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/cells/packed_key.h"

template <int W>
class FieldStream {
 public:
  using Key = PackedKey<W>;
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  struct Merge {
    Key parent;
    uint32_t even;  // rank of the half with the even code, or kNone
    uint32_t odd;   // rank of the half with the odd code, or kNone
  };

  FieldStream(const std::vector<Key>& keys, const KeyField& field)
      : keys_(keys), word_(field.word), shift_(field.shift), code_mask_((uint64_t{2} << field.finest) - 1) {
    advance();
  }

  // The merges whose parent is not below from, and only those. Parents
  // sharing the fields up to f (the code there halved) come from one pair
  // of runs, and such pairs follow each other in key order; within a run
  // the parents follow the cells. So two binary searches find the place.
  FieldStream(const std::vector<Key>& keys, const KeyField& field, const Key& from)
      : keys_(keys), word_(field.word), shift_(field.shift), code_mask_((uint64_t{2} << field.finest) - 1) {
    const std::size_t begin =
        first_index(0, keys_.size(), [&](const Key& cell) { return compare_to_field(parent_of(cell), from) >= 0; });
    next_ = even_ = even_end_ = odd_ = odd_end_ = begin;
    if (begin < keys_.size() && code_of(keys_[begin]) > 1 && compare_to_field(parent_of(keys_[begin]), from) == 0) {
      const std::size_t end = run_end_by_search(begin);
      if ((code_of(keys_[begin]) & 1) != 0) {
        odd_end_ = end;
      } else {
        even_end_ = odd_ = odd_end_ = end;
        if (end < keys_.size() && same_earlier_words(keys_[begin], keys_[end]) &&
            high_part(keys_[end]) == high_part(keys_[begin]) + 1) {
          odd_end_ = run_end_by_search(end);
        }
      }
      const auto parent_not_below = [&](const Key& cell) { return compare(parent_of(cell), from) >= 0; };
      even_ = first_index(even_, even_end_, parent_not_below);
      odd_ = first_index(odd_, odd_end_, parent_not_below);
      next_ = odd_end_;
    }
    advance();
  }

  bool done() const { return done_; }
  const Merge& head() const { return head_; }

  void advance() {
    if (even_ == even_end_ && odd_ == odd_end_) next_runs();
    if (done_) return;
    if (even_ < even_end_ && odd_ < odd_end_) {
      const int c = compare(with_odd_code(keys_[even_]), keys_[odd_]);
      if (c == 0) {
        head_ = Merge{parent_of(keys_[even_]), rank(even_), rank(odd_)};
        ++even_;
        ++odd_;
      } else if (c < 0) {
        head_ = Merge{parent_of(keys_[even_]), rank(even_), kNone};
        ++even_;
      } else {
        head_ = Merge{parent_of(keys_[odd_]), kNone, rank(odd_)};
        ++odd_;
      }
    } else if (even_ < even_end_) {
      head_ = Merge{parent_of(keys_[even_]), rank(even_), kNone};
      ++even_;
    } else {
      head_ = Merge{parent_of(keys_[odd_]), kNone, rank(odd_)};
      ++odd_;
    }
  }

 private:
  static uint32_t rank(std::size_t index) { return static_cast<uint32_t>(index); }
  uint64_t high_part(const Key& key) const { return key.w[word_] >> shift_; }  // the code and the fields before it
  uint64_t code_of(const Key& key) const { return high_part(key) & code_mask_; }

  bool same_earlier_words(const Key& a, const Key& b) const {
    for (int32_t i = 0; i < word_; ++i) {
      if (a.w[i] != b.w[i]) return false;
    }
    return true;
  }

  // The end of the run of cells that share keys_[begin]'s fields up to f.
  std::size_t run_end(std::size_t begin) const {
    const Key& first = keys_[begin];
    std::size_t end = begin + 1;
    while (end < keys_.size() && same_earlier_words(first, keys_[end]) && high_part(keys_[end]) == high_part(first)) {
      ++end;
    }
    return end;
  }

  // The first index in [begin, end) whose cell satisfies test, which holds
  // from some index on.
  template <class Test>
  std::size_t first_index(std::size_t begin, std::size_t end, Test test) const {
    while (begin < end) {
      const std::size_t middle = begin + (end - begin) / 2;
      if (test(keys_[middle])) {
        end = middle;
      } else {
        begin = middle + 1;
      }
    }
    return begin;
  }

  std::size_t run_end_by_search(std::size_t begin) const {
    const Key& first = keys_[begin];
    return first_index(begin + 1, keys_.size(), [&](const Key& cell) {
      return !same_earlier_words(first, cell) || high_part(cell) != high_part(first);
    });
  }

  // Keys compared by their fields up to f, f included.
  int compare_to_field(const Key& a, const Key& b) const {
    for (int32_t i = 0; i < word_; ++i) {
      if (a.w[i] != b.w[i]) return a.w[i] > b.w[i] ? 1 : -1;
    }
    const uint64_t x = high_part(a);
    const uint64_t y = high_part(b);
    return x == y ? 0 : (x > y ? 1 : -1);
  }

  // The next parent's two runs; cells of resolution 0 along f have none.
  void next_runs() {
    while (next_ < keys_.size()) {
      const std::size_t begin = next_;
      const std::size_t end = run_end(begin);
      const uint64_t code = code_of(keys_[begin]);
      if (code <= 1) {
        next_ = end;
        continue;
      }
      if ((code & 1) != 0) {
        even_ = even_end_ = begin;
        odd_ = begin;
        odd_end_ = end;
      } else {
        even_ = begin;
        even_end_ = end;
        odd_ = odd_end_ = end;
        if (end < keys_.size() && same_earlier_words(keys_[begin], keys_[end]) &&
            high_part(keys_[end]) == high_part(keys_[begin]) + 1) {
          odd_end_ = run_end(end);
        }
      }
      next_ = odd_end_;
      return;
    }
    done_ = true;
  }

  Key with_odd_code(Key key) const {
    key.w[word_] |= uint64_t{1} << shift_;
    return key;
  }

  Key parent_of(Key key) const {
    const uint64_t code = code_of(key);
    key.w[word_] ^= (code ^ (code >> 1)) << shift_;
    return key;
  }

  const std::vector<Key>& keys_;
  int32_t word_;
  int32_t shift_;
  uint64_t code_mask_;
  std::size_t next_ = 0;  // first cell not yet in a run
  std::size_t even_ = 0, even_end_ = 0;
  std::size_t odd_ = 0, odd_end_ = 0;
  Merge head_{};
  bool done_ = false;
};
