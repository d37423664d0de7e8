// The labelling rules of a bin, shared by its construction and by the
// finest level's relabelling.
#pragma once

#include <cstdint>

// MODE 3: class 2 where the cell's volume outweighs its class-1 weight.
inline int16_t volume_label(double volume, double class1_weight) { return volume > class1_weight ? 2 : 1; }

// The first of the classes 1..nb_c with the largest weight.
inline int16_t heaviest_class(const double* weights, int32_t nb_c) {
  double best_weight = weights[1];
  int32_t best_class = 1;
  for (int32_t c = 2; c <= nb_c; ++c) {
    if (weights[c] > best_weight) {
      best_weight = weights[c];
      best_class = c;
    }
  }
  return static_cast<int16_t>(best_class);
}
