// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/tree.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/cells/cell.h"
#include "engine/failure.h"
#include "engine/tree/penalty.h"

// The descent keeps the resolution of the node being visited; at a cut along
// d the point goes to the half its index along d selects (odd: upper).
Classification classify(const Tree& tree, const double* coord, std::vector<uint16_t>& resolution) {
  std::fill(resolution.begin(), resolution.end(), uint16_t{0});
  int16_t answer = -1;
  std::size_t index = 0;
  while (true) {
    const TreeNode& node = tree.nodes[index];
    if (node.label >= 0) answer = node.label;
    if (node.cut_dir < 0) return Classification{static_cast<int32_t>(index), answer};
    const auto d = static_cast<std::size_t>(node.cut_dir);
    resolution[d] = static_cast<uint16_t>(resolution[d] + 1);
    const bool odd = (dyadic_index(coord[d], resolution[d]) & 1u) != 0;
    index = static_cast<std::size_t>(odd ? node.upper : node.lower);
  }
}

namespace {

double clamped(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// dyadic_index without its cut to 16 bits; for a coordinate in the cube,
// index_at(x, r) >> k == index_at(x, r - k), as scaling by 2^r is exact.
uint32_t index_at(double x, uint32_t resolution) {
  const int64_t scale = int64_t{1} << resolution;
  const auto index = static_cast<int64_t>(static_cast<double>(scale) * x);
  return static_cast<uint32_t>(index == scale ? scale - 1 : index);
}

// The key is the top bits that save most steps, at most 12 of them (a table
// that stays in the fastest caches, and few enough bits that choosing them
// is cheap), with at least four points per entry. When that leaves more
// than half a step per point, a table keyed by every bit the tree reads
// takes each point to its leaf in one lookup: up to 2^20 entries of 8
// bytes, when there are no more than twice the points to classify (making
// an entry costs about one write).
constexpr uint32_t kMostWholeKeyBits = 20;
constexpr uint32_t kMostChosenKeyBits = 12;

// A tree this large or larger is worth sharing out.
constexpr std::size_t kSharedNodes = std::size_t{1} << 14;
constexpr std::size_t kSharedParts = 64;

// A subtree below the tree's first cuts, with what the path down to it holds.
struct TopSubtree {
  int32_t root;
  int32_t depth;                     // cuts above it
  std::vector<uint16_t> resolution;  // halvings along each dimension above it
};

// The tree split below its first cuts into at least wanted subtrees (all
// its leaves when it has fewer), in the order of a depth-first walk that
// takes the lower half first, or the upper half first. split(subtree, node)
// sees each node cut above them, with the path down to it; the halvings
// are counted when dim is the tree's dimension, not when it is 0.
template <class Split>
std::vector<TopSubtree> top_subtrees(const Tree& tree, int32_t dim, std::size_t wanted, bool upper_first,
                                     Split split) {
  std::vector<TopSubtree> subtrees{{0, 0, std::vector<uint16_t>(static_cast<std::size_t>(dim), 0)}};
  for (bool deeper = true; deeper && subtrees.size() < wanted;) {
    deeper = false;
    std::vector<TopSubtree> next;
    for (TopSubtree& subtree : subtrees) {
      const TreeNode& node = tree.nodes[static_cast<std::size_t>(subtree.root)];
      if (node.cut_dir < 0) {
        next.push_back(std::move(subtree));
        continue;
      }
      deeper = true;
      split(subtree, node);
      TopSubtree half{0, subtree.depth + 1, subtree.resolution};
      if (!half.resolution.empty()) ++half.resolution[static_cast<std::size_t>(node.cut_dir)];
      for (const int32_t child : {upper_first ? node.upper : node.lower, upper_first ? node.lower : node.upper}) {
        half.root = child;
        next.push_back(half);
      }
    }
    subtrees = std::move(next);
  }
  return subtrees;
}

// Runs job(0) .. job(tasks - 1), shared out when share is given.
void run_parts(const ShareOut* share, std::size_t tasks, const std::function<void(int32_t)>& job) {
  if (share != nullptr && tasks > 1) {
    (*share)(static_cast<int32_t>(tasks), job);
  } else {
    for (std::size_t t = 0; t < tasks; ++t) job(static_cast<int32_t>(t));
  }
}

std::size_t parts_wanted(const Tree& tree, const ShareOut* share) {
  return share != nullptr && tree.nodes.size() >= kSharedNodes ? kSharedParts : 1;
}

}  // namespace

Classifier::Classifier(const Tree& tree, int32_t dim, std::size_t points, const ShareOut* share) {
  make_steps(tree, dim, share);
  uint32_t all_bits = 0;
  for (const Axis& axis : axes_) all_bits += axis.finest;
  uint32_t bits = 0;
  while (bits < kMostChosenKeyBits && (std::size_t{4} << (bits + 1)) <= points) ++bits;
  const double steps_left = choose_key_bits(tree, bits);
  if (steps_left > 0.5 && all_bits <= kMostWholeKeyBits && (std::size_t{1} << all_bits) <= 2 * points) {
    for (Axis& axis : axes_) axis.key_bits = axis.finest;
  }
  uint32_t shift = 0;
  for (Axis& axis : axes_) {
    axis.key_shift = shift;
    shift += axis.key_bits;
  }
  table_.resize(std::size_t{1} << shift);
  // Parts of a few thousand entries at least: fewer would cost more to
  // hand out than to fill.
  constexpr std::size_t kEntriesPerPart = 1 << 12;
  const std::size_t wanted = share == nullptr ? 1 : std::min(kSharedParts, std::max<std::size_t>(1, table_.size() / kEntriesPerPart));
  std::vector<TablePart> parts = split_table(wanted);
  run_parts(share, parts.size(), [&](int32_t t) {
    TablePart& part = parts[static_cast<std::size_t>(t)];
    fill_table(part.at, part.answer, part.prefix, part.known);
  });
}

// Every node's resolution vector is its parent's with one more halving
// along the parent's cut, so one walk with a single vector finds them all
// below a subtree's root. The axes are the dimensions cut, in the order
// they are first cut in the nodes' order (the walk's, lower halves first).
void Classifier::make_steps(const Tree& tree, int32_t dim, const ShareOut* share) {
  steps_.resize(tree.nodes.size());  // every node is reached once
  const auto dims = static_cast<std::size_t>(dim);
  constexpr auto kNoNode = static_cast<std::size_t>(-1);
  // Per subtree and dimension: its finest halving and the first node cut along it.
  struct Seen {
    std::vector<uint16_t> finest;
    std::vector<std::size_t> first;
  };
  const auto note = [&](Seen& seen, std::size_t index, std::size_t d, uint16_t resolution) {
    seen.finest[d] = std::max(seen.finest[d], resolution);
    seen.first[d] = std::min(seen.first[d], index);
  };
  const Seen none{std::vector<uint16_t>(dims, 0), std::vector<std::size_t>(dims, kNoNode)};
  Seen above = none;
  // Steps keep their cut's dimension in axis until the axes are known.
  const auto step_of = [&](std::size_t index, const TreeNode& node, const std::vector<uint16_t>& path, Seen& seen) {
    Step& step = steps_[index];
    step = Step{{node.lower, node.upper}, -1, 0, 0, node.label};
    if (node.cut_dir < 0) return;
    const auto d = static_cast<std::size_t>(node.cut_dir);
    step.axis = node.cut_dir;
    step.resolution = static_cast<uint32_t>(path[d]) + 1;
    note(seen, index, d, static_cast<uint16_t>(step.resolution));
  };
  const std::vector<TopSubtree> subtrees =
      top_subtrees(tree, dim, parts_wanted(tree, share), false, [&](const TopSubtree& subtree, const TreeNode& node) {
        step_of(static_cast<std::size_t>(subtree.root), node, subtree.resolution, above);
      });
  std::vector<Seen> seen(subtrees.size(), none);
  run_parts(share, subtrees.size(), [&](int32_t t) {
    const TopSubtree& subtree = subtrees[static_cast<std::size_t>(t)];
    std::vector<uint16_t> resolution = subtree.resolution;
    struct Pending {
      int32_t node;
      bool leaving;  // back from the node's subtree: undo its halving
    };
    std::vector<Pending> pending{{subtree.root, false}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      const TreeNode& node = tree.nodes[static_cast<std::size_t>(next.node)];
      if (next.leaving) {
        --resolution[static_cast<std::size_t>(node.cut_dir)];
        continue;
      }
      step_of(static_cast<std::size_t>(next.node), node, resolution, seen[static_cast<std::size_t>(t)]);
      if (node.cut_dir < 0) continue;
      ++resolution[static_cast<std::size_t>(node.cut_dir)];
      pending.push_back({next.node, true});
      pending.push_back({node.upper, false});
      pending.push_back({node.lower, false});
    }
  });
  seen.push_back(above);
  std::vector<std::size_t> first(dims, kNoNode);
  std::vector<uint16_t> finest(dims, 0);
  for (const Seen& part : seen) {
    for (std::size_t d = 0; d < dims; ++d) {
      first[d] = std::min(first[d], part.first[d]);
      finest[d] = std::max(finest[d], part.finest[d]);
    }
  }
  std::vector<int32_t> cut;  // the dimensions cut, by their first node
  for (std::size_t d = 0; d < dims; ++d) {
    if (first[d] != kNoNode) cut.push_back(static_cast<int32_t>(d));
  }
  std::sort(cut.begin(), cut.end(), [&](int32_t a, int32_t b) {
    return first[static_cast<std::size_t>(a)] < first[static_cast<std::size_t>(b)];
  });
  std::vector<int32_t> axis_of(dims, -1);
  for (const int32_t d : cut) {
    axis_of[static_cast<std::size_t>(d)] = static_cast<int32_t>(axes_.size());
    axes_.push_back(Axis{d, finest[static_cast<std::size_t>(d)], 0, 0});
  }
  // Indices are 32 bits; learning cuts a dimension at most 16 times, and
  // so do the trees the toolbox reads.
  for (const Axis& axis : axes_) {
    if (axis.finest > 31) fail_internal("classification: a tree cut more than 31 times along one dimension");
  }
  const std::size_t n = steps_.size();
  const std::size_t parts = std::min(subtrees.size(), n);
  run_parts(share, parts, [&](int32_t t) {
    for (std::size_t i = n * static_cast<std::size_t>(t) / parts; i < n * (static_cast<std::size_t>(t) + 1) / parts; ++i) {
      Step& step = steps_[i];
      if (step.axis < 0) continue;
      step.axis = axis_of[static_cast<std::size_t>(step.axis)];
      step.shift = axes_[static_cast<std::size_t>(step.axis)].finest - step.resolution;
    }
  });
}

std::vector<Classifier::TablePart> Classifier::split_table(std::size_t wanted) const {
  std::vector<TablePart> parts{
      TablePart{0, -1, std::vector<uint32_t>(axes_.size(), 0), std::vector<uint32_t>(axes_.size(), 0)}};
  // Breadth first: a part whose node the table splits further becomes
  // the parts of its two halves, as fill_table would descend into them.
  for (std::size_t next = 0; parts.size() < wanted && next < parts.size();) {
    const TablePart part = parts[next];
    const Step& step = steps_[static_cast<std::size_t>(part.at)];
    if (step.axis < 0 || step.resolution > axes_[static_cast<std::size_t>(step.axis)].key_bits) {
      ++next;
      continue;
    }
    const auto a = static_cast<std::size_t>(step.axis);
    const int16_t answer = step.label >= 0 ? step.label : part.answer;
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(next));
    for (uint32_t half = 0; half < 2; ++half) {
      TablePart child{step.child[half], answer, part.prefix, part.known};
      child.prefix[a] = part.prefix[a] << 1 | half;
      ++child.known[a];
      parts.push_back(std::move(child));
    }
  }
  return parts;
}

