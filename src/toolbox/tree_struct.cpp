/*
 * Converts a tree between ModelTree and the host's struct, whose matrices have one row per node.
 * Features and node numbers count from 0 in ModelTree, with -1 for none, and from 1 in the struct,
 * with 0 for none. Reading first fixes the number of nodes, features and classes from the shapes
 * of three fields, then holds the other fields to them, and walks the links between nodes only
 * once the indices are known to be in range. Any mismatch leaves through fail_tree.
 */
#include "toolbox/tree_struct.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "toolbox/toolbox_error.h"

namespace {

// The order must match the values array in tree_to_struct, which pairs names and arrays by
// position.
const char* const kFields[] = {"CutFeature", "Children",     "CellLower", "CellUpper", "Label",
                               "ClassCounts", "ClassWeights", "Cost",      "NumLeaves", "Depth"};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// Along one feature a path can halve a cell at most this often: the
// classification's dyadic indices are computed at that resolution.
constexpr int32_t kMostCutsPerFeature = 16;
constexpr double kMostClasses = 32767;

mxArray* column_matrix(std::size_t rows, std::size_t cols) { return mxCreateDoubleMatrix(rows, cols, mxREAL); }

// Host matrices are column-major; ModelTree keeps rows (nodes) together.
mxArray* node_matrix(const std::vector<double>& values, std::size_t nodes, std::size_t cols) {
  mxArray* array = column_matrix(nodes, cols);
  double* out = mxGetPr(array);
  for (std::size_t i = 0; i < nodes; ++i) {
    // With 2 nodes and 3 columns, node 0's column 2 moves from values[2] to out[4].
    for (std::size_t j = 0; j < cols; ++j) out[i + j * nodes] = values[i * cols + j];
  }
  return array;
}

// The shift turns 0-based indices into the host's: with shift 1, a leaf's cut feature -1 becomes 0
// and feature 0 becomes 1.
template <typename T>
mxArray* node_column(const std::vector<T>& values, int32_t shift) {
  mxArray* array = column_matrix(values.size(), 1);
  double* out = mxGetPr(array);
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<double>(values[i]) + shift;
  return array;
}

mxArray* scalar(double value) {
  mxArray* array = column_matrix(1, 1);
  mxGetPr(array)[0] = value;
  return array;
}

std::string shape_text(const mxArray* array) {
  std::string text;
  const mwSize dims = mxGetNumberOfDimensions(array);
  const mwSize* size = mxGetDimensions(array);
  for (mwSize k = 0; k < dims; ++k) text += (k > 0 ? " x " : "") + std::to_string(size[k]);
  return text;
}

std::string field_name(const char* name) { return std::string("field '") + name + "'"; }
std::string node_name(const char* name, std::size_t node) {
  return field_name(name) + ", node " + std::to_string(node + 1);
}

// A real double matrix of rows x cols; cols 0 takes any positive number of
// columns, called columns in messages.
const mxArray* matrix_field(const mxArray* value, const char* name, std::size_t rows, std::size_t cols,
                            const char* columns = "") {
  const mxArray* array = mxGetField(value, 0, name);
  if (array == nullptr) fail_tree(field_name(name) + " is missing");
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    fail_tree(field_name(name) + " must be a real double array");
  }
  // Requiring at least one column where the width is free keeps the feature and class counts above
  // zero, and both are divisors later.
  const bool columns_ok = cols == 0 ? mxGetN(array) > 0 : mxGetN(array) == cols;
  // The number of dimensions is tested as well because mxGetN multiplies all dimensions after the
  // first: an N x 2 x 3 array would pass as N x 6.
  if (mxGetNumberOfDimensions(array) != 2 || mxGetM(array) != rows || !columns_ok) {
    fail_tree(field_name(name) + " is " + shape_text(array) + "; it must be " + std::to_string(rows) + " x " +
              (cols == 0 ? std::string(columns) : std::to_string(cols)) + " (one row per node)");
  }
  return array;
}

