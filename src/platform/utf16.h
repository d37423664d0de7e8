// SPDX-License-Identifier: GPL-3.0-or-later
// Texts between UTF-8, as the toolbox holds them, and 16-bit code units, as
// some hosts hold their characters. Whatever is not well formed (a byte
// that starts no sequence, a lone surrogate) becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace utf16 {

inline void append_utf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The next code point of a UTF-8 text at bytes[k], and how many bytes it takes.
inline uint32_t next_code(const unsigned char* bytes, std::size_t n, std::size_t k, std::size_t& length) {
  const unsigned lead = bytes[k];
  uint32_t code = 0;
  uint32_t least = 0;
  length = 0;
  if (lead < 0x80) {
    length = 1;
    code = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  }
  bool good = length > 0 && k + length <= n;
  for (std::size_t j = 1; good && j < length; ++j) {
    good = (bytes[k + j] & 0xC0) == 0x80;
    code = (code << 6) | (bytes[k + j] & 0x3F);
  }
  if (good && length > 1) good = code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  if (good) return code;
  length = 1;
  return 0xFFFD;
}

// A UTF-8 text as 16-bit code units.
template <class Unit>
std::vector<Unit> units_of(const std::string& text) {
  std::vector<Unit> units;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t k = 0, length = 0; k < text.size(); k += length) {
    const uint32_t code = next_code(bytes, text.size(), k, length);
    if (code < 0x10000) {
      units.push_back(static_cast<Unit>(code));
    } else {
      units.push_back(static_cast<Unit>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<Unit>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

// n code units, stride apart (a row of a char matrix), as UTF-8.
template <class Unit>
std::string text_of(const Unit* units, std::size_t n, std::size_t stride = 1) {
  std::string text;
  text.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    uint32_t code = static_cast<uint32_t>(units[k * stride]) & 0xFFFF;
    if (code >= 0xD800 && code < 0xDC00 && k + 1 < n) {
      const uint32_t low = static_cast<uint32_t>(units[(k + 1) * stride]) & 0xFFFF;
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
    append_utf8(text, code);
  }
  return text;
}

}  // namespace utf16