// One key bit at a time, to the axis that most lowers the work left after
// the lookup: the steps still taken node by node, each weighed by the
// training points through its node (a tree without counts: by its cell's
// share of the cube). Returns the steps per point still left to take.
double Classifier::choose_key_bits(const Tree& tree, uint32_t most_bits) {
  const bool counted = tree.counts.size() == tree.nodes.size() * tree.slots() && tree.slots() > 0;
  // A counted node weighs its points; the sum of them over the cuts is an
  // integer, exact in a double.
  std::vector<double> share;  // of the cube, for a tree without counts
  double steps = 0.0;
  if (counted) {
    int64_t points = 0;
    for (std::size_t n = 0; n < steps_.size(); ++n) {
      if (steps_[n].axis >= 0) points += tree.counts_of(n)[0];
    }
    steps = static_cast<double>(points);
  } else {
    // Pre-order: a parent comes before its children.
    share.assign(steps_.size(), 0.0);
    share[0] = 1.0;
    for (std::size_t n = 0; n < steps_.size(); ++n) {
      if (steps_[n].axis < 0) continue;
      for (const int32_t child : steps_[n].child) share[static_cast<std::size_t>(child)] = share[n] / 2;
      steps += share[n];
    }
  }
  const auto weight = [&](std::size_t n) { return counted ? static_cast<double>(tree.counts_of(n)[0]) : share[n]; };
  std::vector<int32_t> pending;
  const auto looked_up = [&]() {  // the weight of the steps the table takes
    double total = 0.0;
    pending.assign(1, 0);
    while (!pending.empty()) {
      const Step& step = steps_[static_cast<std::size_t>(pending.back())];
      const double w = weight(static_cast<std::size_t>(pending.back()));
      pending.pop_back();
      if (step.axis < 0 || step.resolution > axes_[static_cast<std::size_t>(step.axis)].key_bits) continue;
      total += w;
      pending.push_back(step.child[0]);
      pending.push_back(step.child[1]);
    }
    return total;
  };
  double best = looked_up();
  for (uint32_t bits = 0; bits < most_bits; ++bits) {
    Axis* chosen = nullptr;
    double chosen_total = best;
    for (Axis& axis : axes_) {
      if (axis.key_bits == axis.finest) continue;
      ++axis.key_bits;
      const double total = looked_up();
      --axis.key_bits;
      if (total > chosen_total) {
        chosen = &axis;
        chosen_total = total;
      }
    }
    if (chosen == nullptr) break;
    ++chosen->key_bits;
    best = chosen_total;
  }
  return weight(0) > 0.0 ? (steps - best) / weight(0) : 0.0;
}

