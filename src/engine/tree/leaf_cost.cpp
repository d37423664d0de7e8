#include <cmath>
#include <cstdio>

#include "engine/settings.h"
#include "engine/tree/bin.h"

void Bin::update_label() {
  const RunParameters& rp = run_parameters();
  const double* weight = weights();
  if (rp.MODE == 3) {
    label = volume > weight[1] ? 2 : 1;
    return;
  }
  double best_weight = weight[1];
  int32_t best_class = 1;
  for (int32_t c = 1; c <= rp.NB_C; ++c) {
    if (weight[c] > best_weight) {
      best_weight = weight[c];
      best_class = c;
    }
  }
  label = static_cast<int16_t>(best_class);
}

// Every quotient, square and square root below is formed in double precision
// in the order written: the last bits of a cost decide ties in learning.
void Bin::compute_ctr() {
  const RunParameters& rp = run_parameters();
  if (nb_leaves > 1) std::fputs("Warning: should not call compute_ctr() on a composite bin\n", stderr);
  const double* weight = weights();
  const int32_t* count = counts();

  double loss;
  if (rp.MODE == 3) {
    loss = label == 1 ? volume - weight[1] : 0.0;
  } else {
    loss = label == -1 ? weight[0] : weight[0] - weight[label];
  }
  ctr = rp.cst_pen + loss;

  const std::vector<double>& w = rp.pen_wt;
  const std::vector<int32_t>& N = rp.NB_TRAIN;
  const std::vector<double>& R = rp.rademacher_table;
  const auto n = [&](int32_t c) { return static_cast<double>(N[static_cast<std::size_t>(c)]); };
  const auto k = [&](int32_t c) { return count[c]; };
  const auto r = [&](int32_t c) { return R[static_cast<std::size_t>(count[c])]; };

  switch (rp.PENALTY) {
    case 2:
      if (rp.MODE == 1) {
        ctr += w[0] * std::sqrt(k(0) / (n(0) * n(0)));
      } else if (rp.MODE == 2) {
        for (int32_t c = 1; c <= rp.NB_C; ++c) ctr += w[static_cast<std::size_t>(c) - 1] * std::sqrt(k(c) / (n(c) * n(c)));
      } else if (rp.MODE == 3) {
        ctr += w[0] * std::sqrt(k(1) / (n(1) * n(1)));
      }
      break;
    case 3:
      if (rp.MODE == 1) {
        ctr += r(0) * w[0] / n(0);
      } else if (rp.MODE == 2) {
        for (int32_t c = 1; c <= rp.NB_C; ++c) ctr += r(c) * w[static_cast<std::size_t>(c) - 1] / n(c);
      } else if (rp.MODE == 3) {
        ctr += r(1) * w[0] / n(1);
      }
      break;
    case 4:
      if (rp.MODE == 3) ctr += w[0] * std::sqrt((k(1) / n(1) + volume) / n(1));
      break;
    default:
      break;
  }
}
