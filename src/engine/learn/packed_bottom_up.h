// SPDX-License-Identifier: GPL-3.0-or-later
// The bottom-up programme over packed keys, a level at a time in key order.
//
// Merging cell by cell in listing order, each parent is decided by the
// merges that reach it, met in the listing order of the cell that meets
// them first (the listing-first half of a pair, or the lone half). A merge
// touches only its own parent, so the parents may be decided in any order
// as long as each one meets its merges in that order. Here every parent is
// decided at once, in key order: the field streams bring each parent's
// merges together, they are ordered by the listing place of their meeting
// cell, and the same steps follow. Bins are then read and made in key
// order, which keeps them close in memory.
//
// The second meeting of a pair is not repeated: it would offer the sum the
// first meeting offered (addition commutes) against a cost already at most
// that sum, and so change nothing.
//
// No bin is made while the levels climb: a cell's classes, cost and leaves
// are columns of its level, and what it was made of and cut into is kept
// level by level (kept_choices.h), so that only the tree's own bins are
// made, once the root is known. Reading the halves is then reading two
// columns near where the last parent read them, where bins lay all over
// memory, and no hold is taken or dropped on the way.
//
// On several threads a level's parents are split into key ranges, one task
// each: every merge of a parent is found by that parent's task (each field
// stream starts at the range's first parent), so a parent meets its merges
// in the same order whatever the split. The level being merged is only
// read, and each range writes its own parents.
//
// The next level's listing depends on where its parents are first met,
// which the keys and the listing of the level being merged tell without
// any decision. On a team a level takes two runs and the numbering:
//  - the first meetings, range by range, which also gives each range its
//    parents' places in the next level, each range's parents sorted by
//    bucket of first places on the way;
//  - one run that decides the ranges while the calling thread makes the
//    next level's shape (listing.h), inserting the parents bucket by
//    bucket as each is put in arrival order, which the other workers do
//    ahead of it (it orders the first, and any not yet claimed, itself);
//  - the places numbered in the shape's pre-order (number_places).
// The shape's chain of insertions is the longest task of a large level,
// and all that the next level's chain waits for is the numbering and the
// first meetings: the team is kept awake between them (worker_team.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cells/packed_key.h"
#include "engine/cells/rank_tree.h"
#include "engine/failure.h"
#include "engine/point_set.h"
#include "engine/learn/field_stream.h"
#include "engine/learn/leaf_penalty_memo.h"
#include "engine/learn/listing.h"
#include "engine/learn/merge_step.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/packed_level.h"
#include "engine/learn/worker_team.h"
#include "engine/point_weights.h"

template <int W>
class PackedBottomUp {
 public:
  using Key = PackedKey<W>;
  using Stream = FieldStream<W>;
  using Level = PackedLevel<W>;
  using Subtree = typename Level::Subtree;
  // A field takes at least two bits, so a key of W words has at most 32 W
  // fields: per-cell field counts and field indices fit a byte.
  static_assert(32 * W <= 255, "field counts are kept in bytes");
  // A merge's missing half is kept as the choices' missing half.
  static_assert(Stream::kNone == LevelChoices::kNone, "a missing half is the same rank in both");

  PackedBottomUp(const PackedKeys<W>& keys, const LearningContext& learning)
      : keys_(keys), learning_(learning), pool_(learning.pool) {}

  Bin* run(const PointSet& points, const std::vector<uint16_t>& max_cuts, const PointWeights& weights,
           LearningCounters* counters) {
    MergeStep step(learning_, max_cuts);
    step_ = &step;
    memos_.clear();
    for (int32_t w = 0; w < learning_.team.size(); ++w) memos_.emplace_back(learning_.settings);
    scratch_.resize(static_cast<std::size_t>(learning_.team.size()));
    seconds_ = counters != nullptr ? &counters->seconds : nullptr;
    const auto start = std::chrono::steady_clock::now();
    Level finest =
        build_finest_packed_level(learning_, keys_, points, max_cuts, weights, seconds_ ? &seconds_->inserting : nullptr);
    finest_.volume = finest_volume(max_cuts);
    if (seconds_ != nullptr) seconds_->finest += seconds_since(start);
    return climb_levels(learning_, *this, std::move(finest), step, counters);
  }