// NaN fails the comparisons and so is refused; with finite bounds, so are the infinities.
bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Integers lowest..highest, one column of a node matrix, shifted by shift.
std::vector<int32_t> integer_column(const mxArray* array, std::size_t col, const char* name, double lowest,
                                    double highest, int32_t shift) {
  const std::size_t rows = mxGetM(array);
  // Columns lie one after another in host memory, so column col starts col * rows values in.
  const double* values = mxGetPr(array) + col * rows;
  std::vector<int32_t> result(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (!is_integer_in(values[i], lowest, highest)) {
      fail_tree(node_name(name, i) + " is " + number_text(values[i]) + "; it must be an integer in " +
                number_text(lowest) + ".." + number_text(highest));
    }
    // Converted only after the range check, since casting a double that does not fit int32_t is
    // undefined. With shift -1, the struct's 0 for "no child" becomes -1 and node 1 becomes 0.
    result[i] = static_cast<int32_t>(values[i]) + shift;
  }
  return result;
}

// The inverse of node_matrix: gathers each node's values, which lie rows apart in the host's
// array, into one run.
std::vector<double> node_values(const mxArray* array) {
  const std::size_t rows = mxGetM(array);
  const std::size_t cols = mxGetN(array);
  const double* in = mxGetPr(array);
  std::vector<double> values(rows * cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) values[i * cols + j] = in[i + j * rows];
  }
  return values;
}

double scalar_field(const mxArray* value, const char* name) {
  const mxArray* array = mxGetField(value, 0, name);
  if (array == nullptr) fail_tree(field_name(name) + " is missing");
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfElements(array) != 1) {
    fail_tree(field_name(name) + " must be a real double scalar");
  }
  return mxGetPr(array)[0];
}

void check_cells(const ModelTree& tree) {
  for (std::size_t k = 0; k < tree.cell_lower.size(); ++k) {
    const double lo = tree.cell_lower[k];
    const double hi = tree.cell_upper[k];
    // NaN needs its own tests because lo > hi is false for it. A cell of zero width (lo equal to
    // hi) is accepted, and so are infinite bounds.
    if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
      // Values lie node by node, so with dim 2, k = 5 is reported as node 3, feature 2.
      const std::size_t node = k / static_cast<std::size_t>(tree.dim);
      fail_tree("fields 'CellLower' and 'CellUpper', node " + std::to_string(node + 1) + ", feature " +
                std::to_string(k % static_cast<std::size_t>(tree.dim) + 1) + ": the cell [" + number_text(lo) + ", " +
                number_text(hi) + "] is not an interval");
    }
  }
}

