// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/tree_struct.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "toolbox_mex/toolbox_error.h"

namespace {

// Converts a learned tree to a 1 x 1 host struct and back. Going out, tree_to_struct shifts the
// tree's 0-based indices to 1-based ones and derives the cells from the cuts. Coming in,
// tree_from_struct takes the sizes from CutFeature, CellLower and ClassCounts, holds the other
// fields to them, and checks the links before it follows any. It then rebuilds volumes, leaf
// counts and class slots, and compares the stored NumLeaves and Depth with the rebuilt tree. Both
// directions rely on pre-order, in which a parent's index is below its children's.
const char* const kFields[] = {"CutFeature", "Children",     "CellLower", "CellUpper", "Label",
                               "ClassCounts", "ClassWeights", "Cost",      "NumLeaves", "Depth"};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// Along one feature a path can halve a cell at most this often: the
// classification's dyadic indices are computed at that resolution.
constexpr int32_t kMostCutsPerFeature = 16;
// A label is stored as an int16_t from 1 to K, so K cannot exceed 32767.
constexpr std::size_t kMostClasses = 32767;
// The largest int32_t, the type in which counts and their sum per node are kept.
constexpr double kMostCount = 2147483647.0;

// ---- Writing. Host matrices are column-major, node after node per column.

mxArray* matrix(std::size_t rows, std::size_t cols) { return mxCreateDoubleMatrix(rows, cols, mxREAL); }

mxArray* scalar(double value) {
  mxArray* array = matrix(1, 1);
  mxGetPr(array)[0] = value;
  return array;
}

// Per node, a column per class: the value of the class's slot, 0 for a
// class without one.
template <typename T>
mxArray* class_matrix(const Tree& tree, const std::vector<T>& values, std::size_t classes) {
  // The tree's values lie node by node, slots together, while the host matrix lies class by class.
  // With 3 nodes and 4 slots, slot 2 of node 1 is values[6]; if its class is 5, it goes to out[1 +
  // 4 * 3] = out[13].
  const std::size_t nodes = tree.nodes.size();
  const std::size_t slots = tree.slots();
  // mxCreateDoubleMatrix fills with zeros, which is what leaves 0 in the column of a class that
  // has no slot.
  mxArray* array = matrix(nodes, classes);
  double* out = mxGetPr(array);
  // Slot 0 is skipped because it holds the sum over the classes.
  for (std::size_t s = 1; s < slots; ++s) {
    const auto column = static_cast<std::size_t>(tree.class_of[s] - 1);
    for (std::size_t i = 0; i < nodes; ++i) out[i + column * nodes] = static_cast<double>(values[i * slots + s]);
  }
  return array;
}

// The cells, from the root's cube down: a child's cell is its parent's
// halved at the midpoint along the cut. Pre-order puts parents first.
void write_cells(const Tree& tree, std::size_t dim, double* lower, double* upper) {
  const std::size_t nodes = tree.nodes.size();
  for (std::size_t d = 0; d < dim; ++d) {
    // The root is row 0, so its bound for feature d is at d * nodes. Only this row is set up
    // front; each other row is written when its parent is visited.
    lower[d * nodes] = 0.0;
    upper[d * nodes] = 1.0;
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    const TreeNode& node = tree.nodes[i];
    if (node.cut_dir < 0) continue;
    const auto halves = {static_cast<std::size_t>(node.lower), static_cast<std::size_t>(node.upper)};
    // Both children take over the parent's whole cell first; the lines below then change one bound
    // in each. Halving before the copy would lose the new bound.
    for (const std::size_t child : halves) {
      for (std::size_t d = 0; d < dim; ++d) {
        lower[child + d * nodes] = lower[i + d * nodes];
        upper[child + d * nodes] = upper[i + d * nodes];
      }
    }
    const std::size_t at = static_cast<std::size_t>(node.cut_dir) * nodes;
    // A root cut along a feature gives a middle of 0.5, so the children get [0, 0.5] and [0.5, 1].
    // A second cut of the lower child along that feature splits at 0.25.
    const double middle = (lower[i + at] + upper[i + at]) / 2;
    upper[static_cast<std::size_t>(node.lower) + at] = middle;
    lower[static_cast<std::size_t>(node.upper) + at] = middle;
  }
}

// ---- Reading.

std::string number_text(double value) {
  // The C library's spelling of NaN varies, so it is fixed here.
  if (std::isnan(value)) return "NaN";
  char buffer[64];
  // 17 significant digits tell any two doubles apart, so a value just off an integer does not show
  // as that integer.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string shape_text(const mxArray* array) {
  std::string text;
  const mwSize dims = mxGetNumberOfDimensions(array);
  const mwSize* size = mxGetDimensions(array);
  for (mwSize k = 0; k < dims; ++k) text += (k > 0 ? " x " : "") + std::to_string(size[k]);
  return text;
}

// Messages count nodes from 1, as the host does, while the code passes 0-based indices.
std::string field_name(const char* name) { return std::string("field '") + name + "'"; }
std::string node_name(const char* name, std::size_t node) {
  return field_name(name) + ", node " + std::to_string(node + 1);
}

const mxArray* real_double_field(const mxArray* value, const char* name) {
  // Index 0 relies on the caller having checked that value is a struct with one element.
  // mxGetField gives null for an absent field and for one never set, so both are reported as
  // missing.
  const mxArray* array = mxGetField(value, 0, name);
  if (array == nullptr) fail_tree(field_name(name) + " is missing");
  // The readers index mxGetPr as a full array of doubles. A sparse array stores only its nonzero
  // elements there, so such indexing would run past its data.
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    fail_tree(field_name(name) + " must be a real double array");
  }
  return array;
}