// The descent as far as the key's bits take it: at a node the points whose
// indices begin with prefix[a] (known[a] bits of them, along every axis)
// have arrived, with label answer so far. Where the descent stops, every
// key of those points gets the node.
void Classifier::fill_table(int32_t at, int16_t answer, std::vector<uint32_t>& prefix, std::vector<uint32_t>& known) {
  const Step& step = steps_[static_cast<std::size_t>(at)];
  if (step.label >= 0) answer = step.label;
  if (step.axis >= 0 && step.resolution <= axes_[static_cast<std::size_t>(step.axis)].key_bits) {
    const auto a = static_cast<std::size_t>(step.axis);
    ++known[a];
    for (uint32_t half = 0; half < 2; ++half) {
      prefix[a] = prefix[a] << 1 | half;
      fill_table(step.child[half], answer, prefix, known);
      prefix[a] >>= 1;
    }
    --known[a];
    return;
  }
  // The keys whose fields begin with the prefixes: the bits below them run
  // through every value, axis after axis.
  std::size_t base = 0;
  uint32_t free_bits = 0;
  for (std::size_t a = 0; a < axes_.size(); ++a) {
    const Axis& axis = axes_[a];
    base |= static_cast<std::size_t>(prefix[a]) << (axis.key_bits - known[a]) << axis.key_shift;
    free_bits += axis.key_bits - known[a];
  }
  const Entry entry{at, answer, static_cast<int16_t>(step.axis < 0)};
  for (std::size_t free = 0; free < (std::size_t{1} << free_bits); ++free) {
    std::size_t key = base;
    std::size_t rest = free;
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      const uint32_t bits = axes_[a].key_bits - known[a];
      key |= (rest & ((std::size_t{1} << bits) - 1)) << axes_[a].key_shift;
      rest >>= bits;
    }
    table_[key] = entry;
  }
}

