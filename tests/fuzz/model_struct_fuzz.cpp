// SPDX-License-Identifier: GPL-3.0-or-later
// Random model structs handed to the toolbox's predict: a valid tree whose
// fields are then broken at random (values at the edges, child indices out
// of range or pointing back, NaN cells, wrong sizes and classes of array,
// fields left out, fewer class columns than the labels need), and random
// points. Every call must either be refused with one of zelkor_mex's
// messages or classify every point into a leaf; the sanitizers catch any
// read out of bounds, leak or undefined behaviour on the way.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "fuzz_input.h"
#include "host.h"
#include "toolbox_mex/toolbox_call.h"
#include "toolbox_mex/toolbox_error.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "model_struct_fuzz: %s\n", what);
  std::abort();
}

struct Field {
  std::size_t rows, cols;
  std::vector<double> values;  // column after column
};

// Two features, two classes, five nodes in pre-order: the root cut along
// x1, its lower half a leaf, its upper half cut along x2 into two leaves.
std::map<std::string, Field> valid_tree() {
  return {
      {"CutFeature", {5, 1, {1, 0, 2, 0, 0}}},
      {"Children", {5, 2, {2, 0, 4, 0, 0, 3, 0, 5, 0, 0}}},
      {"CellLower", {5, 2, {0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0.5}}},
      {"CellUpper", {5, 2, {1, 0.5, 1, 1, 1, 1, 1, 1, 0.5, 1}}},
      {"Label", {5, 1, {0, 0, 1, -1, 1}}},
      {"ClassCounts", {5, 2, {3, 3, 0, 0, 0, 2, 0, 2, 0, 2}}},
      {"ClassWeights", {5, 2, {0.6, 0.6, 0, 0, 0, 0.4, 0, 0.4, 0, 0.4}}},
      {"Cost", {5, 1, {0.1, 0.05, 0.05, 0.02, 0.03}}},
      {"NumLeaves", {1, 1, {3}}},
      {"Depth", {1, 1, {2}}},
  };
}

// An index-like value: mostly near the valid range, sometimes anything.
double index_value(FuzzInput& in) { return in.flip() ? static_cast<double>(in.pick(8)) - 1.0 : edge_value(in); }

void break_field(FuzzInput& in, Field& field) {
  switch (in.pick(4)) {
    case 0:  // one value
      if (!field.values.empty()) field.values[in.pick(static_cast<unsigned>(field.values.size()))] = index_value(in);
      break;
    case 1: {  // another shape, values kept where they fit
      field.rows = in.pick(7);
      field.cols = in.pick(4);
      field.values.resize(field.rows * field.cols, 0.0);
      break;
    }
    case 2:  // every value
      for (double& v : field.values) v = index_value(in);
      break;
    default:  // a value anywhere, any bits
      if (!field.values.empty()) field.values[in.pick(static_cast<unsigned>(field.values.size()))] = in.raw_double();
      break;
  }
}

host::Array make_model(FuzzInput& in) {
  std::map<std::string, Field> fields = valid_tree();
  for (unsigned breaks = in.pick(4); breaks > 0; --breaks) {
    auto it = fields.begin();
    std::advance(it, in.pick(static_cast<unsigned>(fields.size())));
    break_field(in, it->second);
  }
  std::vector<std::pair<std::string, host::Array>> arrays;
  for (auto& entry : fields) {
    // Choice 0, what an input that has run out makes, is the field as it is.
    const unsigned kind = in.pick(24);
    if (kind == 23) continue;  // the field left out
    host::Array array = kind == 22   ? host::int32_matrix(entry.second.rows, entry.second.cols)
                        : kind == 21 ? host::text("x")
                        : kind == 20 ? host::complex_matrix(entry.second.rows, entry.second.cols)
                                     : host::matrix(entry.second.rows, entry.second.cols, entry.second.values);
    arrays.emplace_back(entry.first, std::move(array));
  }
  return host::structure(std::move(arrays));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const host::Array command = host::text("predict");
  const host::Array model = in.pick(16) == 15 ? host::scalar(1) : make_model(in);
  const std::size_t rows = in.pick(8) == 7 ? in.pick(4) : 2;
  const std::size_t points = in.pick(6);
  std::vector<double> x(rows * points);
  for (double& v : x) v = in.flip() ? in.byte() / 255.0 : edge_value(in);
  const host::Array X = host::matrix(rows, points, x);

  const mxArray* prhs[] = {command.get(), model.get(), X.get()};
  mxArray* plhs[2] = {nullptr, nullptr};
  try {
    toolbox_call(2, plhs, 3, prhs);
  } catch (const ToolboxError&) {
    return 0;  // refused with a message, before anything was made
  } catch (const Failure&) {
    return 0;
  }
  // Accepted: every point has a class (or -1) and a leaf among the nodes.
  if (plhs[0] == nullptr || plhs[1] == nullptr) broken("predict returned without its results");
  for (std::size_t i = 0; i < points; ++i) {
    const double label = mxGetPr(plhs[0])[i];
    const double leaf = mxGetPr(plhs[1])[i];
    if (!(label >= -1 && label <= 1) || !(leaf >= 1 && leaf <= 5)) broken("a point went outside the tree");
  }
  mxDestroyArray(plhs[0]);
  mxDestroyArray(plhs[1]);
  return 0;
}
