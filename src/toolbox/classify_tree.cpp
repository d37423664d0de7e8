/*
 * Walks one point from the root of a flat tree to a leaf. Each cut raises the resolution of its
 * dimension by one, and the parity of the point's index at that resolution picks the child. A
 * label met deeper replaces an earlier one. The resolutions are zeroed at the start, so one
 * scratch vector serves many calls.
 */
#include "toolbox/classify_tree.h"

#include <algorithm>

#include "cells/cell.h"

Classified classify(const ModelTree& tree, const double* coord, std::vector<uint16_t>& resolution) {
  std::fill(resolution.begin(), resolution.end(), uint16_t{0});
  Classified result;
  std::size_t node = 0;
  while (true) {
    if (tree.label[node] >= 0) result.label = tree.label[node];
    const int32_t feature = tree.cut_feature[node];
    if (feature < 0) break;
    const auto d = static_cast<std::size_t>(feature);
    resolution[d] = static_cast<uint16_t>(resolution[d] + 1);
    const bool odd = (dyadic_index(coord[d], resolution[d]) & 1u) != 0;
    node = static_cast<std::size_t>(odd ? tree.upper[node] : tree.lower[node]);
  }
  result.leaf = static_cast<int32_t>(node);
  return result;
}
