// SPDX-License-Identifier: GPL-3.0-or-later
// A small valid learning problem drawn from a fuzzer's bytes: its settings,
// cut limits, points (many on cell edges, some on the cube's upper face),
// classes and weights (now and then a few odd ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/point_set.h"
#include "engine/settings.h"
#include "fuzz_input.h"

struct FuzzProblem {
  SettingsRequest request;
  std::vector<uint16_t> max_cuts;
  std::vector<double> coords;
  std::vector<int32_t> classes;
  std::vector<double> weights;

  PointSet points() const { return PointSet{request.dim, classes.size(), coords.data(), classes.data()}; }
};

// What the draw may choose: dimensions 1..most_dim, and per dimension 0 up
// to most_cuts cuts (most_cuts_alone in one dimension).
struct FuzzProblemRange {
  int32_t most_dim = 3;
  unsigned most_cuts = 4;
  unsigned most_cuts_alone = 8;
  bool mode_0 = true;  // the mode that no penalty term reads, beside 1..3
};

inline double fuzz_finite_value(FuzzInput& in) {
  static const double values[] = {0.0, 0.01, 0.05, 0.1, 0.3, 1.0, 2.0, -0.1, -1.0, 1e-9};
  return in.one_of(values);
}

inline FuzzProblem draw_problem(FuzzInput& in, const FuzzProblemRange& range) {
  FuzzProblem p;
  SettingsRequest& request = p.request;
  request.dim = 1 + static_cast<int32_t>(in.pick(static_cast<unsigned>(range.most_dim)));
  const std::size_t n = 1 + in.pick(40);
  request.nb_c = 1 + static_cast<int32_t>(in.pick(4));
  request.mode = range.mode_0 ? static_cast<int32_t>(in.pick(4)) : 1 + static_cast<int32_t>(in.pick(3));
  if (!range.mode_0 && request.mode == 3) request.nb_c = 2;
  request.penalty = 1 + static_cast<int32_t>(in.pick(request.mode == 3 ? 4 : 3));
  request.cst_pen = in.flip() ? 0.0 : fuzz_finite_value(in);
  request.empty_pen = request.penalty == 1 ? request.cst_pen : 0.0;
  request.pen_wt.assign(in.flip() ? 1 : static_cast<std::size_t>(request.nb_c), 0.0);
  for (double& w : request.pen_wt) w = fuzz_finite_value(in);
  request.exper_mode = in.pick(4) == 0 ? 2 : 1;

  p.max_cuts.resize(static_cast<std::size_t>(request.dim));
  const unsigned cuts = (request.dim == 1 ? range.most_cuts_alone : range.most_cuts) + 1;
  for (uint16_t& c : p.max_cuts) c = static_cast<uint16_t>(in.pick(cuts));
  p.coords.resize(n * static_cast<std::size_t>(request.dim));
  for (double& x : p.coords) x = in.flip() ? in.pick(17) / 16.0 : in.byte() / 255.0;  // cell edges and 1.0 exactly
  p.classes.resize(n);
  for (int32_t& c : p.classes) c = 1 + static_cast<int32_t>(in.pick(static_cast<unsigned>(request.nb_c)));
  p.weights = equal_weights(n);
  if (in.flip()) {
    for (double& w : p.weights) w = in.pick(4) == 0 ? fuzz_finite_value(in) : 1.0 / static_cast<double>(n);
  }
  return p;
}

inline void fuzz_silent(void*, Channel, const char*) {}