// A real double matrix of rows x cols; cols 0 takes any positive number of
// columns, called columns in messages.
const mxArray* matrix_field(const mxArray* value, const char* name, std::size_t rows, std::size_t cols,
                            const char* columns = "") {
  const mxArray* array = real_double_field(value, name);
  const bool columns_ok = cols == 0 ? mxGetN(array) > 0 : mxGetN(array) == cols;
  // mxGetN multiplies all dimensions after the first, so a 4 x 2 x 3 array would pass as 4 x 6
  // without the test on the number of dimensions.
  if (mxGetNumberOfDimensions(array) != 2 || mxGetM(array) != rows || !columns_ok) {
    fail_tree(field_name(name) + " is " + shape_text(array) + "; it must be " + std::to_string(rows) + " x " +
              (cols == 0 ? std::string(columns) : std::to_string(cols)) + " (one row per node)");
  }
  return array;
}

double scalar_field(const mxArray* value, const char* name) {
  const mxArray* array = real_double_field(value, name);
  if (mxGetNumberOfElements(array) != 1) fail_tree(field_name(name) + " must be a real double scalar");
  return mxGetPr(array)[0];
}

// NaN fails the comparisons, and an infinity fails one of the finite bounds, so a value that
// passes can be cast to an integer type wide enough for the bounds.
bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

// Column col of a node matrix: integers lowest..highest, shifted by shift.
std::vector<int32_t> integer_column(const mxArray* array, std::size_t col, const char* name, double lowest,
                                    double highest, int32_t shift) {
  const std::size_t rows = mxGetM(array);
  // Columns lie one after another, so column 1 of a 5-row matrix starts at element 5.
  const double* values = mxGetPr(array) + col * rows;
  std::vector<int32_t> result(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (!is_integer_in(values[i], lowest, highest)) {
      fail_tree(node_name(name, i) + " is " + number_text(values[i]) + "; it must be an integer in " +
                number_text(lowest) + ".." + number_text(highest));
    }
    // The cast comes after the range test, since casting a double that does not fit is undefined.
    // With a shift of -1 the host's 0 becomes -1, the tree's mark for no cut or no child.
    result[i] = static_cast<int32_t>(values[i]) + shift;
  }
  return result;
}

