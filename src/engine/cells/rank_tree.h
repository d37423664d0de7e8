// SPDX-License-Identifier: GPL-3.0-or-later
// An AVL tree over ranks 0..n-1, each node's key its own rank. When every
// key of a dictionary is known and sorted in advance, inserting their ranks
// here in the dictionary's insertion order gives the very shape that
// inserting the keys would, and its pre-order is the dictionary's listing.
//
// It is also much cheaper. A new key always hangs below its in-order
// neighbour among the keys already in (the one of the two whose facing
// child is free), and a bitmap of the ranks present finds that neighbour
// without walking down from the root. Above the bitmap, 64-ary summaries
// (bit w of a level set when word w of the level below is non-empty, up to
// a single word) find it in a few word reads, whatever the order the ranks
// come in. The rebalancing then walks up from the
// new node, with the same balance changes and rotations, and stops where
// the walk down and back up would have stopped.
//
// The insertions are a chain, each one's rotations depending on all
// before, and on a large level nearly every node they touch is a cache
// miss. The whole sequence is known beforehand, though, so insert_range
// fetches the lines that later insertions will touch while earlier ones
// run: the new node and its bitmap word far ahead, its neighbours as the
// bitmap has them then a little nearer, and their ancestors, one level a
// step, nearer still (each step reads the line the step before fetched).
// A neighbour that a rank inserted in between replaces is only a wasted
// fetch: the shape is made by the same insertions, in the same order.
#pragma once

#include "engine/left_unset.h"
#include "platform/prefetch.h"

#include <cstdint>
#include <limits>
#include <vector>

class RankTree {
 public:
  using Link = uint32_t;
  static constexpr Link kNone = std::numeric_limits<Link>::max();

  explicit RankTree(std::size_t n) { reset(n); }

  // Empty again, over ranks 0..n-1, in the memory it has. A node is
  // written whole when its rank is inserted, and none is read before, so
  // the nodes are left unset: growing touches no memory. True when the
  // nodes took new memory.
  bool reset(std::size_t n) {
    const bool grew = n > nodes_.capacity();
    nodes_.clear();
    nodes_.resize(n);
    std::size_t words = n;
    std::size_t levels = 0;
    do {
      words = (words + 63) / 64;
      if (levels == present_.size()) present_.emplace_back();
      present_[levels++].assign(words == 0 ? 1 : words, 0);
    } while (words > 1);
    present_.resize(levels);
    root_ = kNone;
    for (Guess& guess : guesses_) guess = Guess();
    inserted_ = 0;
    old_parents_ = 0;
    guessing_ = true;
    return grew;
  }

  // Writes a node in every 4 KiB of part (of parts) of the nodes, before
  // any is inserted: new memory is mapped by whoever touches it first,
  // and a fresh page costs the insertions' one thread far more than a
  // write does here (pages apart, so parts may go on threads side by side).
  void touch_pages(std::size_t part, std::size_t parts) {
    constexpr std::size_t kNodesPerPage = 4096 / sizeof(Node);
    const std::size_t pages = (nodes_.size() + kNodesPerPage - 1) / kNodesPerPage;
    for (std::size_t page = pages * part / parts; page < pages * (part + 1) / parts; ++page) {
      nodes_[page * kNodesPerPage].up = kNone;
    }
  }

