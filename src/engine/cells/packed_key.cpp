// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cells/packed_key.h"

KeyLayout::KeyLayout(const std::vector<uint16_t>& max_cuts) {
  int32_t word = 0;
  int32_t free_bits = 64;  // unused bits below the last field placed in the word
  for (std::size_t d = 0; d < max_cuts.size(); ++d) {
    if (max_cuts[d] == 0) continue;
    const int32_t width = max_cuts[d] + 1;
    if (width > free_bits) {
      ++word;
      free_bits = 64;
    }
    free_bits -= width;
    fields_.push_back(KeyField{static_cast<int32_t>(d), word, free_bits, max_cuts[d]});
  }
  words_ = word + 1;
  lowest_shift_ = free_bits;
}
