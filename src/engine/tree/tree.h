// SPDX-License-Identifier: GPL-3.0-or-later
// A learned tree that owns its nodes: flat arrays, one entry per node, laid
// out in pre-order (a node, its lower subtree, then its upper subtree; the
// root first). It is copied out of learning's bins, so keeping it keeps
// none of learning's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/left_unset.h"
#include "engine/point_set.h"
#include "engine/share_out.h"
#include "engine/settings.h"

// A node has no defaults, so that a large tree's arrays are first written
// by the team that copies it out of learning, not cleared beforehand on one
// thread: a node is added as a leaf() and then changed.
struct TreeNode {
  double ctr;
  double volume;
  int32_t lower;    // node of the half whose position along cut_dir is even; -1 for a leaf
  int32_t upper;    // node of the odd half
  int32_t cut_dir;  // -1 for a leaf
  int32_t nb_leaves;
  int16_t label;    // class 1..NB_C, or -1 for none

  // A leaf of no cost, volume or label.
  static TreeNode leaf() { return TreeNode{0.0, 0.0, -1, -1, -1, 1, -1}; }
};

// Its arrays' new entries are left unset: write before reading.
struct Tree {
  UnsetVector<TreeNode> nodes;
  std::vector<int32_t> class_of{0};  // the class of each slot of the arrays below (see ClassSlots)
  UnsetVector<int32_t> counts;       // slots() per node: [0] the cell's points, [s] those of class class_of[s]
  UnsetVector<double> weights;       // slots() per node, the same way

  const TreeNode& root() const { return nodes[0]; }
  const int32_t* counts_of(std::size_t node) const { return counts.data() + node * slots(); }
  const double* weights_of(std::size_t node) const { return weights.data() + node * slots(); }
  std::size_t slots() const { return class_of.size(); }
};

// The node a point ends in, and the class the tree predicts for it: the
// label of the deepest node on its path that has one, -1 when none has.
// resolution is scratch of DIM entries.
struct Classification {
  int32_t leaf;
  int16_t label;
};
Classification classify(const Tree& tree, const double* coord, std::vector<uint16_t>& resolution);

// The same for every point of a set, coordinates outside the cube counting
// as its nearest face: labels[i] and (when not null) leaves[i] for point i.
// Faster than a classify() per point: each node's cut resolution is found
// once, and several points descend side by side. With hooks, a pending
// interrupt ends it between blocks of points.
void classify_points(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves,
                     const Hooks* hooks = nullptr);

// The same, the descent table made once and shared: for points classified
// in parts, on several threads at once (it is only read).
//
// A point's index along a dimension at the finest resolution the tree cuts
// it at holds, in its high bits, its index at every coarser one, so each
// coordinate is turned into an integer once and every cut reads one bit of
// it. The first cuts of every path are looked up at once: a table keyed by
// the top bits of those indices gives the node the descent reaches with
// them, and the label found on the way; only paths longer than that go on
// node by node.
class Classifier {
 public:
  // points: about how many points it will classify; the table is kept
  // small next to them, as making it takes work for every entry. With
  // share, a large tree's steps and table are made in parts side by side.
  Classifier(const Tree& tree, int32_t dim, std::size_t points = 0, const ShareOut* share = nullptr);
  void classify(const PointSet& points, int16_t* labels, int32_t* leaves, const Hooks* hooks = nullptr) const;

 private:
  struct Step {
    int32_t child[2];    // lower (even) and upper (odd) half
    int32_t axis;        // of the cut, into axes_; -1 at a leaf
    uint32_t resolution; // of the halves along it
    uint32_t shift;      // of the cut's bit in the axis's index
    int16_t label;
  };
  struct Axis {
    int32_t dim;
    uint32_t finest;    // resolution of its indices
    uint32_t key_bits;  // of those at the top of the table's key
    uint32_t key_shift; // where they sit in it
  };
  struct Entry {
    int32_t node;   // reached with the key's bits
    int16_t label;  // the deepest on the way, that node's included; -1 for none
    int16_t leaf;   // whether the node is a leaf
  };
  // Where filling the table from a node on begins: the label found above
  // it, and per axis the key bits fixed above it and how many they are.
  struct TablePart {
    int32_t at;
    int16_t answer;
    std::vector<uint32_t> prefix;
    std::vector<uint32_t> known;
  };
  void make_steps(const Tree& tree, int32_t dim, const ShareOut* share);
  double choose_key_bits(const Tree& tree, uint32_t most_bits);
  // The table's first splits, until there are wanted parts to fill apart.
  std::vector<TablePart> split_table(std::size_t wanted) const;
  void fill_table(int32_t at, int16_t answer, std::vector<uint32_t>& prefix, std::vector<uint32_t>& known);

  UnsetVector<Step> steps_;  // every node's written once
  std::vector<Axis> axes_;  // the dimensions the tree cuts along
  UnsetVector<Entry> table_;  // every entry written by one part
};

// Cuts on the longest path down to a leaf; with share, a large tree's
// subtrees are walked side by side.
int32_t depth(const Tree& tree, const ShareOut* share = nullptr);

// Over the leaves, upper halves before lower ones: the misclassified
// weights, the penalty terms and, in MODE 3, the volume of the leaves
// labelled 1. With share, a large tree's penalty terms are found side by
// side; they are summed in that order all the same.
struct TreeStatistics {
  std::vector<double> errors;     // NB_C + 1
  std::vector<double> penalties;  // NB_C + 1
  double volume_total = 0.0;
};
TreeStatistics compute_stats(const Tree& tree, const Settings& settings, const ShareOut* share = nullptr);