// Walks the nodes in pre-order from the root: each must come exactly where
// pre-order puts it, which rules out cycles, shared subtrees and nodes that
// no path reaches. Counts the leaves and the depth on the way.
void check_structure(ModelTree& tree) {
  const std::size_t nodes = tree.size();
  const auto dim = static_cast<std::size_t>(tree.dim);
  // A row is filled in when the node's parent is visited; the root's stays zero.
  std::vector<uint8_t> cuts(nodes * dim, 0);  // cuts along each feature above the node
  std::vector<int32_t> depth(nodes, 0);
  // A stack of nodes still to visit, starting at the root; node 0 must exist, which
  // tree_from_struct ensures by refusing an empty CutFeature.
  std::vector<int32_t> pending{0};
  std::size_t expected = 0;
  tree.nb_leaves = 0;
  tree.depth = 0;
  while (!pending.empty()) {
    const auto node = static_cast<std::size_t>(pending.back());
    pending.pop_back();
    // If the root's children are given as 3 and 2, node 3 comes up while node 2 is expected, and
    // the tree is refused. Since expected rises with each visit, no node is visited twice and the
    // walk must end.
    if (node != expected) {
      fail_tree(field_name("Children") + ": node " + std::to_string(expected + 1) +
                " must come next in pre-order (a node, its lower subtree, its upper subtree), but node " +
                std::to_string(node + 1) + " does");
    }
    ++expected;
    const int32_t feature = tree.cut_feature[node];
    const int32_t lower = tree.lower[node];
    const int32_t upper = tree.upper[node];
    if (feature < 0) {
      // A leaf must have 0 in both columns of Children, which integer_column has turned into -1.
      if (lower != -1 || upper != -1) fail_tree(node_name("Children", node) + " is a leaf (CutFeature 0) but has children");
      ++tree.nb_leaves;
      // Depth counts cuts, not nodes: a tree that is a single leaf has depth 0 and one leaf.
      if (depth[node] > tree.depth) tree.depth = depth[node];
      continue;
    }
    if (lower < 0 || upper < 0) fail_tree(node_name("Children", node) + " is cut but lacks a child");
    const std::size_t at = node * dim + static_cast<std::size_t>(feature);
    // The count covers the cuts above this node, so a 16th cut along a feature passes and a 17th
    // is refused. It also keeps the uint8_t counters far from overflow.
    if (cuts[at] >= kMostCutsPerFeature) {
      fail_tree(node_name("CutFeature", node) + ": more than 16 cuts along feature " + std::to_string(feature + 1) +
                " on one path");
    }
    for (const int32_t child : {lower, upper}) {
      const auto c = static_cast<std::size_t>(child);
      // Refuses a link to the node itself or to an earlier one before the lines below overwrite
      // that node's counts and depth.
      if (c <= node) {
        fail_tree(node_name("Children", node) + ": child " + std::to_string(c + 1) +
                  " does not come after its parent in pre-order");
      }
      // Each child gets its own copy of the counts plus the cut just made, so cuts in one subtree
      // do not count against the other.
      for (std::size_t d = 0; d < dim; ++d) cuts[c * dim + d] = cuts[node * dim + d];
      ++cuts[c * dim + static_cast<std::size_t>(feature)];
      depth[c] = depth[node] + 1;
    }
    // The last one pushed is taken first, so upper goes in before lower to have the whole lower
    // subtree visited first. Swapping these lines would refuse valid trees.
    pending.push_back(upper);
    pending.push_back(lower);
  }
  // The walk can end early without a wrong step: if the root is a leaf but there are 5 rows,
  // expected stops at 1 and node 2 is reported.
  if (expected != nodes) {
    fail_tree(field_name("Children") + ": node " + std::to_string(expected + 1) + " is not reached from the root");
  }
}

}  // namespace

mxArray* tree_to_struct(const ModelTree& tree) {
  const std::size_t nodes = tree.size();
  std::vector<double> children(nodes * 2);
  for (std::size_t i = 0; i < nodes; ++i) {
    // Both children of node i lie side by side, the row layout node_matrix expects; adding 1 also
    // turns a leaf's -1 into 0.
    children[2 * i] = tree.lower[i] + 1.0;
    children[2 * i + 1] = tree.upper[i] + 1.0;
  }
  const auto dim = static_cast<std::size_t>(tree.dim);
  const auto classes = static_cast<std::size_t>(tree.nb_classes);
  // Features are shifted by 1, while labels go out unchanged, so class 0 stays 0 and -1 still
  // means no class.
  mxArray* values[kFieldCount] = {
      node_column(tree.cut_feature, 1),          node_matrix(children, nodes, 2),
      node_matrix(tree.cell_lower, nodes, dim),  node_matrix(tree.cell_upper, nodes, dim),
      node_column(tree.label, 0),                node_matrix(tree.class_counts, nodes, classes),
      node_matrix(tree.class_weights, nodes, classes), node_column(tree.cost, 0),
      scalar(tree.nb_leaves),                    scalar(tree.depth)};
  mxArray* result = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFields));
  // mxSetField stores the array itself, not a copy, so the struct owns it from here on and it must
  // not be destroyed separately.
  for (int k = 0; k < kFieldCount; ++k) mxSetField(result, 0, kFields[k], values[k]);
  return result;
}

