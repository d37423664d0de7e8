// SPDX-License-Identifier: GPL-3.0-or-later
// Random models handed to zelkor_predict: a valid tree of one to three
// features and classes, its class names of every kind, then fields broken
// at random (values at the edges, indices out of range or pointing back,
// other shapes, types and classes of array, fields left out, class names
// that do not fit), random points and options. Every call must either be
// refused with a zelkor: identifier or give results of the right sizes;
// on a model left valid, the leaf, label and shares of every point must be
// what descending the cells by hand gives. The sanitizers catch any read
// out of bounds or undefined behaviour on the way.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "fuzz_input.h"
#include "toolbox/data.h"
#include "toolbox/toolbox.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "toolbox_model_fuzz: %s\n", what);
  std::abort();
}

constexpr std::size_t kMostNodes = 41;  // about: a lower subtree may end one past it

struct GenNode {
  int feature = -1;  // 0-based, -1 for a leaf
  std::size_t lower = 0, upper = 0;
  std::vector<double> cell_lower, cell_upper;  // d, in the units of X
  int label = -1;
  std::vector<double> counts, weights;  // K
  double cost = 0;
};

struct GenModel {
  std::size_t d = 1, K = 1;
  std::vector<double> bounds;  // per feature lo, hi
  std::vector<GenNode> nodes;
  std::vector<double> most_cuts;  // per feature, on any path
  int depth = 0;
  ClassNames names;
};

// Bounds whose scaling is exact (a lower end of 0 and a span that is a
// power of 2, or a single value), so that a point's place against a cut
// is the same in the units of X as in the cube.
void pick_bounds(FuzzInput& in, GenModel& g) {
  static const double kUpper[] = {1, 8, 0.25};
  for (std::size_t j = 0; j < g.d; ++j) {
    if (in.pick(5) == 4) {
      g.bounds.insert(g.bounds.end(), {2, 2});
    } else {
      g.bounds.insert(g.bounds.end(), {0, in.one_of(kUpper)});
    }
  }
}

// The subtree of a cell, in pre-order; returns its node.
std::size_t grow(FuzzInput& in, GenModel& g, std::vector<double> lo, std::vector<double> hi, std::vector<int>& cuts,
                 int depth) {
  const std::size_t at = g.nodes.size();
  g.nodes.emplace_back();
  GenNode node;
  for (std::size_t j = 0; j < g.d; ++j) {
    node.cell_lower.push_back(user_units(lo[j], g.bounds[2 * j], g.bounds[2 * j + 1]));
    node.cell_upper.push_back(user_units(hi[j], g.bounds[2 * j], g.bounds[2 * j + 1]));
  }
  node.label = static_cast<int>(in.pick(static_cast<unsigned>(g.K) + 1)) - 1;
  node.cost = in.byte() / 255.0;
  const auto f = static_cast<std::size_t>(in.pick(static_cast<unsigned>(g.d)));
  // Cuts are likely near the root, rarer below: trees of a few to a few
  // dozen nodes.
  const bool cut = g.nodes.size() + 2 <= kMostNodes && cuts[f] < 16 && in.pick(8) < (depth < 2 ? 6u : 3u);
  if (!cut) {
    static const double kWeights[] = {0, 0.125, 0.25, 0.5, 1, 3, 5e-324};
    for (std::size_t c = 0; c < g.K; ++c) {
      node.counts.push_back(in.pick(4));
      node.weights.push_back(in.one_of(kWeights));
    }
    g.depth = std::max(g.depth, depth);
    g.nodes[at] = std::move(node);
    return at;
  }
  node.feature = static_cast<int>(f);
  ++cuts[f];
  g.most_cuts[f] = std::max(g.most_cuts[f], static_cast<double>(cuts[f]));
  const double middle = (lo[f] + hi[f]) / 2;
  std::vector<double> half_hi = hi, half_lo = lo;
  half_hi[f] = middle;
  half_lo[f] = middle;
  node.lower = grow(in, g, lo, half_hi, cuts, depth + 1);
  node.upper = grow(in, g, half_lo, hi, cuts, depth + 1);
  --cuts[f];
  const GenNode& a = g.nodes[node.lower];
  const GenNode& b = g.nodes[node.upper];
  for (std::size_t c = 0; c < g.K; ++c) {
    node.counts.push_back(a.counts[c] + b.counts[c]);
    node.weights.push_back(a.weights[c] + b.weights[c]);
  }
  g.nodes[at] = std::move(node);
  return at;
}

