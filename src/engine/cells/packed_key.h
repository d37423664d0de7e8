// SPDX-License-Identifier: GPL-3.0-or-later
// Cells packed into machine words for learning. Along dimension d a cell
// (resolution r, position p) is the code 2^r + p in max_cuts[d] + 1 bits:
// codes grow with r first and p second, so placing the dimensions' codes
// from the most significant bit down makes the order of the packed words
// the order of Cell::compare. Halving and pairing become bit operations:
// the parent is code >> 1, the sibling code ^ 1. Dimensions without cuts
// are the same in every cell and take no bits.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cells/cell.h"

struct KeyField {
  int32_t dim;    // the cube's dimension this field holds
  int32_t word;   // word of the key, 0 the most significant
  int32_t shift;  // position of the code's lowest bit in that word
  int32_t finest; // max_cuts[dim]: the finest resolution
};

// Where each dimension's code lives; a code never straddles two words.
class KeyLayout {
 public:
  explicit KeyLayout(const std::vector<uint16_t>& max_cuts);
  const std::vector<KeyField>& fields() const { return fields_; }
  int32_t words() const { return words_; }
  int32_t lowest_shift() const { return lowest_shift_; }

 private:
  std::vector<KeyField> fields_;
  int32_t words_ = 1;
  int32_t lowest_shift_ = 64;
};

template <int W>
struct PackedKey {
  uint64_t w[W];
};

template <int W>
inline int compare(const PackedKey<W>& a, const PackedKey<W>& b) {
  for (int i = 0; i < W; ++i) {
    if (a.w[i] != b.w[i]) return a.w[i] > b.w[i] ? 1 : -1;
  }
  return 0;
}

// compare(a, b) < 0, for callers that ask only that.
template <int W>
inline bool less(const PackedKey<W>& a, const PackedKey<W>& b) {
  for (int i = 0; i < W; ++i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

template <int W>
inline bool equal(const PackedKey<W>& a, const PackedKey<W>& b) {
  for (int i = 0; i < W; ++i) {
    if (a.w[i] != b.w[i]) return false;
  }
  return true;
}

// The cell operations learning needs, over keys of W words. A field index f
// runs over the dimensions that have cuts, in increasing dimension order.
template <int W>
class PackedKeys {
 public:
  using Key = PackedKey<W>;
  explicit PackedKeys(const KeyLayout& layout) : fields_(layout.fields()), lowest_shift_(layout.lowest_shift()) {
    // A code above 1 has a bit set above its lowest.
    for (const KeyField& field : fields_) above_lowest_.push_back(((uint64_t{2} << field.finest) - 2) << field.shift);
  }

  // Bits of the last word below every field: always zero.
  int32_t lowest_shift() const { return lowest_shift_; }

  int32_t field_count() const { return static_cast<int32_t>(fields_.size()); }
  int32_t dimension(int32_t f) const { return fields_[static_cast<std::size_t>(f)].dim; }
  const KeyField& field(int32_t f) const { return fields_[static_cast<std::size_t>(f)]; }

  Key finest(const double* coords) const {
    Key key{};
    for (const KeyField& field : fields_) {
      const auto res = static_cast<uint16_t>(field.finest);
      const uint64_t code = (uint64_t{1} << res) | dyadic_index(coords[field.dim], res);
      key.w[field.word] |= code << field.shift;
    }
    return key;
  }

  bool can_coarsen(const Key& key, int32_t f) const {
    const KeyField& field = fields_[static_cast<std::size_t>(f)];
    return (key.w[field.word] & above_lowest_[static_cast<std::size_t>(f)]) != 0;
  }
  // The cell halved along f: its code there shifted down one bit.
  Key parent(Key key, int32_t f) const {
    const KeyField& field = fields_[static_cast<std::size_t>(f)];
    const uint64_t c = code(key, f);
    key.w[field.word] ^= (c ^ (c >> 1)) << field.shift;
    return key;
  }
  bool is_odd(const Key& key, int32_t f) const { return (code(key, f) & 1) != 0; }

 private:
  uint64_t code(const Key& key, int32_t f) const {
    const KeyField& field = fields_[static_cast<std::size_t>(f)];
    const uint64_t width_mask = (uint64_t{2} << field.finest) - 1;  // finest + 1 bits
    return (key.w[field.word] >> field.shift) & width_mask;
  }

  std::vector<KeyField> fields_;
  std::vector<uint64_t> above_lowest_;  // of each field, in its word: the code's bits above its lowest
  int32_t lowest_shift_;
};

// The same operations over plain cells: the straightforward path.
class CellKeys {
 public:
  using Key = Cell;

  explicit CellKeys(const std::vector<uint16_t>& max_cuts) : max_cuts_(max_cuts) {}

  int32_t field_count() const { return static_cast<int32_t>(max_cuts_.size()); }
  int32_t dimension(int32_t f) const { return f; }

  Key finest(const double* coords) const {
    Cell cell(field_count());
    cell.set_from_point(coords, max_cuts_.data());
    return cell;
  }
  bool can_coarsen(const Key& key, int32_t f) const { return key.resolution[static_cast<std::size_t>(f)] > 0; }
  bool is_odd(const Key& key, int32_t f) const { return (key.position[static_cast<std::size_t>(f)] & 1) != 0; }
  Key parent(const Key& key, int32_t f) const { return key.parent(f); }
  Key sibling(const Key& key, int32_t f) const { return key.sibling(f); }

 private:
  std::vector<uint16_t> max_cuts_;
};
