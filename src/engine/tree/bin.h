// SPDX-License-Identifier: GPL-3.0-or-later
// A node of the decision tree over one dyadic cell: what the training points
// in the cell amount to, the class it predicts, the cost of its subtree and,
// when cut, its two halves. Bins are shared between a dictionary entry and
// the parents that take them as children; Npoint counts the holders.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/hooks.h"
#include "engine/settings.h"

// A bin lives in a record of its pool: this header, then its weights, then
// its counts, one per class slot (slot 0 for all points; see ClassSlots).
// Fields are laid out to leave no padding: learning keeps millions of bins.
struct Bin {
  Bin* upper = nullptr;  // half whose position along cut_dir is odd
  Bin* lower = nullptr;  // half whose position along cut_dir is even
  double ctr = -0.0001;
  double volume = 0.0;
  std::atomic<int32_t> Npoint{0};  // holders; see hold() and hold_shared()
  int32_t cut_dir = -1;
  int32_t nb_leaves = 1;
  int16_t label = -1;
  int16_t nb_c = 0;  // class slots after slot 0: where the arrays end

  // weights()[0]: total weight of the cell's points, [s]: of the class of slot s.
  double* weights() { return reinterpret_cast<double*>(this + 1); }
  const double* weights() const { return reinterpret_cast<const double*>(this + 1); }
  // counts()[0]: the cell's points, [s]: those of the class of slot s.
  int32_t* counts() { return reinterpret_cast<int32_t*>(weights() + nb_c + 1); }
  const int32_t* counts() const { return reinterpret_cast<const int32_t*>(weights() + nb_c + 1); }

  // Label from the current weights (and volume in MODE 3); unlike
  // construction, it always picks a class.
  void update_label(const Settings& settings);
  // The cost of this bin as a leaf, stored in ctr.
  void compute_ctr(const Settings& settings, const Hooks& hooks);
};

// A new hold on a bin no other thread touches meanwhile: a plain read and
// write, without the cost of a locked instruction.
inline void hold(Bin* bin) {
  bin->Npoint.store(bin->Npoint.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A new hold on a bin other threads may take or drop holds on meanwhile.
inline void hold_shared(Bin* bin) { bin->Npoint.fetch_add(1, std::memory_order_relaxed); }
