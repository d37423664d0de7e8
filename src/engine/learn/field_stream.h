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

#include "engine/left_unset.h"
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

  FieldStream(const UnsetVector<Key>& keys, const KeyField& field)
      : keys_(keys), word_(field.word), shift_(field.shift), code_mask_((uint64_t{2} << field.finest) - 1) {
    advance();
  }

  // The merges whose parent is not below from, and only those. Parents
  // sharing the fields up to f (the code there halved) come from one pair
  // of runs, and such pairs follow each other in key order; within a run
  // the parents follow the cells. So two binary searches find the place.
  FieldStream(const UnsetVector<Key>& keys, const KeyField& field, const Key& from)
      : keys_(keys), word_(field.word), shift_(field.shift), code_mask_((uint64_t{2} << field.finest) - 1) {
    const std::size_t begin =
        first_index(0, keys_.size(), [&](const Key& cell) { return compare_to_field(parent_of(cell), from) >= 0; });
    next_ = even_ = even_end_ = odd_ = odd_end_ = begin;
    if (begin < keys_.size() && code_of(keys_[begin]) > 1 && compare_to_field(parent_of(keys_[begin]), from) == 0) {
      set_runs(begin, run_end(begin));
      const auto parent_not_below = [&](const Key& cell) { return compare(parent_of(cell), from) >= 0; };
      even_ = first_index(even_, even_end_, parent_not_below);
      odd_ = first_index(odd_, odd_end_, parent_not_below);
    }
    advance();
  }

  bool done() const { return done_; }
  const Merge& head() const { return head_; }

  // Within a pair of runs a cell's parent is the cell with the code there
  // flipped by the run's mask, and halves of one pair have equal parents.
  void advance() {
    for (;;) {
      if (even_ < even_end_) {
        Key even_parent = keys_[even_];
        even_parent.w[word()] ^= even_flip_;
        if (odd_ < odd_end_) {
          Key odd_parent = keys_[odd_];
          odd_parent.w[word()] ^= odd_flip_;
          const int c = compare(even_parent, odd_parent);
          if (c > 0) {
            head_ = Merge{odd_parent, kNone, rank(odd_)};
            ++odd_;
            return;
          }
          if (c == 0) {
            head_ = Merge{even_parent, rank(even_), rank(odd_)};
            ++odd_;
          } else {
            head_ = Merge{even_parent, rank(even_), kNone};
          }
          ++even_;
          return;
        }
        head_ = Merge{even_parent, rank(even_), kNone};
        ++even_;
        return;
      }
      if (odd_ < odd_end_) {
        Key odd_parent = keys_[odd_];
        odd_parent.w[word()] ^= odd_flip_;
        head_ = Merge{odd_parent, kNone, rank(odd_)};
        ++odd_;
        return;
      }
      next_runs();
      if (done_) return;
    }
  }

 private:
  static uint32_t rank(std::size_t index) { return static_cast<uint32_t>(index); }
  // The field's word, known to be the only one in keys of one word.
  int32_t word() const { return W == 1 ? 0 : word_; }
  uint64_t high_part(const Key& key) const { return key.w[word()] >> shift_; }  // the code and the fields before it
  uint64_t code_of(const Key& key) const { return high_part(key) & code_mask_; }
  // What turns a code into its half's, in place.
  uint64_t flip_of(uint64_t code) const { return (code ^ (code >> 1)) << shift_; }

  bool same_earlier_words(const Key& a, const Key& b) const {
    for (int32_t i = 0; i < word(); ++i) {
      if (a.w[i] != b.w[i]) return false;
    }
    return true;
  }
  bool same_run(const Key& a, const Key& b) const {
    return same_earlier_words(a, b) && ((a.w[word()] ^ b.w[word()]) >> shift_) == 0;
  }

  // The end of the run of cells that share keys_[begin]'s fields up to f,
  // found by doubling steps and then halving: runs along the first fields
  // are long, along the last ones a cell or two.
  std::size_t run_end(std::size_t begin) const {
    const Key& first = keys_[begin];
    const std::size_t n = keys_.size();
    if (begin + 1 == n || !same_run(first, keys_[begin + 1])) return begin + 1;
    std::size_t step = 2;
    while (step < n - begin && same_run(first, keys_[begin + step])) step *= 2;
    // keys_[begin + step / 2] is in the run; begin + step is past it or the end.
    std::size_t lo = begin + step / 2 + 1;
    std::size_t hi = step < n - begin ? begin + step : n;
    while (lo < hi) {
      const std::size_t middle = lo + (hi - lo) / 2;
      if (same_run(first, keys_[middle])) {
        lo = middle + 1;
      } else {
        hi = middle;
      }
    }
    return lo;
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

  // Keys compared by their fields up to f, f included.
  int compare_to_field(const Key& a, const Key& b) const {
    for (int32_t i = 0; i < word(); ++i) {
      if (a.w[i] != b.w[i]) return a.w[i] > b.w[i] ? 1 : -1;
    }
    const uint64_t x = high_part(a);
    const uint64_t y = high_part(b);
    return x == y ? 0 : (x > y ? 1 : -1);
  }

  // The runs of the pair whose first cell is keys_[begin], a run that ends
  // at end; begin is past every earlier pair.
  void set_runs(std::size_t begin, std::size_t end) {
    const uint64_t code = code_of(keys_[begin]);
    if ((code & 1) != 0) {
      even_ = even_end_ = begin;
      odd_ = begin;
      odd_end_ = end;
      odd_flip_ = flip_of(code);
    } else {
      even_ = begin;
      even_end_ = end;
      odd_ = odd_end_ = end;
      even_flip_ = flip_of(code);
      odd_flip_ = flip_of(code + 1);
      if (end < keys_.size() && same_earlier_words(keys_[begin], keys_[end]) &&
          high_part(keys_[end]) == high_part(keys_[begin]) + 1) {
        odd_end_ = run_end(end);
      }
    }
    next_ = odd_end_;
  }

  // The next parent's two runs; cells of resolution 0 along f have none.
  void next_runs() {
    while (next_ < keys_.size()) {
      const std::size_t begin = next_;
      const std::size_t end = run_end(begin);
      if (code_of(keys_[begin]) <= 1) {
        next_ = end;
        continue;
      }
      set_runs(begin, end);
      return;
    }
    done_ = true;
  }

  Key parent_of(Key key) const {
    key.w[word()] ^= flip_of(code_of(key));
    return key;
  }

  const UnsetVector<Key>& keys_;
  int32_t word_;
  int32_t shift_;
  uint64_t code_mask_;
  std::size_t next_ = 0;  // first cell not yet in a run
  std::size_t even_ = 0, even_end_ = 0;
  std::size_t odd_ = 0, odd_end_ = 0;
  uint64_t even_flip_ = 0, odd_flip_ = 0;  // of the current pair
  Merge head_{};
  bool done_ = false;
};