GenModel generate(FuzzInput& in) {
  GenModel g;
  g.d = 1 + in.pick(3);
  g.K = 1 + in.pick(3);
  pick_bounds(in, g);
  g.most_cuts.assign(g.d, 0);
  std::vector<int> cuts(g.d, 0);
  grow(in, g, std::vector<double>(g.d, 0.0), std::vector<double>(g.d, 1.0), cuts, 0);
  ClassNames& names = g.names;
  switch (in.pick(4)) {
    case 0:
      names.kind = ClassNames::Kind::numbers;
      for (std::size_t c = 0; c < g.K; ++c) names.numbers.push_back(10.0 * static_cast<double>(c) - 5);
      break;
    case 1:
      names.kind = ClassNames::Kind::text_list;
      for (std::size_t c = 0; c < g.K; ++c) names.texts.push_back(std::string(c, 'y'));
      break;
    case 2:
      names.kind = ClassNames::Kind::text_rows;
      names.width = 2;
      for (std::size_t c = 0; c < g.K; ++c) names.texts.push_back(std::string(1, static_cast<char>('a' + c)) + "z");
      break;
    default:  // logical labels: names 0 and 1 (a third class gets 2)
      names.kind = ClassNames::Kind::numbers;
      for (std::size_t c = 0; c < g.K; ++c) names.numbers.push_back(static_cast<double>(c));
      break;
  }
  return g;
}

HostValue names_value(const ClassNames& names) {
  switch (names.kind) {
    case ClassNames::Kind::numbers:
      return HostValue::column(names.numbers);
    case ClassNames::Kind::text_list:
      return HostValue::text_cells(names.texts.size(), 1, names.texts);
    default:
      return HostValue::text_rows(names.texts, names.width);
  }
}

std::vector<std::pair<std::string, HostValue>> model_fields(FuzzInput& in, const GenModel& g) {
  const std::size_t N = g.nodes.size();
  std::vector<double> feature, children(2 * N), lower(N * g.d), upper(N * g.d), label, counts(N * g.K),
      weights(N * g.K), cost;
  std::size_t leaves = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const GenNode& node = g.nodes[i];
    feature.push_back(node.feature + 1.0);
    if (node.feature >= 0) {
      children[i] = node.lower + 1.0;
      children[i + N] = node.upper + 1.0;
    } else {
      ++leaves;
    }
    for (std::size_t j = 0; j < g.d; ++j) {
      lower[i + j * N] = node.cell_lower[j];
      upper[i + j * N] = node.cell_upper[j];
    }
    label.push_back(node.label);
    for (std::size_t c = 0; c < g.K; ++c) {
      counts[i + c * N] = node.counts[c];
      weights[i + c * N] = node.weights[c];
    }
    cost.push_back(node.cost);
  }
  std::vector<std::pair<std::string, HostValue>> fields = {
      {"ClassNames", names_value(g.names)},
      {"NumFeatures", HostValue::scalar(static_cast<double>(g.d))},
      {"Bounds", HostValue::matrix(2, g.d, g.bounds)},
      {"MaxCuts", HostValue::row(g.most_cuts)},
      {"Mode", HostValue::scalar(1 + in.pick(3))},
      {"Penalty", HostValue::scalar(1 + in.pick(4))},
      {"PenaltyWeight", HostValue::row(std::vector<double>(g.K, 0.45))},
      {"LeafCost", HostValue::scalar(0)},
      {"NumLeaves", HostValue::scalar(static_cast<double>(leaves))},
      {"Depth", HostValue::scalar(g.depth)},
      {"CutFeature", HostValue::column(feature)},
      {"Children", HostValue::matrix(N, 2, children)},
      {"CellLower", HostValue::matrix(N, g.d, lower)},
      {"CellUpper", HostValue::matrix(N, g.d, upper)},
      {"Label", HostValue::column(label)},
      {"ClassCounts", HostValue::matrix(N, g.K, counts)},
      {"ClassWeights", HostValue::matrix(N, g.K, weights)},
      {"Cost", HostValue::column(cost)},
  };
  if (g.names.kind == ClassNames::Kind::numbers && g.names.numbers[0] == 0 && g.K <= 2) {
    fields[0].second.class_name = "logical";
  }
  return fields;
}

// An index-like value: mostly near the valid range, sometimes anything.
double index_value(FuzzInput& in) { return in.flip() ? static_cast<double>(in.pick(8)) - 1.0 : edge_value(in); }

void break_numbers(FuzzInput& in, HostValue& value) {
  switch (in.pick(5)) {
    case 0:  // one value
      if (!value.numbers.empty()) value.numbers[in.pick(static_cast<unsigned>(value.numbers.size()))] = index_value(in);
      break;
    case 1: {  // another shape, values kept where they fit
      value.size = {in.pick(7), in.pick(4)};
      value.numbers.resize(value.size[0] * value.size[1], 0.0);
      break;
    }
    case 2:  // every value
      for (double& v : value.numbers) v = index_value(in);
      break;
    case 3:  // a third dimension
      value.size.push_back(2);
      value.numbers.resize(value.count(), 1.0);
      break;
    default:  // a value anywhere, any bits
      if (!value.numbers.empty()) value.numbers[in.pick(static_cast<unsigned>(value.numbers.size()))] = in.raw_double();
      break;
  }
}