  // For climb_levels:
  int64_t merge_steps = 0;
  int32_t size(const Level& level) const { return static_cast<int32_t>(level.size()); }
  std::size_t bytes(const Level& level) const { return level.bytes(); }
  // The tree's bins, made from what the levels kept.
  Bin* root(Level& level) {
    if (level.size() != 1) fail_internal("Uh-Oh\n");
    if (finest_.size == 0) {
      keep_finest(level);
    } else {
      keep_choices(level);
    }
    // What the levels kept for the next one is not needed any more.
    spare_ = Level();
    std::vector<Part>().swap(parts_);
    UnsetVector<uint32_t>().swap(arrival_);
    std::vector<OrderScratch>().swap(scratch_);
    shape_ = RankTree(0);
    std::vector<int32_t> dimension(static_cast<std::size_t>(keys_.field_count()));
    for (int32_t f = 0; f < keys_.field_count(); ++f) dimension[static_cast<std::size_t>(f)] = keys_.dimension(f);
    const auto start = std::chrono::steady_clock::now();
    Bin* tree = make_kept_tree(finest_, above_, dimension, learning_.settings, learning_.hooks, pool_, learning_.team,
                               static_cast<std::size_t>(learning_.task_cells));
    if (seconds_ != nullptr) seconds_->making = seconds_since(start);
    return tree;
  }
  void release(Level& level) {
    if (finest_.size == 0) {
      keep_finest(level);
    } else if (level.choices.size() != 0) {
      keep_choices(level);
    }
    // The level's arrays serve again two levels on: memory given back and
    // taken anew is cleared page by page by the system, which costs one
    // thread as much as a merge's work and every thread of a team a pause.
    std::swap(spare_, level);
  }

  Level merge(Level& current) {
    for (LeafPenaltyMemo& memo : memos_) memo.begin_level(step_->level_volume());
    Level next = learning_.team.size() == 1 ? merge_alone(current) : merge_on_team(current);
    next.choices.volume = step_->level_volume();
    next.choices.empty_pen = step_->empty_pen();
    return next;
  }

 private:
  // What the tree's bins are made from outlives the levels, charged apart.
  void keep_finest(Level& level) {
    cells_so_far_ += level.size();
    finest_.slots = level.slots;
    finest_.size = level.size();
    finest_.counts = std::move(level.counts);
    finest_.weights = std::move(level.weights);
    charge_kept(finest_.counts.capacity() * sizeof(int32_t) + finest_.weights.capacity() * sizeof(double));
  }
  void keep_choices(Level& level) {
    cells_so_far_ += level.size();
    above_.push_back(std::move(level.choices));
    level.choices = LevelChoices();
    charge_kept(above_.back().bytes());
  }
  // Ranks, places and leaf counts are 32-bit: a cell's best subtree has at
  // most two leaves for each cell of the levels below (a cut has at most
  // one empty half), so all the cells of a learning, those kept, the
  // current level's and next of the next level's, stay below 2^30.
  void check_cells(const Level& current, std::size_t next) const {
    const std::size_t cells = cells_so_far_ + current.size();
    if (cells >= kMostCells || next >= kMostCells - cells) {
      fail("learning needs more than 2^30 cells over all its levels; use fewer training points or lower max_cuts");
    }
  }
  static constexpr std::size_t kMostCells = std::size_t{1} << 30;

  void charge_kept(std::size_t bytes) {
    if (learning_.budget != nullptr) kept_charges_.emplace_back(*learning_.budget, bytes);
  }

