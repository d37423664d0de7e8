// An AVL tree over ranks 0..n-1, each node's key its own rank, its nodes
// small records in one array. When every key of a dictionary is known and
// sorted in advance, inserting their ranks here in the dictionary's insertion
// order gives the very shape that inserting the keys would, at a fraction of
// the memory traffic; Dictionary::adopt_shape then copies it onto the entries.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "cells/avl_insert.h"

class RankTree {
 public:
  using Link = uint32_t;
  static constexpr Link kNone = std::numeric_limits<Link>::max();

  explicit RankTree(std::size_t n) : nodes_(n) {}

  void insert(Link rank) {
    Link found = kNone;
    avl_insert(*this, root_, rank, found);
  }

  std::size_t size() const { return nodes_.size(); }
  Link root() const { return root_; }
  Link left_of(Link node) const { return nodes_[node].left; }
  Link right_of(Link node) const { return nodes_[node].right; }
  int16_t balance_of(Link node) const { return nodes_[node].balance; }

  // The Tree interface of avl_insert.
  static bool empty(Link link) { return link == kNone; }
  Link& left(Link node) { return nodes_[node].left; }
  Link& right(Link node) { return nodes_[node].right; }
  int16_t& balance(Link node) { return nodes_[node].balance; }
  static int compare_to(Link key, Link node) { return key < node ? -1 : (key > node ? 1 : 0); }
  static Link make(Link key) { return key; }

 private:
  // A node's links and balance side by side: a descent and the rebalancing
  // on its way back touch one small record per level.
  struct Node {
    Link left = kNone;
    Link right = kNone;
    int16_t balance = 0;
  };
  std::vector<Node> nodes_;
  Link root_ = kNone;
};
