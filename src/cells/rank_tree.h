// An AVL tree over ranks 0..n-1, each node's key its own rank, its links in
// flat arrays. When every key of a dictionary is known and sorted in
// advance, inserting their ranks here in the dictionary's insertion order
// gives the very shape that inserting the keys would, at a fraction of the
// memory traffic; Dictionary::adopt_shape then copies it onto the entries.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "cells/avl_insert.h"

class RankTree {
 public:
  using Link = uint32_t;
  static constexpr Link kNone = std::numeric_limits<Link>::max();

  explicit RankTree(std::size_t n) : left_(n, kNone), right_(n, kNone), balance_(n, 0) {}

  void insert(Link rank) {
    Link found = kNone;
    avl_insert(*this, root_, rank, found);
  }

  std::size_t size() const { return left_.size(); }
  Link root() const { return root_; }
  Link left_of(Link node) const { return left_[node]; }
  Link right_of(Link node) const { return right_[node]; }
  int16_t balance_of(Link node) const { return balance_[node]; }

  // The Tree interface of avl_insert.
  static bool empty(Link link) { return link == kNone; }
  Link& left(Link node) { return left_[node]; }
  Link& right(Link node) { return right_[node]; }
  int16_t& balance(Link node) { return balance_[node]; }
  static int compare_to(Link key, Link node) { return key < node ? -1 : (key > node ? 1 : 0); }
  static Link make(Link key) { return key; }

 private:
  std::vector<Link> left_;
  std::vector<Link> right_;
  std::vector<int16_t> balance_;
  Link root_ = kNone;
};