void break_texts(FuzzInput& in, HostValue& value) {
  switch (in.pick(4)) {
    case 0:  // a name fewer than the size says
      if (!value.texts.empty()) value.texts.pop_back();
      break;
    case 1:  // a row of another width
      value.texts.push_back("wider than the rest");
      ++value.size[0];
      break;
    case 2:  // as a row
      value.size = {1, value.count()};
      break;
    default:  // a name duplicated
      if (!value.texts.empty()) value.texts.back() = value.texts.front();
      break;
  }
}

// kind: 0..kBreakKinds-1, chosen with the call's shape; the last leaves
// the field out.
constexpr unsigned kBreakKinds = 11;
void break_field(FuzzInput& in, HostValue& value, unsigned kind) {
  switch (kind) {
    case 0:
    case 1:
    case 2:  // its values or texts
      if (value.type == HostValue::Type::number) {
        break_numbers(in, value);
      } else if (value.type == HostValue::Type::text || value.type == HostValue::Type::text_list) {
        break_texts(in, value);
      }
      break;
    case 3:
      value.complex = true;
      break;
    case 4:
      value.sparse = true;
      break;
    case 5:
      value.class_name = in.flip() ? "int32" : "uint8";  // a number like any other
      break;
    case 6: {  // what a front end makes of a cell of other than char rows
      HostValue other;
      other.type = HostValue::Type::other;
      other.class_name = in.flip() ? "cell" : "function_handle";
      other.size = {in.pick(3), 1};
      value = other;
      break;
    }
    case 7:
      value = HostValue::text_cells(2, 1, {"a", "b"});
      break;
    case 8:
      value = HostValue::record_of({});
      break;
    default:
      value = HostValue::text_value("x");
      break;
  }
}

// The leaf a point reaches, descending the cells in the units of X: at a
// cut, the upper half takes the points from its lower corner on; a feature
// of a single value sends every point to the lower half.
std::size_t leaf_by_hand(const GenModel& g, const std::vector<double>& point, std::vector<std::size_t>& path) {
  std::size_t at = 0;
  path.assign(1, 0);
  while (g.nodes[at].feature >= 0) {
    const GenNode& node = g.nodes[at];
    const auto f = static_cast<std::size_t>(node.feature);
    const double lo = g.bounds[2 * f], hi = g.bounds[2 * f + 1];
    const double x = point[f] < lo ? lo : (point[f] > hi ? hi : point[f]);
    const bool upper = lo != hi && x >= g.nodes[node.upper].cell_lower[f];
    at = upper ? node.upper : node.lower;
    path.push_back(at);
  }
  return at;
}

void check_by_hand(const GenModel& g, const std::vector<double>& x, std::size_t m, const Prediction& p) {
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<double> point(g.d);
    for (std::size_t j = 0; j < g.d; ++j) point[j] = x[i + j * m];
    const std::size_t leaf = leaf_by_hand(g, point, path);
    if (p.node.numbers[i] != leaf + 1.0) broken("a point reached another leaf than its cells say");
    int label = -1;
    long source = -1;
    for (const std::size_t node : path) {
      if (g.nodes[node].label >= 0) label = g.nodes[node].label;
      double total = 0;
      for (const double w : g.nodes[node].weights) total += w;
      if (total > 0) source = static_cast<long>(node);
    }
    const ClassNames& names = g.names;
    if (names.kind == ClassNames::Kind::numbers) {
      const double got = p.label.numbers[i];
      // Labels come back in the names' class: only floating-point ones hold NaN.
      const bool floating = p.label.class_name == "double" || p.label.class_name == "single";
      const bool none_ok = floating ? std::isnan(got) : got == 0;
      const bool same = label < 0 ? none_ok : got == names.numbers[static_cast<std::size_t>(label)];
      if (!same) broken("a point got another label than its path's");
    } else {
      const std::string none = names.kind == ClassNames::Kind::text_rows ? std::string(names.width, ' ') : "";
      if (p.label.texts[i] != (label < 0 ? none : names.texts[static_cast<std::size_t>(label)])) {
        broken("a point got another label than its path's");
      }
    }
    for (std::size_t c = 0; c < g.K; ++c) {
      double want = 1.0 / static_cast<double>(g.K);
      if (source >= 0) {
        const GenNode& node = g.nodes[static_cast<std::size_t>(source)];
        double total = 0;
        for (const double w : node.weights) total += w;
        want = node.weights[c] / total;
      }
      if (p.score.numbers[i + c * m] != want) broken("a point got other shares than its path's");
    }
  }
}