void Classifier::classify(const PointSet& points, int16_t* labels, int32_t* leaves, const Hooks* hooks) const {
  std::vector<uint32_t> index(axes_.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (hooks != nullptr && i % kPointsPerInterruptCheck == 0 && i > 0) hooks->check_interrupt();
    const double* coord = points.coord(i);
    uint32_t key = 0;
    for (std::size_t a = 0; a < axes_.size(); ++a) {
      const Axis& axis = axes_[a];
      index[a] = index_at(clamped(coord[axis.dim]), axis.finest);
      key |= (index[a] >> (axis.finest - axis.key_bits)) << axis.key_shift;
    }
    const Entry entry = table_[key];
    int32_t at = entry.node;
    int16_t answer = entry.label;
    if (entry.leaf == 0) {
      while (true) {
        const Step& step = steps_[static_cast<std::size_t>(at)];
        at = step.child[(index[static_cast<std::size_t>(step.axis)] >> step.shift) & 1u];
        const Step& next = steps_[static_cast<std::size_t>(at)];
        if (next.label >= 0) answer = next.label;
        if (next.axis < 0) break;
      }
    }
    labels[i] = answer;
    if (leaves != nullptr) leaves[i] = at;
  }
}

void classify_points(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves, const Hooks* hooks) {
  Classifier(tree, points.dim, points.size()).classify(points, labels, leaves, hooks);
}