// Both arrays must already have the same shape, as one index k runs over both. A cell with equal
// bounds is accepted, and the bounds are not compared with the cuts.
void check_cells(const mxArray* lower, const mxArray* upper) {
  const std::size_t count = mxGetNumberOfElements(lower);
  const std::size_t nodes = mxGetM(lower);
  for (std::size_t k = 0; k < count; ++k) {
    const double lo = mxGetPr(lower)[k];
    const double hi = mxGetPr(upper)[k];
    if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
      // k runs down the columns: with 5 nodes, k = 7 is node 7 % 5 + 1 = 3 and feature 7 / 5 + 1 =
      // 2.
      fail_tree("fields 'CellLower' and 'CellUpper', node " + std::to_string(k % nodes + 1) + ", feature " +
                std::to_string(k / nodes + 1) + ": the cell [" + number_text(lo) + ", " + number_text(hi) +
                "] is not an interval");
    }
  }
}

// Walks the nodes in pre-order from the root: each must come exactly where
// pre-order puts it, which rules out cycles, shared subtrees and nodes that
// no path reaches. Along the way it keeps the cuts per feature above each
// node, which classification can follow up to 16.
void check_structure(const std::vector<int32_t>& feature, const std::vector<int32_t>& lower,
                     const std::vector<int32_t>& upper, std::size_t dim) {
  const std::size_t nodes = feature.size();
  // One row of dim counts per node. A count never passes 16, because the limit is tested before
  // each increase, so uint8_t is wide enough.
  std::vector<uint8_t> cuts(nodes * dim, 0);
  std::vector<int32_t> pending{0};
  std::size_t expected = 0;
  while (!pending.empty()) {
    const auto node = static_cast<std::size_t>(pending.back());
    pending.pop_back();
    // Every pop must match the next number in sequence, so the loop ends after at most one visit
    // per node. A subtree with two parents is caught when it is popped the second time.
    if (node != expected) {
      fail_tree(field_name("Children") + ": node " + std::to_string(expected + 1) +
                " must come next in pre-order (a node, its lower subtree, its upper subtree), but node " +
                std::to_string(node + 1) + " does");
    }
    ++expected;
    if (feature[node] < 0) {
      if (lower[node] != -1 || upper[node] != -1) {
        fail_tree(node_name("Children", node) + " is a leaf (CutFeature 0) but has children");
      }
      continue;
    }
    // This must precede the casts to std::size_t below, which would turn -1 into a huge index. The
    // upper end was already checked by integer_column, which admits no child above the number of
    // nodes.
    if (lower[node] < 0 || upper[node] < 0) fail_tree(node_name("Children", node) + " is cut but lacks a child");
    const auto d = static_cast<std::size_t>(feature[node]);
    if (cuts[node * dim + d] >= kMostCutsPerFeature) {
      fail_tree(node_name("CutFeature", node) + ": more than 16 cuts along feature " + std::to_string(d + 1) +
                " on one path");
    }
    for (const int32_t child : {lower[node], upper[node]}) {
      const auto c = static_cast<std::size_t>(child);
      // A child's row of cuts is overwritten next, so an index at or before the current node would
      // destroy counts already used.
      if (c <= node) {
        fail_tree(node_name("Children", node) + ": child " + std::to_string(c + 1) +
                  " does not come after its parent in pre-order");
      }
      // The child inherits its parent's counts and adds one for the feature just cut. The parent's
      // own row stays as it is for the second child.
      for (std::size_t k = 0; k < dim; ++k) cuts[c * dim + k] = cuts[node * dim + k];
      ++cuts[c * dim + d];
    }
    // The stack gives back the last entry first, so the upper child goes in first and the whole
    // lower subtree is walked before it.
    pending.push_back(upper[node]);
    pending.push_back(lower[node]);
  }
  // The walk can end early without a mismatch, for example when the root is a leaf and further
  // rows follow it.
  if (expected != nodes) {
    fail_tree(field_name("Children") + ": node " + std::to_string(expected + 1) + " is not reached from the root");
  }
}

