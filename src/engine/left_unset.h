// SPDX-License-Identifier: GPL-3.0-or-later
// Vectors whose new elements are left unset: resizing one makes room
// without writing it, so a large array that is about to be filled by
// several threads is first touched by them, side by side, instead of
// being cleared on one thread beforehand.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct LeftUnset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  LeftUnset() = default;
  template <class U>
  LeftUnset(const LeftUnset<U>&) noexcept {}  // NOLINT: converts as std::allocator does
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
template <class T>
using UnsetVector = std::vector<T, LeftUnset<T>>;
