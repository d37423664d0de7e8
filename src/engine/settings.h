// The record of one call's sizes, mode, penalty settings and verbosity,
// read directly by every subsystem. The gateway rewrites it at the start of
// every call, so nothing carries over from one call to the next.
#pragma once

#include <cstdint>
#include <vector>

struct RunParameters {
  int32_t DIM = 0;
  int32_t NB_C = 1;
  std::vector<double> rademacher_table;  // NB_TRAIN[0] + 1 entries when PENALTY is 3
  int32_t exper_mode = 1;
  double cst_pen = 0.0;
  int32_t PENALTY = 0;
  double EMPTY_PEN = 0.0;
  std::vector<double> pen_wt;  // NB_C weights, entry c - 1 for class c; empty until "pen_wt"
  std::vector<int32_t> NB_TRAIN;  // [0] all training points, [c] those of class c
  int32_t MODE = 0;

  // Step one of every call: every field back to its starting value, owned
  // arrays released.
  void reset();
  // The end of every call: the owned arrays go; the scalars stay until the
  // next call resets them.
  void release_arrays();
};

RunParameters& run_parameters();