// Slots 1..K of each node from a node x K matrix, slot 0 their sum in class
// order, as learning keeps them.
template <typename T>
std::vector<T> class_slots(const mxArray* array) {
  const std::size_t nodes = mxGetM(array);
  const std::size_t classes = mxGetN(array);
  const double* in = mxGetPr(array);
  std::vector<T> slots(nodes * (classes + 1));
  for (std::size_t i = 0; i < nodes; ++i) {
    // With two classes and the values 3 and 4, a node's slots become 7, 3, 4. For int32_t neither
    // the casts nor this sum can overflow, provided check_counts has passed first.
    T total = 0;
    for (std::size_t c = 0; c < classes; ++c) {
      const auto value = static_cast<T>(in[i + c * nodes]);
      slots[i * (classes + 1) + c + 1] = value;
      total += value;
    }
    slots[i * (classes + 1)] = total;
  }
  return slots;
}

void check_counts(const mxArray* counts) {
  const std::size_t nodes = mxGetM(counts);
  for (std::size_t i = 0; i < nodes; ++i) {
    // The sum is kept in a double, which is exact here: 32767 counts of at most 2147483647 stay
    // far below 2^53.
    double total = 0;
    for (std::size_t c = 0; c < mxGetN(counts); ++c) {
      const double count = mxGetPr(counts)[i + c * nodes];
      if (!is_integer_in(count, 0, kMostCount)) {
        fail_tree(node_name("ClassCounts", i) + ": a count must be a non-negative integer, not " + number_text(count));
      }
      total += count;
    }
    if (total > kMostCount) fail_tree(node_name("ClassCounts", i) + ": the counts add up to more than 2147483647");
  }
}

}  // namespace

mxArray* tree_to_struct(const Tree& tree, int32_t dim, int32_t nb_classes) {
  const std::size_t nodes = tree.nodes.size();
  const auto d_count = static_cast<std::size_t>(dim);
  mxArray* cut_feature = matrix(nodes, 1);
  mxArray* children = matrix(nodes, 2);
  mxArray* label = matrix(nodes, 1);
  mxArray* cost = matrix(nodes, 1);
  for (std::size_t i = 0; i < nodes; ++i) {
    const TreeNode& node = tree.nodes[i];
    // Leaves hold -1 in cut_dir, lower and upper, so adding 1 yields the 0 that marks a leaf in
    // the struct, and feature 0 becomes 1.
    mxGetPr(cut_feature)[i] = node.cut_dir + 1.0;
    mxGetPr(children)[i] = node.lower + 1.0;
    mxGetPr(children)[i + nodes] = node.upper + 1.0;
    // Labels are 1-based in the tree and 0-based in the struct, so 3 is written as 2, and -1 stays
    // -1.
    mxGetPr(label)[i] = node.label < 0 ? -1.0 : node.label - 1.0;
    mxGetPr(cost)[i] = node.ctr;
  }
  mxArray* cell_lower = matrix(nodes, d_count);
  mxArray* cell_upper = matrix(nodes, d_count);
  write_cells(tree, d_count, mxGetPr(cell_lower), mxGetPr(cell_upper));

  const auto classes = static_cast<std::size_t>(nb_classes);
  // The order must be that of kFields, as the loop below pairs names and arrays by position.
  mxArray* values[kFieldCount] = {cut_feature,
                                  children,
                                  cell_lower,
                                  cell_upper,
                                  label,
                                  class_matrix(tree, tree.counts, classes),
                                  class_matrix(tree, tree.weights, classes),
                                  cost,
                                  scalar(tree.root().nb_leaves),
                                  scalar(depth(tree))};
  mxArray* result = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFields));
  // mxSetField stores the array itself and not a copy, so the struct owns the field arrays from
  // here on.
  for (int k = 0; k < kFieldCount; ++k) mxSetField(result, 0, kFields[k], values[k]);
  return result;
}

