// SPDX-License-Identifier: GPL-3.0-or-later
// Vectors whose new elements are left unset: resizing one makes room
// without writing it, so a large array that is about to be filled by
// several threads is first touched by them, side by side, instead of
// being cleared on one thread beforehand. A large one is a block of its
// own (large_pages.h), on ordinary pages unless its type asks for large.
#pragma once

#include "platform/large_pages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T, Pages kPages = Pages::kOrdinary>
struct LeftUnset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUnset<U, kPages>;
  };
  LeftUnset() = default;
  template <class U>
  LeftUnset(const LeftUnset<U, kPages>&) noexcept {}  // NOLINT: converts as std::allocator does
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) return std::allocator<T>::allocate(n);
    return static_cast<T*>(allocate_large_block(bytes, kPages));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargePage) {
      std::allocator<T>::deallocate(block, n);
    } else {
      free_large_block(block, n * sizeof(T), kPages);
    }
  }
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// Elements of trivial types are left as memory gave them: write before reading.
// For arrays read and written in streams (a level's columns, sorts' scratch):
// they gain little from large pages, and their first touch is most of a
// fresh learning's.
template <class T>
using UnsetVector = std::vector<T, LeftUnset<T>>;
// For arrays read at scattered places many times over (a rank tree's
// nodes), where large pages save more than their first touch costs.
template <class T>
using LargePageVector = std::vector<T, LeftUnset<T, Pages::kLarge>>;
