// SPDX-License-Identifier: GPL-3.0-or-later
// The first half of a call: the host's inputs checked in a fixed order,
// each failure with its own message, and converted into the settings and
// the data learning needs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "mex.h"

// The host's point matrices are DIM x n, column after column: point after
// point already, so they are read in place for the length of the call.
struct Call {
  Settings settings;
  const double* train_coords = nullptr;  // checked to lie in the cube
  UnsetVector<int32_t> train_classes;    // 1..NB_C, written by the label checks
  const double* test_coords = nullptr;   // checked for NaN; clamped to the cube as they are classified
  std::size_t test_count = 0;
  std::vector<uint16_t> max_cuts;  // DIM cut limits
  PointWeights weights{nullptr, 0};  // the caller's "costs", read in place, or 1/n each

  PointSet train() const { return PointSet{settings.DIM, train_classes.size(), train_coords, train_classes.data()}; }
  PointSet test() const { return PointSet{settings.DIM, test_count, test_coords, nullptr}; }
};

class WorkerTeam;

// Reads and checks the call's inputs, large ones in blocks on the team;
// prints the parameter report when asked.
Call read_call(int nlhs, int nrhs, const mxArray* prhs[], WorkerTeam& team);