  // On one thread the parents are decided, and where each is first met
  // noted on the way, before the next level's listing is made. The level
  // before last, the meetings and the shape lend their memory, as on a team.
  Level merge_alone(Level& current) {
    const auto start = std::chrono::steady_clock::now();
    if (parts_.empty()) parts_.resize(1);
    Part& part = parts_[0];
    part.clear();
    std::swap(part.cells, spare_);
    part.cells.clear();  // the level before last: its memory, none of its cells
    part.cells.slots = current.slots;
    // Room for as many parents per cell as the last level had, and a little
    // more: growing a level by doubling copies it and touches twice the memory.
    if (growth_ > 0.0) {
      const auto guess = static_cast<std::size_t>(static_cast<double>(current.size()) * growth_ * 1.05) + 1024;
      part.cells.reserve(guess);
      part.first_place.reserve(guess);
      part.first_field.reserve(guess);
    }
    const TaskCheck check{&learning_.team, 0};  // the calling thread's
    merge_range(current, nullptr, nullptr, part, learning_.hooks, true, check, memos_[0]);
    growth_ = static_cast<double>(part.cells.size()) / static_cast<double>(current.size());
    merge_steps += part.merge_steps;
    Level next = std::move(part.cells);
    part.cells = Level();
    const std::size_t total = part.first_place.size();
    check_listing_fits(next.bytes(), part.first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)),
                       (current.size() + 1) * sizeof(uint32_t), total);
    const auto listed = std::chrono::steady_clock::now();
    arrival_.clear();
    arrival_.resize(total);
    order_by_meeting(
        0, current.size(), total,
        [&](const auto& visit) {
          each_checked(0, total, check, [&](std::size_t r) {
            visit(part.first_place[r], part.first_field[r], static_cast<uint32_t>(r));
          });
        },
        arrival_.data(), scratch_[0], check);
    reset_shape(shape_, total, learning_.team);
    insert_arrivals(arrival_, shape_, seconds_ != nullptr ? &seconds_->inserting : nullptr, check);
    number_places(shape_, learning_.team, next.listing_place);
    if (seconds_ != nullptr) {
      seconds_->merging += std::chrono::duration<double>(listed - start).count();
      seconds_->listing += seconds_since(listed);
    }
    return next;
  }

  // Where the parents are first met depends on the keys and the listing
  // of the level being merged alone, not on any decision: so on a team it
  // is found first, range by range, each range's parents also sorted by
  // bucket of first places. One run then decides the parents range by
  // range while one worker makes the next level's shape: it inserts the
  // parents bucket by bucket, as soon as each bucket is put in arrival
  // order, which the other workers do ahead of it (or it does itself).
  Level merge_on_team(Level& current) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t n = current.size();
    WorkerTeam& team = learning_.team;
    const int32_t tasks = task_count(team, n, static_cast<std::size_t>(learning_.task_cells));
    const std::vector<Key> bounds = split_keys(current, tasks);
    const auto ranges = static_cast<int32_t>(bounds.size()) + 1;
    const auto from = [&](int32_t t) { return t == 0 ? nullptr : &bounds[static_cast<std::size_t>(t) - 1]; };
    const auto to = [&](int32_t t) { return t + 1 == ranges ? nullptr : &bounds[static_cast<std::size_t>(t)]; };
    // The places cut into about as many buckets as the level has tasks, a
    // power of two places each, so that a place's bucket is a shift.
    int32_t shift = 0;
    while (n > 0 && ((n - 1) >> shift) + 1 > static_cast<std::size_t>(tasks)) ++shift;
    const std::size_t buckets = n > 0 ? ((n - 1) >> shift) + 1 : 1;
    if (parts_.size() < static_cast<std::size_t>(ranges)) parts_.resize(static_cast<std::size_t>(ranges));
    std::vector<Part>& parts = parts_;
    team.run(ranges, [&](int32_t t, int32_t worker) {
      const TaskCheck check{&team, worker};
      Part& part = parts[static_cast<std::size_t>(t)];
      part.clear();
      first_meetings(current, from(t), to(t), part.first_place, part.first_field, check);
      sort_by_bucket(part, shift, buckets, check);
    });
    std::vector<std::size_t> offset(static_cast<std::size_t>(ranges) + 1, 0);
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      offset[t + 1] = offset[t] + parts[t].first_place.size();
    }
    const std::size_t total = offset.back();
    check_cells(current, total);
    // Where each bucket's parents begin in the arrival order.
    std::vector<std::size_t> bucket_begin(buckets + 1, 0);
    std::size_t meetings_bytes = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      bucket_begin[b + 1] = bucket_begin[b];
      for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
        bucket_begin[b + 1] += parts[t].bucket_start[b + 1] - parts[t].bucket_start[b];
      }
    }
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      meetings_bytes += parts[t].first_place.capacity() * sizeof(uint32_t) + parts[t].first_field.capacity() +
                        parts[t].by_bucket.capacity() * sizeof(uint32_t);
    }
    // Each range's parents go straight to their places in the next level.
    check_listing_fits(total * Level::cell_bytes(current.slots), meetings_bytes,
                       scratch_.size() * (((std::size_t{1} << shift) + 1) * sizeof(uint32_t)), total);
    const double meeting = seconds_since(start);
    arrival_.clear();
    arrival_.resize(total);

    const auto merged = std::chrono::steady_clock::now();
    Level next;
    std::swap(next, spare_);
    next.clear();  // the level before last: its memory, none of its cells
    next.slots = current.slots;
    next.resize(total);
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      parts[t].into = &next;
      parts[t].at = offset[t];
      parts[t].end = offset[t + 1];
    }
    // A bucket is ordered by the worker that claims it first.
    std::vector<std::atomic<uint8_t>> state(buckets);
    for (std::atomic<uint8_t>& s : state) s.store(kFree, std::memory_order_relaxed);
    const auto order = [&](std::size_t b, int32_t worker, const TaskCheck& check) {
      uint8_t expected = kFree;
      if (!state[b].compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) return false;
      try {
        const std::size_t lo = b << shift;
        order_by_meeting(
            lo, std::min(n, lo + (std::size_t{1} << shift)) - lo, bucket_begin[b + 1] - bucket_begin[b],
            [&](const auto& visit) {
              for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
                const Part& part = parts[t];
                const auto at = static_cast<uint32_t>(offset[t]);
                each_checked(part.bucket_start[b], part.bucket_start[b + 1], check, [&](std::size_t k) {
                  const uint32_t r = part.by_bucket[k];
                  visit(part.first_place[r], part.first_field[r], at + r);
                });
              }
            },
            arrival_.data() + bucket_begin[b], scratch_[static_cast<std::size_t>(worker)], check);
      } catch (...) {
        state[b].store(kFailed, std::memory_order_release);
        throw;
      }
      state[b].store(kOrdered, std::memory_order_release);
      return true;
    };
    reset_shape(shape_, total, team);
    const auto tasks_before_ranges = static_cast<int32_t>(buckets);
    TaskOutput output(learning_.hooks, tasks_before_ranges + ranges);
    team.run(tasks_before_ranges + ranges, [&](int32_t task, int32_t worker) {
      const TaskCheck check{&team, worker};
      if (task == 0) {
        insert_in_buckets(buckets, bucket_begin, state, order, worker, check);
        return;
      }
      if (task < tasks_before_ranges) {
        order(static_cast<std::size_t>(task), worker, check);
        return;
      }
      const int32_t t = task - tasks_before_ranges;
      merge_range(current, from(t), to(t), parts[static_cast<std::size_t>(t)], output.hooks(task), false, check,
                  memos_[static_cast<std::size_t>(worker)]);
    });
    output.print();
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      if (parts[t].at != offset[t + 1]) fail_internal("a range decided other parents than it first met\n");
      merge_steps += parts[t].merge_steps;
    }
    const double merging = seconds_since(merged);

    const auto numbered = std::chrono::steady_clock::now();
    number_places(shape_, team, next.listing_place);
    if (seconds_ != nullptr) {
      seconds_->merging += meeting + merging;
      seconds_->listing += seconds_since(numbered);
    }
    return next;
  }

  // Where a bucket of parents is on its way to arrival order.
  enum BucketState : uint8_t { kFree, kClaimed, kOrdered, kFailed };

  // The next level's shape, emptied before the run, its parents inserted
  // bucket by bucket as each is ordered: claimed and ordered here when no
  // other worker has, waited for when one is ordering it. Every arrival
  // ordered further on is fetched ahead. Nothing once a bucket fails: its
  // failure is the run's.
  template <class Order, class States>
  void insert_in_buckets(std::size_t buckets, const std::vector<std::size_t>& bucket_begin,
                         const States& state, const Order& order, int32_t worker, const TaskCheck& check) {
    double inserting = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      if (!order(b, worker, check)) {
        uint8_t now;
        // Not for long: a bucket is a small share of the level, and the
        // worker ordering it makes its own checks.
        while ((now = state[b].load(std::memory_order_acquire)) == kClaimed) std::this_thread::yield();
        if (now != kOrdered) return;
      }
      std::size_t ready = bucket_begin[b + 1];
      for (std::size_t c = b + 1; c < buckets && state[c].load(std::memory_order_acquire) == kOrdered; ++c) {
        ready = bucket_begin[c + 1];
      }
      const auto inserted = std::chrono::steady_clock::now();
      insert_arrival_range(arrival_.data(), ready, bucket_begin[b], bucket_begin[b + 1], shape_, check);
      inserting += seconds_since(inserted);
    }
    if (seconds_ != nullptr) seconds_->inserting += inserting;
  }

  // The next level's columns and the listing's scratch come on top of the
  // level and must fit: where the parents are first met, the starts of
  // the places being counted, and per parent its field while it is put in
  // order, its arrival, its node in the shape (16 bytes) and its listing
  // place.
  void check_listing_fits(std::size_t next_bytes, std::size_t meetings_bytes, std::size_t starts_bytes,
                          std::size_t total) {
    checkpoint(learning_, next_bytes + meetings_bytes + starts_bytes +
                              total * (sizeof(uint8_t) + 2 * sizeof(uint32_t) + 16));
  }

  // A merge as its parent meets it: the meeting cell, the other half (or
  // kNone) and the field, with the meeting cell's listing place.
  struct Meeting {
    uint32_t place;
    int32_t f;
    uint32_t child;
    uint32_t sibling;
  };

  // The parents of one key range, in key order: added to cells, or when
  // the level's size is known beforehand, put into it from at to end.
  struct Part {
    Level cells;  // the listing aside
    Level* into = nullptr;
    std::size_t at = 0;
    std::size_t end = 0;
    UnsetVector<uint32_t> first_place;
    UnsetVector<uint8_t> first_field;
    // On a team: the parents by bucket of first places, and where each
    // bucket begins among them.
    UnsetVector<uint32_t> by_bucket;
    std::vector<std::size_t> bucket_start;
    int64_t merge_steps = 0;

    void clear() {  // capacity kept
      cells.clear();
      into = nullptr;
      first_place.clear();
      first_field.clear();
      by_bucket.clear();
      bucket_start.clear();
      merge_steps = 0;
    }
  };

  // The part's parents by bucket of their first places (place >> shift),
  // in rank order within each.
  static void sort_by_bucket(Part& part, int32_t shift, std::size_t buckets, const TaskCheck& check) {
    const std::size_t count = part.first_place.size();
    std::vector<std::size_t>& start = part.bucket_start;
    start.assign(buckets + 1, 0);
    each_checked(0, count, check, [&](std::size_t r) { ++start[(part.first_place[r] >> shift) + 1]; });
    for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    part.by_bucket.resize(count);
    each_checked(0, count, check, [&](std::size_t r) {
      part.by_bucket[next[part.first_place[r] >> shift]++] = static_cast<uint32_t>(r);
    });
  }

  // Keys that split the next level into about tasks ranges of equal work:
  // the parents of a sample of cells, at even steps of their order, about
  // 32 parents a task (sorting more costs the calling thread more than the
  // ranges' balance gains).
  std::vector<Key> split_keys(const Level& current, int32_t tasks) const {
    std::vector<Key> bounds;
    if (tasks <= 1) return bounds;
    const std::size_t n = current.size();
    const auto fields = static_cast<std::size_t>(keys_.field_count());
    const std::size_t samples = std::min<std::size_t>(n, (32 * static_cast<std::size_t>(tasks) + fields - 1) / fields);
    std::vector<Key> parents;
    for (std::size_t i = 0; i < samples; ++i) {
      const Key& cell = current.keys[i * n / samples];
      for (int32_t f = 0; f < keys_.field_count(); ++f) {
        if (keys_.can_coarsen(cell, f)) parents.push_back(keys_.parent(cell, f));
      }
    }
    std::sort(parents.begin(), parents.end(), [](const Key& a, const Key& b) { return less(a, b); });
    for (int32_t t = 1; t < tasks && !parents.empty(); ++t) {
      const Key& bound = parents[parents.size() * static_cast<std::size_t>(t) / static_cast<std::size_t>(tasks)];
      if (bounds.empty() || less(bounds.back(), bound)) bounds.push_back(bound);
    }
    return bounds;
  }

  // The parents from *from (or the first) up to but not including *to (or
  // past the last), in key order, each with its merges along every field.
  // Its time goes to work and branches, not to waiting on memory: every
  // cursor reads its columns in increasing order, which the processor
  // fetches ahead by itself, so hints to fetch cells ahead of the cursors
  // only add instructions. Choosing the least head without branches (a
  // running minimum and a mask of the fields that hold it) was slower too:
  // these branches are mostly foreseen, and the chain of selects each
  // parent then waits on is not.
  class ParentWalk {
   public:
    ParentWalk(const PackedKeys<W>& keys, const Level& current, const Key* from, const Key* to) {
      const auto fields = static_cast<std::size_t>(keys.field_count());
      streams_.reserve(fields);
      for (std::size_t f = 0; f < fields; ++f) {
        if (from == nullptr) {
          streams_.emplace_back(current.keys, keys.field(static_cast<int32_t>(f)));
        } else {
          streams_.emplace_back(current.keys, keys.field(static_cast<int32_t>(f)), *from);
        }
      }
      // No parent is all ones, the top bit of its halved code being clear.
      for (int i = 0; i < W; ++i) past_all_.w[i] = ~uint64_t{0};
      bound_ = to != nullptr ? *to : past_all_;
      heads_.resize(fields);
      for (std::size_t f = 0; f < fields; ++f) look(f);
    }

    // The next parent, its merges handed to meet(merge, field) in field
    // order; false past the last.
    template <class Meet>
    bool next(Key& parent, Meet&& meet) {
      Key least = past_all_;
      for (const Key& head : heads_) {
        if (less(head, least)) least = head;
      }
      if (equal(least, past_all_)) return false;
      parent = least;
      for (std::size_t f = 0; f < heads_.size(); ++f) {
        if (!equal(heads_[f], least)) continue;
        Stream& stream = streams_[f];
        meet(stream.head(), static_cast<int32_t>(f));
        stream.advance();
        look(f);
      }
      return true;
    }

   private:
    // Each stream's next parent in the range, or all ones once it has none.
    void look(std::size_t f) {
      const Stream& stream = streams_[f];
      heads_[f] = !stream.done() && less(stream.head().parent, bound_) ? stream.head().parent : past_all_;
    }

    std::vector<Stream> streams_;
    std::vector<Key> heads_;
    Key past_all_;
    Key bound_;  // the range's end, or all ones
  };

  // Where each parent of the range is first met, in key order: the least
  // listing place of the cells that meet it, and the field they meet it along.
  void first_meetings(const Level& current, const Key* from, const Key* to, UnsetVector<uint32_t>& first_place,
                      UnsetVector<uint8_t>& first_field, const TaskCheck& check) const {
    ParentWalk walk(keys_, current, from, to);
    uint32_t since_check = 0;
    int64_t steps = 0;
    Key parent;
    uint32_t place = 0;
    int32_t field = 0;
    const auto meet = [&](const typename Stream::Merge& merge, int32_t f) {
      const Meeting m = meeting_of(merge, f, current, steps);
      if (field < 0 || m.place < place) {
        place = m.place;
        field = f;
      }
    };
    for (;;) {
      if (++since_check == kParentsPerInterruptCheck) {
        since_check = 0;
        check();
      }
      field = -1;
      if (!walk.next(parent, meet)) break;
      first_place.push_back(place);
      first_field.push_back(static_cast<uint8_t>(field));
    }
  }

  // Decides the parents from *from (or the first) up to but not including
  // *to (or to the last), each as soon as its merges are found. Alone on
  // the calling thread, the range checks for an interrupt and the budget
  // as it goes and notes where each parent is first met; on a team the
  // levels' budget is checked between them, the range makes the task's
  // check as it goes, and the meetings are found apart.
  void merge_range(const Level& current, const Key* from, const Key* to, Part& part, const Hooks& hooks,
                   bool alone, const TaskCheck& check, LeafPenaltyMemo& memo) const {
    ParentWalk walk(keys_, current, from, to);
    std::vector<Meeting> meetings(static_cast<std::size_t>(keys_.field_count()));
    Level& out = part.into != nullptr ? *part.into : part.cells;
    std::size_t at = part.into != nullptr ? part.at : out.size();
    std::size_t met = 0;
    std::size_t first = 0;  // of the least place
    // Counted here, not in part: the writes beside it would keep it in memory.
    int64_t steps = 0;
    const auto meet = [&](const typename Stream::Merge& merge, int32_t f) {
      meetings[met] = meeting_of(merge, f, current, steps);
      if (meetings[met].place < meetings[first].place) first = met;
      ++met;
    };
    uint32_t since_check = 0;
    Key parent;
    for (;;) {
      if (++since_check == kParentsPerInterruptCheck) {
        since_check = 0;
        if (alone) {
          checkpoint(learning_, out.bytes() + part.first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)));
        } else {
          check();
        }
      }
      met = 0;
      first = 0;
      if (!walk.next(parent, meet)) break;
      if (part.into == nullptr) {
        if (at == out.size()) {
          check_cells(current, at + 1);
          // The room made beforehand, then twice as many, as a vector grows.
          // The choices are kept to the end, so the room they were given
          // says how far to grow, not that of the level lent.
          const std::size_t room = out.choices.cut.capacity();
          out.resize(at < room ? room : at + std::max<std::size_t>(at, 1024));
        }
      } else if (at == part.end) {
        fail_internal("a range met more parents than it first met\n");
      }
      out.keys[at] = parent;
      decide(meetings.data(), met, first, current, out, at, hooks, memo);
      if (alone) {
        part.first_place.push_back(meetings[first].place);
        part.first_field.push_back(static_cast<uint8_t>(meetings[first].f));
      }
      ++at;
    }
    part.merge_steps += steps;
    if (part.into == nullptr) {
      out.resize(at);
    } else {
      part.at = at;
    }
  }

  Meeting meeting_of(const typename Stream::Merge& merge, int32_t f, const Level& current, int64_t& steps) const {
    if (merge.odd == Stream::kNone) {
      ++steps;
      return Meeting{current.listing_place[merge.even], f, merge.even, Stream::kNone};
    }
    if (merge.even == Stream::kNone) {
      ++steps;
      return Meeting{current.listing_place[merge.odd], f, merge.odd, Stream::kNone};
    }
    steps += 2;
    const uint32_t even_place = current.listing_place[merge.even];
    const uint32_t odd_place = current.listing_place[merge.odd];
    return even_place < odd_place ? Meeting{even_place, f, merge.even, merge.odd}
                                  : Meeting{odd_place, f, merge.odd, merge.even};
  }

  // The parent's merges, offered in turn by the place of their meeting
  // cell, as MergeStep::offer takes them: made from the first, it keeps the
  // cheaper of what it has and each cut, an equal cost or a NaN keeping
  // what it has. So the cut kept is, of those strictly cheaper than the
  // parent as a leaf, the cheapest, and of those the first met: the least
  // (cost, place), which a pass in any order finds. The parent is written
  // to out at p, its classes, label and leaf cost as its bin's would be.
  void decide(const Meeting* meetings, std::size_t count, std::size_t first, const Level& current, Level& out,
              std::size_t p, const Hooks& hooks, LeafPenaltyMemo& memo) const {
    const Settings& settings = learning_.settings;
    const double volume = step_->level_volume();
    const double empty_pen = step_->empty_pen();
    const Meeting& made = meetings[first];
    const std::size_t slots = out.slots;
    int32_t* const counts = out.counts.data() + p * slots;
    double* const weights = out.weights.data() + p * slots;
    const bool alone = made.sibling == Stream::kNone;
    sum_class_slots(counts, weights, current.counts_of(made.child), current.weights_of(made.child),
                    alone ? nullptr : current.counts_of(made.sibling), alone ? nullptr : current.weights_of(made.sibling),
                    static_cast<int32_t>(slots) - 1);
    // leaf_cost, its penalty terms remembered.
    const int16_t label = new_leaf_label(weights, volume, settings);
    const double leaf = memo.with_penalty(settings.cst_pen + leaf_loss(settings, weights, label, volume), counts);

    double best = leaf;
    // The winner's place: an equal cost wins by a lesser one, and none
    // is less than 0, so no cut costing as much as the leaf wins.
    uint32_t best_place = 0;
    const int32_t points = counts[0];
    std::size_t winner = count;
    bool points_differ = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Meeting& m = meetings[i];
      double cost;
      if (m.sibling != Stream::kNone) {
        const Subtree& a = current.subtree[m.child];
        const Subtree& b = current.subtree[m.sibling];
        points_differ |= i != first && b.points + a.points != points;
        cost = a.ctr + b.ctr;
      } else {
        const Subtree& a = current.subtree[m.child];
        points_differ |= i != first && a.points != points;
        cost = empty_pen + a.ctr;
      }
      if (cost < best || (cost == best && m.place < best_place)) {
        best = cost;
        best_place = m.place;
        winner = i;
      }
    }
    if (points_differ) report_points(meetings, count, first, current, points, hooks);

    Subtree& parent = out.subtree[p];
    parent.points = points;
    LevelChoices& choices = out.choices;
    choices.made_of[p] = made.child;
    choices.made_with[p] = made.sibling;
    if (winner == count) {
      parent.ctr = leaf;
      parent.leaves = 1;
      choices.cut[p] = LevelChoices::kLeaf;
      choices.cut_child[p] = LevelChoices::kNone;
      choices.cut_other[p] = LevelChoices::kNone;
      return;
    }
    // An empty half is a leaf costing the level's empty_pen.
    const Meeting& m = meetings[winner];
    if (m.sibling != Stream::kNone) {
      const Subtree& a = current.subtree[m.child];
      const Subtree& b = current.subtree[m.sibling];
      parent.leaves = a.leaves + b.leaves;
      parent.ctr = a.ctr + b.ctr;
    } else {
      const Subtree& a = current.subtree[m.child];
      parent.leaves = a.leaves + 1;
      parent.ctr = a.ctr + empty_pen;
    }
    const bool child_is_odd = keys_.is_odd(current.keys[m.child], m.f);
    choices.cut[p] = static_cast<uint16_t>((m.f << 1) | (child_is_odd ? 1 : 0));
    choices.cut_child[p] = m.child;
    choices.cut_other[p] = m.sibling;
  }

  // A merge after the first whose halves' points are not the parent's, in
  // the order the merges are met.
  static void report_points(const Meeting* meetings, std::size_t count, std::size_t first, const Level& current,
                            int32_t points, const Hooks& hooks) {
    std::vector<const Meeting*> order;
    for (std::size_t i = 0; i < count; ++i) {
      if (i != first) order.push_back(meetings + i);
    }
    std::sort(order.begin(), order.end(), [](const Meeting* a, const Meeting* b) { return a->place < b->place; });
    for (const Meeting* m : order) {
      if (m->sibling != Stream::kNone) {
        if (current.subtree[m->sibling].points + current.subtree[m->child].points != points) {
          hooks.print(Channel::standard_output, "Gruh\n");
        }
      } else if (current.subtree[m->child].points != points) {
        hooks.print(Channel::standard_output, "Gruh2\n");
      }
    }
  }

  // What putting parents in arrival order needs apart, for each worker.
  struct OrderScratch {
    UnsetVector<uint32_t> start;  // of each place
    UnsetVector<uint8_t> field;   // of each parent put in order
  };

  // The order the next level's parents enter its listing's shape in: the
  // order they are first met, that is by the place of the meeting cell
  // and, at one cell, by field. each(visit) calls visit(place, field,
  // rank) for count parents in rank order, first met at places lo .. lo +
  // places - 1; they are written to arrival in that order, counted by place
  // and then those of one place (at most one per field) put in field order.
  // check is made between blocks of places.
  template <class Each>
  static void order_by_meeting(std::size_t lo, std::size_t places, std::size_t count, const Each& each,
                               uint32_t* arrival, OrderScratch& scratch, const TaskCheck& check) {
    UnsetVector<uint32_t>& start = scratch.start;
    UnsetVector<uint8_t>& field = scratch.field;
    start.clear();
    start.resize(places + 1);  // every entry cleared below
    each_checked(0, places + 1, check, [&](std::size_t p) { start[p] = 0; });
    each([&](uint32_t place, uint8_t, uint32_t) { ++start[place - lo + 1]; });
    for (std::size_t p = 1; p <= places; ++p) start[p] += start[p - 1];
    field.clear();
    field.resize(count);  // every entry written below
    each([&](uint32_t place, uint8_t f, uint32_t rank) {
      const uint32_t at = start[place - lo]++;
      arrival[at] = rank;
      field[at] = f;
    });
    // start[p] is now where place p's parents end.
    each_checked(0, places, check, [&](std::size_t p) {
      const std::size_t begin = p == 0 ? 0 : start[p - 1];
      for (std::size_t k = begin + 1; k < start[p]; ++k) {
        for (std::size_t j = k; j > begin && field[j] < field[j - 1]; --j) {
          std::swap(arrival[j], arrival[j - 1]);
          std::swap(field[j], field[j - 1]);
        }
      }
    });
  }

  const PackedKeys<W>& keys_;
  const LearningContext& learning_;
  BinPool& pool_;
  MergeStep* step_ = nullptr;
  std::vector<LeafPenaltyMemo> memos_;  // one per worker
  LearningCounters::Seconds* seconds_ = nullptr;
  // Kept from level to level, their memory written over by the next.
  Level spare_;
  std::vector<Part> parts_;
  UnsetVector<uint32_t> arrival_;
  std::vector<OrderScratch> scratch_;  // one per worker
  RankTree shape_{0};  // the next level's
  // What the tree's bins are made from: the finest level's classes and the
  // choices of each level above, with their charges.
  FinestSums finest_;
  std::vector<LevelChoices> above_;
  std::vector<BudgetCharge> kept_charges_;
  std::size_t cells_so_far_ = 0;  // of the levels kept
  double growth_ = 0.0;           // parents per cell of the last level merged on one thread
};
