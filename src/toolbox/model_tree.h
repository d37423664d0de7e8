// A learned tree as flat arrays, one entry per node in pre-order (a node,
// its lower subtree, its upper subtree; the root first). This is the form the
// toolbox hands to the host and takes back, so it holds plain values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ModelTree {
  int32_t dim = 0;
  int32_t nb_classes = 0;
  // Per node; node indices are 0-based here and 1-based in the host.
  std::vector<int32_t> cut_feature;  // 0-based feature, -1 for a leaf
  std::vector<int32_t> lower;        // child over the half of smaller coordinates, -1 for a leaf
  std::vector<int32_t> upper;
  std::vector<int32_t> label;        // class 0..K-1, -1 when the node has none of its own
  std::vector<double> cost;
  // Node-major: entry [node * dim + d] and [node * nb_classes + c].
  std::vector<double> cell_lower;
  std::vector<double> cell_upper;
  std::vector<double> class_counts;
  std::vector<double> class_weights;
  int32_t nb_leaves = 0;
  int32_t depth = 0;

  std::size_t size() const { return cut_feature.size(); }
};