void check_sizes(const HostValue& model, std::size_t m, const Prediction& p) {
  const HostValue* cut_feature = model.field("CutFeature");
  if (cut_feature == nullptr) broken("a model without CutFeature was taken");
  const double nodes = static_cast<double>(cut_feature->count());
  const std::size_t K = p.score.cols();
  if (K == 0 || p.score.rows() != m || p.score.numbers.size() != m * K) broken("scores of the wrong size");
  if (p.node.rows() != m || p.node.cols() != 1 || p.node.numbers.size() != m) broken("nodes of the wrong size");
  if (p.label.rows() != m) broken("labels of the wrong size");
  const std::size_t labels = p.label.type == HostValue::Type::number ? p.label.numbers.size() : p.label.texts.size();
  if (labels != m) broken("labels of the wrong size");
  // Negative weights, which learning takes, give shares outside [0, 1].
  const HostValue* weights = model.field("ClassWeights");
  bool signed_weights = false;
  for (const double w : weights->numbers) signed_weights = signed_weights || w < 0;
  if (signed_weights) return;
  for (std::size_t i = 0; i < m; ++i) {
    const double node = p.node.numbers[i];
    if (!(node >= 1 && node <= nodes && std::floor(node) == node)) broken("a point went outside the tree");
    double sum = 0;
    for (std::size_t c = 0; c < K; ++c) {
      const double share = p.score.numbers[i + c * m];
      if (!(share >= 0 && share <= 1)) broken("a share outside [0, 1]");
      sum += share;
    }
    if (!(std::fabs(sum - 1) <= 1e-12 * static_cast<double>(K))) broken("shares that do not add up to 1");
  }
}

std::vector<HostValue> pick_options(FuzzInput& in) {
  static const char* const kNames[] = {"Threads", "threads", "MaxCuts", ""};
  switch (in.pick(16)) {
    case 13:
      return {HostValue::text_value("Threads"), HostValue::scalar(1 + in.pick(3))};
    case 14:
      return {HostValue::text_value(in.one_of(kNames)), HostValue::scalar(edge_value(in))};
    case 15:
      return {HostValue::text_value("Threads")};
    default:
      return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // The call's shape first, so that a short input still breaks and
  // classifies: the choices past its end are all the first one.
  struct Break {
    unsigned field, kind;
  };
  std::vector<Break> breaks(in.pick(4));
  for (Break& b : breaks) b = {in.pick(18), in.pick(kBreakKinds)};
  const unsigned whole = in.pick(32);
  const std::size_t m = in.pick(6);
  const bool other_columns = in.pick(8) == 7;
  const std::vector<HostValue> options = pick_options(in);

  const GenModel g = generate(in);
  std::vector<std::pair<std::string, HostValue>> fields = model_fields(in, g);
  for (const Break& b : breaks) {
    const std::size_t at = b.field % fields.size();
    if (b.kind == kBreakKinds - 1) {
      fields.erase(fields.begin() + static_cast<long>(at));
    } else {
      break_field(in, fields[at].second, b.kind);
    }
  }
  HostValue model = HostValue::record_of(fields);
  if (whole == 31) model = HostValue::scalar(1);
  if (whole == 30) model = HostValue::record_column({"NumFeatures"}, {HostValue::scalar(1), HostValue::scalar(1)});
  const bool valid = breaks.empty() && whole < 30;

  // Points on the bounds' dyadic grid, or at the edges (NaN, infinities,
  // values outside the bounds).
  const std::size_t cols = other_columns ? in.pick(4) : g.d;
  std::vector<double> x(m * cols);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const std::size_t j = k / m;
    const double lo = j < g.d ? g.bounds[2 * j] : 0, hi = j < g.d ? g.bounds[2 * j + 1] : 1;
    x[k] = in.flip() ? lo + (hi - lo) * (in.byte() / 256.0) : edge_value(in);
  }

  CallContext context;
  context.function = "zelkor_predict";
  Prediction p;
  try {
    p = toolbox_predict(model, HostValue::matrix(m, cols, x), options, context);
  } catch (const Failure& failure) {
    if (failure.identifier().rfind("zelkor:zelkor_predict:", 0) != 0) broken("a failure without its identifier");
    if (std::string(failure.what()).rfind("zelkor_predict: ", 0) != 0) broken("a message without the function");
    if (valid && failure.identifier() == "zelkor:zelkor_predict:model") broken("a valid model was refused");
    return 0;
  }
  check_sizes(model, m, p);
  if (valid) check_by_hand(g, x, m, p);
  return 0;
}
