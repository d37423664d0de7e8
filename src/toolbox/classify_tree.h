// Classification with a flat tree, exactly as the learned tree classifies:
// at a cut along d the point goes to the half its dyadic index along d
// selects (odd: upper), and the answer is the label of the deepest node on
// its path that has one.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/model_tree.h"

struct Classified {
  int32_t label = -1;  // class 0..K-1, -1 when no node on the path has a label
  int32_t leaf = 0;    // 0-based node index of the leaf reached
};

// coord holds tree.dim coordinates in [0, 1]; resolution is scratch of
// tree.dim entries. The tree must have passed tree_from_struct's checks
// (or come from learning).
Classified classify(const ModelTree& tree, const double* coord, std::vector<uint16_t>& resolution);