  // Inserts ranks[begin..end) in order, as insert() one by one does, the
  // lines of the insertions up to count ahead fetched on the way (ranks
  // holds count entries, every one read).
  void insert_range(const Link* ranks, std::size_t count, std::size_t begin, std::size_t end) {
    if (nodes_.size() < kFetchFrom) {
      for (std::size_t i = begin; i < end; ++i) insert(ranks[i]);
      return;
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kFar < count) fetch_node(ranks[i + kFar]);
      if (i + kNear < count) {
        const std::size_t j = i + kNear;
        if (guessing_) {
          fetch_neighbours(ranks[j], j);
        } else {
          guesses_[j & (kGuesses - 1)] = Guess();
        }
      }
      if (guessing_) {
        for (std::size_t ahead : kClimbs) {
          if (i + ahead < count) fetch_ancestors(i + ahead);
        }
      }
      insert(ranks[i]);
    }
  }

  void insert(Link rank) {
    std::size_t index = rank;
    for (std::vector<uint64_t>& level : present_) {
      uint64_t& word = level[index >> 6];
      const bool was_empty = word == 0;
      word |= uint64_t{1} << (index & 63);
      if (!was_empty) break;  // the levels above know this word already
      index >>= 6;
    }
    Node& node = nodes_[rank];
    node.child[0] = kNone;
    node.child[1] = kNone;
    node.balance = 0;
    if (root_ == kNone) {
      node.up = kNone;
      node.stamp = static_cast<uint16_t>(inserted_);
      root_ = rank;
      return;
    }
    const Link before = predecessor(rank);
    Link parent;
    if (before != kNone && nodes_[before].child[1] == kNone) {
      parent = before;
      nodes_[parent].child[1] = rank;
    } else {
      parent = successor(rank);
      nodes_[parent].child[0] = rank;
    }
    node.up = parent;
    note_age(nodes_[parent].stamp);
    node.stamp = static_cast<uint16_t>(inserted_);
    rebalance_after_growth(rank);
  }

  std::size_t size() const { return nodes_.size(); }
  Link root() const { return root_; }
  Link left(Link node) const { return nodes_[node].child[0]; }
  Link right(Link node) const { return nodes_[node].child[1]; }

  // The place of every rank in the tree's pre-order listing (a node, then
  // its left subtree, then its right): the order in which a dictionary of
  // this shape lists its entries.
  std::vector<uint32_t> listing_positions() const {
    std::vector<uint32_t> position(nodes_.size(), kNone);
    std::vector<Link> pending;  // right subtrees still to list
    uint32_t next = 0;
    for (Link node = root_; node != kNone || !pending.empty();) {
      if (node == kNone) {
        node = pending.back();
        pending.pop_back();
      }
      position[node] = next++;
      if (nodes_[node].child[1] != kNone) pending.push_back(nodes_[node].child[1]);
      node = nodes_[node].child[0];
    }
    return position;
  }

 private:
  struct Node {  // trivial, so that new nodes are left unset
    Link child[2];  // left, right: indexed by side, so the walk up has no branch on it
    Link up;
    int16_t balance;  // height of right subtree minus height of left
    uint16_t stamp;   // the insertion count when it came in, modulo 2^16
  };

  // Whether the neighbours are worth guessing: a new node's parent that
  // came in long ago (more than kRecent insertions) has most likely left
  // the caches, as on arrivals in random order; one that came in recently
  // has not, as on the levels above the finest, whose arrivals follow the
  // listing below and mostly hang near the last ones. Decided again every
  // kJudged insertions from how many parents were old. Only the time
  // depends on it.
  static constexpr uint16_t kRecent = 2048;
  static constexpr uint32_t kJudged = 1024;
  void note_age(uint16_t stamp) {
    old_parents_ += static_cast<uint16_t>(static_cast<uint16_t>(inserted_) - stamp) > kRecent ? 1 : 0;
    if (++inserted_ % kJudged == 0) {
      guessing_ = old_parents_ > kJudged / 4;
      old_parents_ = 0;
    }
  }

  // How far ahead each line is fetched, in insertions: far enough that a
  // miss (a few hundred cycles) has passed when the insertion comes, near
  // enough that the neighbours guessed from the bitmap are seldom replaced
  // and the lines are still cached.
  // The walk up from the new node's parent touches its ancestors while
  // their balances change: three levels fetched cover all but a fifth of a
  // line an insertion, on random arrivals.
  static constexpr std::size_t kFar = 24;
  static constexpr std::size_t kNear = 16;
  static constexpr std::size_t kClimbs[] = {12, 8, 4};
  static constexpr std::size_t kGuesses = 32;  // a power of two above kNear
  // Below this many nodes (16 bytes each) the tree stays in the processor's
  // caches and fetching ahead only costs time.
  static constexpr std::size_t kFetchFrom = std::size_t{1} << 16;

  void fetch_node(Link rank) const {
    prefetch(&present_[0][rank >> 6]);
    prefetch(&nodes_[rank]);
  }
  // The neighbours the bitmap gives now, kept for fetch_ancestors.
  void fetch_neighbours(Link rank, std::size_t i) {
    Guess& guess = guesses_[i & (kGuesses - 1)];
    guess.before = kNone;
    guess.after = kNone;
    if (root_ == kNone) return;
    guess.before = predecessor(rank);
    guess.after = successor(rank);
    if (guess.before != kNone) prefetch(&nodes_[guess.before]);
    if (guess.after != kNone) prefetch(&nodes_[guess.after]);
  }
  // The walk up starts at the neighbour the new node hangs below: each
  // call moves both guesses one level up and fetches the lines they reach.
  void fetch_ancestors(std::size_t i) {
    Guess& guess = guesses_[i & (kGuesses - 1)];
    guess.before = fetch_parent(guess.before);
    guess.after = fetch_parent(guess.after);
  }
  Link fetch_parent(Link node) const {
    if (node == kNone) return kNone;
    const Link up = nodes_[node].up;
    if (up != kNone) prefetch(&nodes_[up]);
    return up;
  }
  struct Guess {
    Link before = kNone;
    Link after = kNone;
  };

  // The subtree rooted at child has grown by one level. Which side child
  // is on is as good as random on random arrivals: it picks an index, not
  // a branch.
  void rebalance_after_growth(Link child) {
    for (Link node = nodes_[child].up; node != kNone; child = node, node = nodes_[node].up) {
      Node& n = nodes_[node];
      const int side = n.child[1] == child ? 1 : 0;
      const int16_t grow = static_cast<int16_t>(2 * side - 1);
      if (n.balance != grow) {
        n.balance = static_cast<int16_t>(n.balance + grow);
        if (n.balance == 0) return;
        continue;
      }
      if (nodes_[child].balance == grow) {
        rotate(node, side);
        n.balance = 0;
        nodes_[child].balance = 0;
      } else {
        const Link inner = nodes_[child].child[1 - side];
        const int16_t inner_balance = nodes_[inner].balance;
        n.balance = inner_balance == grow ? static_cast<int16_t>(-grow) : int16_t{0};
        nodes_[child].balance = inner_balance == -grow ? grow : int16_t{0};
        rotate(child, 1 - side);
        rotate(node, side);
        nodes_[inner].balance = 0;
      }
      return;
    }
  }

  // node's child on side takes node's place; links only, balances untouched.
  void rotate(Link node, int side) {
    const Link c = nodes_[node].child[side];
    const Link inner = nodes_[c].child[1 - side];
    nodes_[node].child[side] = inner;
    if (inner != kNone) nodes_[inner].up = node;
    nodes_[c].child[1 - side] = node;
    replace_child(nodes_[node].up, node, c);
    nodes_[node].up = c;
  }

  void replace_child(Link parent, Link old_child, Link new_child) {
    nodes_[new_child].up = parent;
    if (parent == kNone) {
      root_ = new_child;
    } else {
      nodes_[parent].child[nodes_[parent].child[1] == old_child ? 1 : 0] = new_child;
    }
  }

  // Bit indices without branches: a single set bit times a de Bruijn
  // sequence leaves in its top six bits a pattern unique to that bit.
  static constexpr uint64_t kDeBruijn = 0x03f79d71b4cb0a89ULL;
  struct BitIndex {
    int8_t of[64] = {};
    constexpr BitIndex() {
      for (int32_t bit = 0; bit < 64; ++bit) of[(kDeBruijn << bit) >> 58] = static_cast<int8_t>(bit);
    }
  };
  static int32_t index_of_single_bit(uint64_t x) {
    static constexpr BitIndex kIndex{};
    return kIndex.of[(x * kDeBruijn) >> 58];
  }

  // x != 0 in both.
  static int32_t highest_bit(uint64_t x) {
    x |= x >> 1;  // then every bit below the highest set, unrolled: this is on the chain
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    x |= x >> 32;
    return index_of_single_bit(x ^ (x >> 1));
  }

  static int32_t lowest_bit(uint64_t x) { return index_of_single_bit(x & (~x + 1)); }

  // The largest rank present below rank, or kNone: up the levels to the
  // first word with a bit below the search's place, then down by highest bits.
  Link predecessor(Link rank) const {
    std::size_t index = rank;
    std::size_t level = 0;
    for (;; ++level, index >>= 6) {
      if (level == present_.size()) return kNone;
      const uint64_t below = present_[level][index >> 6] & ((uint64_t{1} << (index & 63)) - 1);
      if (below != 0) {
        index = (index & ~std::size_t{63}) + static_cast<std::size_t>(highest_bit(below));
        break;
      }
    }
    for (; level > 0; --level) {
      index = index * 64 + static_cast<std::size_t>(highest_bit(present_[level - 1][index]));
    }
    return static_cast<Link>(index);
  }

  // The smallest rank present above rank, or kNone.
  Link successor(Link rank) const {
    std::size_t index = rank;
    std::size_t level = 0;
    for (;; ++level, index >>= 6) {
      if (level == present_.size()) return kNone;
      const uint64_t above =
          (index & 63) == 63 ? 0 : present_[level][index >> 6] & (~uint64_t{0} << ((index & 63) + 1));
      if (above != 0) {
        index = (index & ~std::size_t{63}) + static_cast<std::size_t>(lowest_bit(above));
        break;
      }
    }
    for (; level > 0; --level) {
      index = index * 64 + static_cast<std::size_t>(lowest_bit(present_[level - 1][index]));
    }
    return static_cast<Link>(index);
  }

  LargePageVector<Node> nodes_;  // read at scattered places, the insertions a chain
  // present_[0]: bit r set once rank r is in; present_[k + 1]: bit w set
  // once word w of present_[k] is non-empty. The last level is one word.
  std::vector<std::vector<uint64_t>> present_;
  Link root_ = kNone;
  Guess guesses_[kGuesses];
  uint32_t inserted_ = 0;
  uint32_t old_parents_ = 0;
  bool guessing_ = true;
};
