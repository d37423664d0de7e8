// SPDX-License-Identifier: GPL-3.0-or-later
// A node of the decision tree over one dyadic cell: what the training points
// in the cell amount to, the class it predicts, the cost of its subtree and,
// when cut, its two halves. Bins are shared between a dictionary entry and
// the parents that take them as children; Npoint counts the holders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/hooks.h"
#include "engine/settings.h"
#include "engine/tree/labelling.h"

// A bin lives in a record of its pool: this header, then its weights, then
// its counts, one per class slot (slot 0 for all points; see ClassSlots).
// Fields are laid out to leave no padding: learning keeps millions of bins.
struct Bin {
  Bin* upper = nullptr;  // half whose position along cut_dir is odd
  Bin* lower = nullptr;  // half whose position along cut_dir is even
  double ctr = -0.0001;
  double volume = 0.0;
  int32_t Npoint = 0;  // holders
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

// The class slots of a new leaf (slot 0 of the inputs ignored): class by
// class those of a, or the sums of a's and b's when b_counts is not null;
// slot 0 the sum of the classes, in slot order.
inline void sum_class_slots(int32_t* counts, double* weights, const int32_t* a_counts, const double* a_weights,
                            const int32_t* b_counts, const double* b_weights, int32_t nb_c) {
  int32_t sum = 0;
  double total = 0.0;
  for (int32_t c = 1; c <= nb_c; ++c) {
    const int32_t count = b_counts == nullptr ? a_counts[c] : a_counts[c] + b_counts[c];
    const double weight = b_counts == nullptr ? a_weights[c] : a_weights[c] + b_weights[c];
    counts[c] = count;
    weights[c] = weight;
    sum += count;
    total += weight;
  }
  counts[0] = sum;
  weights[0] = total;
}

// A new leaf's class slots from counts and weights (slot 0 ignored): slot
// 0 is the sum of the classes, in slot order, and the label follows from
// the weights (and the volume in MODE 3). bin.nb_c says how many slots
// there are.
void fill_leaf(Bin& bin, const int32_t* counts, const double* weights, double volume, const Settings& settings);

// What a leaf's bin would hold, from its class slots: its label when made
// (none without weight), its label as update_label gives it (always a
// class), and its cost as a leaf (as Bin::compute_ctr stores it). When
// made, it is unlabelled if the total weight is not positive; otherwise
// some class weighs more than zero, so the heaviest class is the first
// one whose weight beats zero and every weight before it.
inline int16_t new_leaf_label(const double* weights, double volume, const Settings& settings) {
  if (settings.MODE == 3) return volume_label(volume, weights, settings.slots);
  return weights[0] > 0.0 ? heaviest_class(weights, settings.slots) : int16_t{-1};
}
int16_t label_of_weights(const double* weights, double volume, const Settings& settings);
double leaf_cost(const Settings& settings, const int32_t* counts, const double* weights, int16_t label, double volume);
// The two parts of a leaf's cost: its loss, which reads only the mode, and
// the cost with the penalty terms added to base (cst_pen + the loss), which
// read only the counts (slot 0 in MODE 1, every slot otherwise):
// leaf_cost is with_penalty(cst_pen + leaf_loss).
inline double leaf_loss(const Settings& settings, const double* weights, int16_t label, double volume) {
  const ClassSlots& slots = settings.slots;
  if (settings.MODE == 3) return label == 1 ? volume - slots.of_class(weights, 1) : 0.0;
  return label == -1 ? weights[0] : weights[0] - slots.of_class(weights, label);
}
double with_penalty(const Settings& settings, double base, const int32_t* counts, double volume);

// A new hold on a bin.
inline void hold(Bin* bin) { ++bin->Npoint; }