CheckedTree tree_from_struct(const mxArray* value) {
  if (!mxIsStruct(value) || mxGetNumberOfElements(value) != 1) fail_tree("the tree must be a 1 x 1 struct");
  // CutFeature sets the number of nodes N that the other fields must match.
  const mxArray* cut_feature = real_double_field(value, "CutFeature");
  // N is limited to the largest int32_t because child indices are stored in that type.
  const std::size_t nodes = mxGetM(cut_feature);
  if (mxGetNumberOfDimensions(cut_feature) != 2 || mxGetN(cut_feature) != 1 || nodes == 0 ||
      nodes > 2147483647u) {
    fail_tree(field_name("CutFeature") + " is " + shape_text(cut_feature) +
              "; it must be N x 1 (one row per node, at least one)");
  }
  // The number of features comes from this field's columns, and K from those of ClassCounts;
  // CellUpper, ClassWeights and the range of Label must then agree.
  const mxArray* cell_lower = matrix_field(value, "CellLower", nodes, 0, "d");
  const std::size_t dim = mxGetN(cell_lower);
  const mxArray* counts = matrix_field(value, "ClassCounts", nodes, 0, "K");
  const std::size_t classes = mxGetN(counts);
  if (classes > kMostClasses) fail_tree(field_name("ClassCounts") + " has more than 32767 columns (classes)");

  const auto nodes_d = static_cast<double>(nodes);
  const std::vector<int32_t> feature = integer_column(cut_feature, 0, "CutFeature", 0, static_cast<double>(dim), -1);
  const mxArray* children = matrix_field(value, "Children", nodes, 2);
  const std::vector<int32_t> lower = integer_column(children, 0, "Children", 0, nodes_d, -1);
  const std::vector<int32_t> upper = integer_column(children, 1, "Children", 0, nodes_d, -1);
  const std::vector<int32_t> label =
      integer_column(matrix_field(value, "Label", nodes, 1), 0, "Label", -1, static_cast<double>(classes) - 1, 0);
  check_cells(cell_lower, matrix_field(value, "CellUpper", nodes, dim));
  check_counts(counts);
  const mxArray* weights = matrix_field(value, "ClassWeights", nodes, classes);
  const mxArray* cost = matrix_field(value, "Cost", nodes, 1);
  // Runs after the ranges of features and children are known to be valid, since it uses them as
  // indices, and before the loops below, which follow the children unchecked.
  check_structure(feature, lower, upper, dim);

  CheckedTree result;
  result.dim = static_cast<int32_t>(dim);
  result.nb_classes = static_cast<int32_t>(classes);
  Tree& tree = result.tree;
  // Class c takes slot c, the position in which class_slots places its values.
  for (std::size_t c = 1; c <= classes; ++c) tree.class_of.push_back(static_cast<int32_t>(c));
  tree.nodes.resize(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    TreeNode& node = tree.nodes[i];
    node.cut_dir = feature[i];
    node.lower = lower[i];
    node.upper = upper[i];
    node.label = static_cast<int16_t>(label[i] < 0 ? -1 : label[i] + 1);
    node.ctr = mxGetPr(cost)[i];
    // Volumes flow downwards: the root has 1 and each cut halves it, so a node below three cuts
    // has 1/8. The parent is finished first because its index is lower.
    if (i == 0) node.volume = 1.0;
    if (node.cut_dir >= 0) {
      tree.nodes[static_cast<std::size_t>(node.lower)].volume = node.volume / 2;
      tree.nodes[static_cast<std::size_t>(node.upper)].volume = node.volume / 2;
    }
  }
  // Leaf counts flow upwards, so the nodes are taken in reverse and both children are final when
  // their parent adds them. A leaf keeps the count its TreeNode started with.
  for (std::size_t i = nodes; i-- > 0;) {
    TreeNode& node = tree.nodes[i];
    if (node.cut_dir >= 0) {
      node.nb_leaves = tree.nodes[static_cast<std::size_t>(node.lower)].nb_leaves +
                       tree.nodes[static_cast<std::size_t>(node.upper)].nb_leaves;
    }
  }
  tree.counts = class_slots<int32_t>(counts);
  tree.weights = class_slots<double>(weights);

  // The stored number is compared and never used. NaN differs from everything, so it fails here as
  // well.
  if (scalar_field(value, "NumLeaves") != tree.root().nb_leaves) {
    fail_tree(field_name("NumLeaves") + " must be " + std::to_string(tree.root().nb_leaves) +
              ", the number of leaves");
  }
  const int32_t deepest = depth(tree);
  if (scalar_field(value, "Depth") != deepest) {
    fail_tree(field_name("Depth") + " must be " + std::to_string(deepest) + ", the cuts on the longest path");
  }
  return result;
}