int32_t depth(const Tree& tree, const ShareOut* share) {
  const std::vector<TopSubtree> subtrees = top_subtrees(tree, 0, parts_wanted(tree, share), false, [](auto&, auto&) {});
  std::vector<int32_t> deepest(subtrees.size(), 0);
  run_parts(share, subtrees.size(), [&](int32_t t) {
    const TopSubtree& subtree = subtrees[static_cast<std::size_t>(t)];
    std::vector<std::pair<int32_t, int32_t>> pending{{subtree.root, subtree.depth}};  // node, its depth
    int32_t most = 0;
    while (!pending.empty()) {
      const auto [index, level] = pending.back();
      pending.pop_back();
      const TreeNode& node = tree.nodes[static_cast<std::size_t>(index)];
      if (node.cut_dir < 0) {
        most = std::max(most, level);
      } else {
        pending.push_back({node.lower, level + 1});
        pending.push_back({node.upper, level + 1});
      }
    }
    deepest[static_cast<std::size_t>(t)] = most;
  });
  return *std::max_element(deepest.begin(), deepest.end());
}

TreeStatistics compute_stats(const Tree& tree, const Settings& settings, const ShareOut* share) {
  if (settings.PENALTY < 1 || settings.PENALTY > 4) fail("PENALTY invalid in compute_stats");
  const auto classes = static_cast<std::size_t>(settings.NB_C) + 1;
  TreeStatistics stats;
  stats.errors.assign(classes, 0.0);
  stats.penalties.assign(classes, 0.0);
  const std::size_t slots = tree.slots();
  const bool penalized = settings.PENALTY != 1;
  const auto penalty_of = [&](std::size_t index, std::size_t s) {
    const auto c = static_cast<std::size_t>(tree.class_of[s]);
    return unweighted_penalty(settings.PENALTY, tree.counts_of(index)[s], static_cast<double>(settings.NB_TRAIN[c]),
                              tree.nodes[index].volume, settings.rademacher_table);
  };

  // Depth first, the whole upper subtree of a cut before its lower one: the
  // order in which the sums are formed. On a team the subtrees below the
  // first cuts list their leaves in that order and work out their penalty
  // terms apart; the sums are then formed leaf after leaf as on one thread.
  // The terms kept take a double per leaf and slot.
  constexpr std::size_t kMostKeptTerms = std::size_t{1} << 24;
  const std::size_t wanted = penalized && tree.nodes.size() / 2 * slots <= kMostKeptTerms ? parts_wanted(tree, share) : 1;
  const std::vector<TopSubtree> subtrees = top_subtrees(tree, 0, wanted, true, [](auto&, auto&) {});
  struct Leaves {
    std::vector<int32_t> order;
    std::vector<double> terms;  // slots per leaf, in order
  };
  std::vector<Leaves> leaves(subtrees.size());
  const bool kept = subtrees.size() > 1;
  run_parts(share, subtrees.size(), [&](int32_t t) {
    Leaves& part = leaves[static_cast<std::size_t>(t)];
    std::vector<int32_t> pending{subtrees[static_cast<std::size_t>(t)].root};
    while (!pending.empty()) {
      const auto index = static_cast<std::size_t>(pending.back());
      pending.pop_back();
      const TreeNode& node = tree.nodes[index];
      if (node.cut_dir >= 0) {
        pending.push_back(node.lower);
        pending.push_back(node.upper);
        continue;
      }
      part.order.push_back(static_cast<int32_t>(index));
      if (!kept) continue;
      for (std::size_t s = 0; s < slots; ++s) part.terms.push_back(penalty_of(index, s));
    }
  });

  double first_leaf_volume = -1.0;
  for (const Leaves& part : leaves) {
    const double* term = part.terms.data();
    for (const int32_t leaf : part.order) {
      const auto index = static_cast<std::size_t>(leaf);
      const TreeNode& node = tree.nodes[index];
      const double* weight = tree.weights_of(index);
      const int16_t label = node.label;
      if (settings.MODE != 3) {
        stats.errors[0] += label == -1 ? weight[0] : weight[0] - settings.slots.of_class(weight, label);
      }
      for (std::size_t s = 1; s < slots; ++s) {
        const auto c = static_cast<std::size_t>(tree.class_of[s]);
        if (static_cast<int32_t>(c) != label) stats.errors[c] += weight[s];
      }
      stats.penalties[0] += settings.cst_pen;
      if (penalized) {
        for (std::size_t s = 0; s < slots; ++s) {
          const auto c = static_cast<std::size_t>(tree.class_of[s]);
          stats.penalties[c] += kept ? term[s] : penalty_of(index, s);
        }
        if (kept) term += slots;
      }
      if (settings.MODE == 3 && label == 1) stats.volume_total += node.volume;
      if (first_leaf_volume < 0.0) first_leaf_volume = node.volume;
    }
  }
  // A class without training points adds zero weight to its errors, and to
  // its penalties a term of 0/0 at every leaf, which the first makes NaN.
  if (penalized) {
    for (std::size_t c = 1; c < classes; ++c) {
      if (settings.slots.slot_of[c] != 0) continue;
      stats.penalties[c] += unweighted_penalty(settings.PENALTY, 0, 0.0, first_leaf_volume, settings.rademacher_table);
    }
  }
  return stats;
}