ModelTree tree_from_struct(const mxArray* value) {
  if (!mxIsStruct(value) || mxGetNumberOfElements(value) != 1) fail_tree("the tree must be a 1 x 1 struct");
  // CutFeature sets the number of nodes N that the other fields must match.
  const mxArray* cut_feature = mxGetField(value, 0, "CutFeature");
  if (cut_feature == nullptr) fail_tree(field_name("CutFeature") + " is missing");
  if (!mxIsDouble(cut_feature) || mxIsComplex(cut_feature) || mxIsSparse(cut_feature)) {
    fail_tree(field_name("CutFeature") + " must be a real double array");
  }
  const std::size_t nodes = mxGetM(cut_feature);
  // Node numbers are kept as int32_t, hence the upper limit on rows.
  if (mxGetNumberOfDimensions(cut_feature) != 2 || mxGetN(cut_feature) != 1 || nodes == 0 || nodes > 2147483647u) {
    fail_tree(field_name("CutFeature") + " is " + shape_text(cut_feature) +
              "; it must be N x 1 (one row per node, at least one)");
  }
  // The width of CellLower sets the number of features d, which bounds CutFeature and fixes the
  // width of CellUpper.
  const mxArray* cell_lower = matrix_field(value, "CellLower", nodes, 0, "d");
  const std::size_t dim = mxGetN(cell_lower);
  // The width of ClassCounts sets the number of classes K, which bounds Label and fixes the width
  // of ClassWeights.
  const mxArray* counts = matrix_field(value, "ClassCounts", nodes, 0, "K");
  if (mxGetN(counts) > kMostClasses) fail_tree(field_name("ClassCounts") + " has more than 32767 columns (classes)");

  ModelTree tree;
  tree.dim = static_cast<int32_t>(dim);
  tree.nb_classes = static_cast<int32_t>(mxGetN(counts));
  const auto nodes_d = static_cast<double>(nodes);
  // The range 0..d becomes -1..d-1, so check_structure can index its counters by any feature that
  // is not negative.
  tree.cut_feature = integer_column(matrix_field(value, "CutFeature", nodes, 1), 0, "CutFeature", 0,
                                    static_cast<double>(dim), -1);
  const mxArray* children = matrix_field(value, "Children", nodes, 2);
  // The upper bound N keeps each child a valid row; whether the links form a tree is settled later
  // by check_structure.
  tree.lower = integer_column(children, 0, "Children", 0, nodes_d, -1);
  tree.upper = integer_column(children, 1, "Children", 0, nodes_d, -1);
  tree.label = integer_column(matrix_field(value, "Label", nodes, 1), 0, "Label", -1, tree.nb_classes - 1.0, 0);
  tree.cell_lower = node_values(cell_lower);
  tree.cell_upper = node_values(matrix_field(value, "CellUpper", nodes, dim));
  check_cells(tree);
  tree.class_counts = node_values(counts);
  for (std::size_t k = 0; k < tree.class_counts.size(); ++k) {
    if (!is_integer_in(tree.class_counts[k], 0, 2147483647.0)) {
      fail_tree(node_name("ClassCounts", k / static_cast<std::size_t>(tree.nb_classes)) + ": a count must be a " +
                "non-negative integer, not " + number_text(tree.class_counts[k]));
    }
  }
  tree.class_weights = node_values(matrix_field(value, "ClassWeights", nodes, static_cast<std::size_t>(tree.nb_classes)));
  tree.cost = node_values(matrix_field(value, "Cost", nodes, 1));
  // Must follow the reading of the cut features and children, and come before the two comparisons
  // below: it computes nb_leaves and depth from the links.
  check_structure(tree);
  // The stored number is only compared with the counted one, never taken over. NaN is unequal to
  // everything, so it is refused here too.
  if (scalar_field(value, "NumLeaves") != tree.nb_leaves) {
    fail_tree(field_name("NumLeaves") + " must be " + std::to_string(tree.nb_leaves) + ", the number of leaves");
  }
  if (scalar_field(value, "Depth") != tree.depth) {
    fail_tree(field_name("Depth") + " must be " + std::to_string(tree.depth) + ", the cuts on the longest path");
  }
  return tree;
}
