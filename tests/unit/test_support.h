// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the unit tests.
#pragma once

#include <string>
#include <vector>

#include "host.h"

// Inputs for one call, kept alive for its duration.
struct CallInputs {
  std::vector<host::Array> arrays;

  CallInputs& add(host::Array array) {
    arrays.push_back(std::move(array));
    return *this;
  }
  CallInputs& add_text(const std::string& value) { return add(host::text(value)); }
  CallInputs& add_scalar(double value) { return add(host::scalar(value)); }
  CallInputs& add_row(const std::vector<double>& values) { return add(host::row(values)); }

  std::vector<const mxArray*> pointers() const;
  host::CallResult call(int nlhs = 6) const { return host::call(nlhs, pointers()); }
};

#include <cstdint>
#include <cstring>

#include "engine/cells/cell.h"
#include "engine/failure.h"
#include "engine/hooks.h"
#include "engine/point_set.h"
#include "engine/settings.h"

// The settings zelkor_core makes from these inputs (read without learning).
Settings settings_of(const CallInputs& in, int nlhs = 6);

// One learning problem: the points and every setting learning reads.
struct LearningProblem {
  int32_t dim = 1;
  std::vector<double> coords;   // dim per point, point after point
  std::vector<int32_t> labels;  // internal classes 1..NB_C
  std::vector<double> weights;
  std::vector<uint16_t> max_cuts;
  int32_t nb_c = 0;  // NB_C; 0 for the largest label
  int32_t mode = 1;
  int32_t penalty = 1;
  double cst_pen = 0.0;
  double empty_pen = 0.0;
  std::vector<double> pen_wt;
  int32_t exper_mode = 1;

  // As the gateway would make them: NB_C, NB_TRAIN counted, the deviation
  // table when PENALTY is 3.
  Settings settings() const;
  PointSet points() const { return PointSet{dim, labels.size(), coords.data(), labels.data()}; }
};

// Hooks that keep what learning prints, channel by channel.
struct CapturedOutput {
  std::string console, out, err;
  Hooks hooks();
};

struct Bin;
struct ClassSlots;
struct Tree;
// The tree below root, copied out of its bins as learning does, on one thread.
Tree copied(const Bin& root, const ClassSlots& slots);

// Two arrays the same to the last bit (NaNs and signed zeros included).
template <class T, class Allocator>
bool same_bytes(const std::vector<T, Allocator>& a, const std::vector<T, Allocator>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// A cell as "(r<resolution> p<position>, ...)", for failure messages.
std::string describe(const Cell& cell);

// The failure a call ends with; an empty identifier when it ends well.
struct Refusal {
  std::string identifier, message;
};
template <class Call>
Refusal refusal_of(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    return {failure.identifier(), failure.what()};
  }
  return {};
}
