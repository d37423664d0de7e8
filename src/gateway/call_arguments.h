// The first half of a call: the host's inputs checked in a fixed order,
// each failure with its own message, and converted into the run parameters
// and the data learning needs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/point_set.h"
#include "mex.h"

struct Call {
  PointSet train;
  PointSet test;
  std::vector<uint16_t> max_cuts;  // DIM cut limits
  int32_t total_cuts = 0;
  std::vector<double> weights;     // one per training point
};

// Resets and fills run_parameters(), prints the parameter report when asked.
Call read_call(int nlhs, int nrhs, const mxArray* prhs[]);
