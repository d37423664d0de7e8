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
// that sum, and so change nothing. A cell's bin goes back as soon as the
// last parent that needs it has been decided.
//
// On several threads a level's parents are split into key ranges, one task
// each: every merge of a parent is found by that parent's task (each field
// stream starts at the range's first parent), so a parent meets its merges
// in the same order whatever the split. What tasks share are the cells of
// the level being merged: their hold counts and parents left are atomic
// then, and a bin goes back to the lane of the thread that lets it go.
//
// The next level's listing depends on where its parents are first met,
// which the keys and the listing of the level being merged tell without
// any decision. On a team it is found first, range by range, which also
// gives each range its parents' places in the next level; then one worker
// makes the next level's shape (listing.h) while the others decide.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cells/packed_key.h"
#include "engine/cells/rank_tree.h"
#include "engine/failure.h"
#include "engine/point_set.h"
#include "engine/learn/field_stream.h"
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
  // A field takes at least two bits, so a key of W words has at most 32 W
  // fields: per-cell field counts and field indices fit a byte.
  static_assert(32 * W <= 255, "field counts are kept in bytes");

  PackedBottomUp(const PackedKeys<W>& keys, const LearningContext& learning)
      : keys_(keys), learning_(learning), pool_(learning.pool) {}

  Bin* run(const PointSet& points, const std::vector<uint16_t>& max_cuts, const PointWeights& weights,
           LearningCounters* counters) {
    MergeStep step(learning_, max_cuts);
    step_ = &step;
    seconds_ = counters != nullptr ? &counters->seconds : nullptr;
    const auto start = std::chrono::steady_clock::now();
    Level finest =
        build_finest_packed_level(learning_, keys_, points, max_cuts, weights, seconds_ ? &seconds_->inserting : nullptr);
    if (seconds_ != nullptr) seconds_->finest += seconds_since(start);
    return climb_levels(learning_, *this, std::move(finest), step, counters);
  }

  // For climb_levels:
  int64_t merge_steps = 0;
  int32_t size(const Level& level) const { return static_cast<int32_t>(level.size()); }
  std::size_t bytes(const Level& level) const { return level.bytes(); }
  Bin* root(const Level& level) const {
    if (level.size() != 1) fail_internal("Uh-Oh\n");
    return level.bins[0];
  }
  void release(Level& level) {
    for (Bin*& bin : level.bins) {
      if (bin != nullptr) pool_.release(bin);
      bin = nullptr;
    }
    // On several threads the level's arrays serve again: giving memory
    // back and taking it anew costs every thread a pause.
    if (learning_.team.size() > 1) std::swap(spare_, level);
  }

  Level merge(Level& current) {
    return learning_.team.size() == 1 ? merge_alone(current) : merge_on_team(current);
  }

 private:
  // On one thread the parents are decided, and where each is first met
  // noted on the way, before the next level's listing is made.
  Level merge_alone(Level& current) {
    const auto start = std::chrono::steady_clock::now();
    Part part;
    // One range lets each cell's bin go as soon as its last parent is
    // decided, which keeps the fewest bins live.
    merge_range<false>(current, nullptr, nullptr, part, pool_.lane(0), learning_.hooks, true);
    merge_steps += part.merge_steps;
    Level next = std::move(part.cells);
    std::vector<uint32_t> first_place = std::move(part.first_place);
    std::vector<uint8_t> first_field = std::move(part.first_field);
    check_listing_fits(current, next.bytes(), first_place);
    const auto listed = std::chrono::steady_clock::now();
    arrival_of_next(first_place, first_field, current.size());
    std::vector<uint32_t>().swap(first_place);
    std::vector<uint8_t>().swap(first_field);
    insert_arrivals(arrival_, shape_, seconds_ != nullptr ? &seconds_->inserting : nullptr);
    number_places(shape_, learning_.team, next.listing_place);
    // One thread gives its scratch back, as it always did.
    shape_ = RankTree(0);
    std::vector<uint32_t>().swap(arrival_);
    if (seconds_ != nullptr) {
      seconds_->merging += std::chrono::duration<double>(listed - start).count();
      seconds_->listing += seconds_since(listed);
    }
    return next;
  }

  // Where the parents are first met depends on the keys and the listing
  // of the level being merged alone, not on any decision: so on a team it
  // is found first, and the next level's shape is made on one thread while
  // the others decide the parents, range by range.
  Level merge_on_team(Level& current) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t n = current.size();
    WorkerTeam& team = learning_.team;
    const int32_t tasks = task_count(team, n, static_cast<std::size_t>(learning_.task_cells));
    const std::vector<Key> bounds = split_keys(current, tasks);
    const auto ranges = static_cast<int32_t>(bounds.size()) + 1;
    const auto from = [&](int32_t t) { return t == 0 ? nullptr : &bounds[static_cast<std::size_t>(t) - 1]; };
    const auto to = [&](int32_t t) { return t + 1 == ranges ? nullptr : &bounds[static_cast<std::size_t>(t)]; };
    if (parts_.size() < static_cast<std::size_t>(ranges)) parts_.resize(static_cast<std::size_t>(ranges));
    std::vector<Part>& parts = parts_;
    team.run(ranges, [&](int32_t t, int32_t) {
      Part& part = parts[static_cast<std::size_t>(t)];
      part.clear();
      first_meetings(current, from(t), to(t), part.first_place, part.first_field);
    });
    std::vector<std::size_t> offset(static_cast<std::size_t>(ranges) + 1, 0);
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      offset[t + 1] = offset[t] + parts[t].first_place.size();
    }
    const std::size_t total = offset.back();
    std::vector<uint32_t>& first_place = first_place_;
    std::vector<uint8_t>& first_field = first_field_;
    first_place.resize(total);
    first_field.resize(total);
    team.run(ranges, [&](int32_t t, int32_t) {
      Part& part = parts[static_cast<std::size_t>(t)];
      const auto at = static_cast<std::ptrdiff_t>(offset[static_cast<std::size_t>(t)]);
      std::copy(part.first_place.begin(), part.first_place.end(), first_place.begin() + at);
      std::copy(part.first_field.begin(), part.first_field.end(), first_field.begin() + at);
    });
    // Each range's parents go straight to their places in the next level.
    check_listing_fits(current, total * Level::kCellBytes, first_place);
    const auto listed = std::chrono::steady_clock::now();
    arrival_of_next(first_place, first_field, n);
    double listing = seconds_since(listed);

    const auto merged = std::chrono::steady_clock::now();
    Level next;
    std::swap(next, spare_);
    next.resize(total);
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      parts[t].into = &next;
      parts[t].at = offset[t];
    }
    if (ranges > 1) clear_parents_met(n);
    bound_cascades(kCascadeBound);
    TaskOutput output(learning_.hooks, 1 + ranges);
    team.run(1 + ranges, [&](int32_t task, int32_t worker) {
      if (task == 0) {
        insert_arrivals(arrival_, shape_, seconds_ != nullptr ? &seconds_->inserting : nullptr);
        return;
      }
      const int32_t t = task - 1;
      Part& part = parts[static_cast<std::size_t>(t)];
      BinLane& lane = pool_.lane(static_cast<std::size_t>(worker));
      if (ranges == 1) {
        merge_range<false>(current, nullptr, nullptr, part, lane, output.hooks(task), false);
      } else {
        merge_range<true>(current, from(t), to(t), part, lane, output.hooks(task), false);
      }
    });
    output.print();
    for (std::size_t t = 0; t < static_cast<std::size_t>(ranges); ++t) {
      if (parts[t].at != offset[t + 1]) fail_internal("a range decided other parents than it first met\n");
      merge_steps += parts[t].merge_steps;
    }
    drop_kept_holds();
    bound_cascades(0);
    pool_.note_live();
    const double merging = seconds_since(merged);

    const auto numbered = std::chrono::steady_clock::now();
    number_places(shape_, team, next.listing_place);
    listing += seconds_since(numbered);
    if (seconds_ != nullptr) {
      seconds_->merging += std::chrono::duration<double>(listed - start).count() + merging;
      seconds_->listing += listing;
    }
    return next;
  }

  // The next level's columns and the listing's scratch come on top of the
  // level and must fit: a start per place, and per parent its arrival, its
  // node in the shape (16 bytes) and its listing place.
  void check_listing_fits(const Level& current, std::size_t next_bytes, const std::vector<uint32_t>& first_place) {
    const std::size_t total = first_place.size();
    checkpoint(learning_, next_bytes + first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)) +
                              (current.size() + 1) * sizeof(uint32_t) + total * (2 * sizeof(uint32_t) + 16));
  }

  // Near the top, a cell that goes back can hold most of the bins made
  // below it. A range lets go of so many at most in one go and keeps the
  // rest aside, to be dropped on the team a share at a time.
  static constexpr std::size_t kCascadeBound = std::size_t{1} << 12;

  void bound_cascades(std::size_t most) {
    for (std::size_t l = 0; l < pool_.lanes(); ++l) pool_.lane(l).bound_cascades(most);
  }

  void drop_kept_holds() {
    WorkerTeam& team = learning_.team;
    std::vector<Bin*>& kept = kept_holds_;
    for (;;) {
      kept.clear();
      for (std::size_t l = 0; l < pool_.lanes(); ++l) pool_.lane(l).take_kept(kept);
      if (kept.empty()) return;
      const std::size_t n = kept.size();
      const int32_t tasks = task_count(team, n, kCascadeBound / 2);
      team.run(tasks, [&](int32_t t, int32_t worker) {
        BinLane& lane = pool_.lane(static_cast<std::size_t>(worker));
        for (std::size_t i = task_begin(n, tasks, t); i < task_begin(n, tasks, t + 1); ++i) {
          lane.release_later_shared(kept[i]);
        }
        lane.flush_shared();
      });
    }
  }

  void clear_parents_met(std::size_t n) {
    if (parents_met_size_ < n) {
      parents_met_.reset(new std::atomic<uint8_t>[n]);
      parents_met_size_ = n;
    }
    WorkerTeam& team = learning_.team;
    const int32_t tasks = task_count(team, n, 1 << 16);
    team.run(tasks, [&](int32_t t, int32_t) {
      for (std::size_t r = task_begin(n, tasks, t); r < task_begin(n, tasks, t + 1); ++r) {
        parents_met_[r].store(0, std::memory_order_relaxed);
      }
    });
  }

  // A merge as its parent meets it: the meeting cell, the other half (or
  // kNone) and the field, with the meeting cell's listing place.
  struct Meeting {
    uint32_t place;
    int32_t f;
    uint32_t child;
    uint32_t sibling;
  };

  // The parents of one key range, in key order: appended to cells, or
  // when the level's size is known beforehand, put into it from at on.
  struct Part {
    Level cells;  // the listing aside
    Level* into = nullptr;
    std::size_t at = 0;
    std::vector<uint32_t> first_place;
    std::vector<uint8_t> first_field;
    int64_t merge_steps = 0;

    void clear() {  // capacity kept
      cells.clear();
      into = nullptr;
      first_place.clear();
      first_field.clear();
      merge_steps = 0;
    }
    void add(const Level& batch, std::size_t count) {
      if (into == nullptr) {
        cells.append(batch, count);
      } else {
        into->put(batch, count, at);
        at += count;
      }
    }
  };

  // Keys that split the next level into about tasks ranges of equal work:
  // the parents of a sample of cells, at even steps of their order.
  std::vector<Key> split_keys(const Level& current, int32_t tasks) const {
    std::vector<Key> bounds;
    if (tasks <= 1) return bounds;
    const std::size_t n = current.size();
    const std::size_t samples = std::min<std::size_t>(n, 32 * static_cast<std::size_t>(tasks));
    std::vector<Key> parents;
    for (std::size_t i = 0; i < samples; ++i) {
      const Key& cell = current.keys[i * n / samples];
      for (int32_t f = 0; f < keys_.field_count(); ++f) {
        if (keys_.can_coarsen(cell, f)) parents.push_back(keys_.parent(cell, f));
      }
    }
    std::sort(parents.begin(), parents.end(), [](const Key& a, const Key& b) { return compare(a, b) < 0; });
    for (int32_t t = 1; t < tasks && !parents.empty(); ++t) {
      const Key& bound = parents[parents.size() * static_cast<std::size_t>(t) / static_cast<std::size_t>(tasks)];
      if (bounds.empty() || compare(bounds.back(), bound) < 0) bounds.push_back(bound);
    }
    return bounds;
  }

  // The parents from *from (or the first) up to but not including *to (or
  // past the last), in key order, each with its merges along every field.
  class ParentWalk {
   public:
    ParentWalk(const PackedKeys<W>& keys, const Level& current, const Key* from, const Key* to) : to_(to) {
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
      heads_.resize(fields);
      for (std::size_t f = 0; f < fields; ++f) look(f);
    }

    // The next parent, its merges handed to meet(merge, field) in field
    // order; false past the last.
    template <class Meet>
    bool next(Key& parent, Meet&& meet) {
      Key least = past_all_;
      for (const Key& head : heads_) {
        if (compare(head, least) < 0) least = head;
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
      heads_[f] = !stream.done() && (to_ == nullptr || compare(stream.head().parent, *to_) < 0) ? stream.head().parent
                                                                                                : past_all_;
    }

    const Key* to_;
    std::vector<Stream> streams_;
    std::vector<Key> heads_;
    Key past_all_;
  };

  // Where each parent of the range is first met, in key order: the least
  // listing place of the cells that meet it, and the field they meet it along.
  void first_meetings(const Level& current, const Key* from, const Key* to, std::vector<uint32_t>& first_place,
                      std::vector<uint8_t>& first_field) const {
    ParentWalk walk(keys_, current, from, to);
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
      field = -1;
      if (!walk.next(parent, meet)) break;
      first_place.push_back(place);
      first_field.push_back(static_cast<uint8_t>(field));
    }
  }

  // Decides the parents from *from (or the first) up to but not including
  // *to (or to the last). Shared: other tasks merge the same level at once.
  // Alone on the calling thread, the range checks for an interrupt and the
  // budget as it goes and notes where each parent is first met; on a team
  // the levels are checked between them and the meetings found apart.
  //
  // Parents go a batch at a time: their merges are found first, then the
  // records of their first meetings' halves read, independently, so that
  // the misses on those scattered bins overlap, and then they are decided
  // in key order.
  template <bool Shared>
  void merge_range(Level& current, const Key* from, const Key* to, Part& part, BinLane& lane, const Hooks& hooks,
                   bool alone) {
    const auto fields = static_cast<std::size_t>(keys_.field_count());
    ParentWalk walk(keys_, current, from, to);
    Batch batch(fields);
    Letting letting;
    letting.takes.reserve(2 * kBatchParents);
    letting.done.reserve(2 * fields * kBatchParents);
    uint32_t since_check = 0;
    for (;;) {
      if (alone && since_check >= kParentsPerInterruptCheck) {
        since_check = 0;
        checkpoint(learning_, part.cells.bytes() + part.first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)));
      }
      // The batch's parents in key order, each with its merges.
      std::size_t parents = 0;
      std::size_t met = 0;
      Meeting* const meetings = batch.meetings.data();
      std::size_t first = 0;  // of the least place
      const auto meet = [&](const typename Stream::Merge& merge, int32_t f) {
        meetings[met] = meeting_of(merge, f, current, part.merge_steps);
        if (meetings[met].place < meetings[first].place) first = met;
        ++met;
      };
      while (parents < kBatchParents) {
        batch.begin[parents] = static_cast<uint32_t>(met);
        first = met;
        if (!walk.next(batch.cells.keys[parents], meet)) break;
        batch.first[parents] = static_cast<uint32_t>(first);
        ++parents;
      }
      if (parents == 0) break;
      batch.begin[parents] = static_cast<uint32_t>(met);
      since_check += static_cast<uint32_t>(parents);

      int32_t sum = 0;
      for (std::size_t p = 0; p < parents; ++p) {
        const Meeting& m = meetings[batch.first[p]];
        sum += touch(current.bins[m.child]);
        if (m.sibling != Stream::kNone) sum += touch(current.bins[m.sibling]);
      }
      batch.touched = sum;

      for (std::size_t p = 0; p < parents; ++p) {
        const Meeting* const own = meetings + batch.begin[p];
        const std::size_t count = batch.begin[p + 1] - batch.begin[p];
        Bin* parent = decide(own, count, batch.first[p] - batch.begin[p], current, lane, hooks, letting.takes);
        batch.cells.bins[p] = parent;
        batch.cells.ctr[p] = parent->ctr;
        batch.cells.points[p] = parent->counts()[0];
        batch.cells.leaves[p] = parent->nb_leaves;
        if (alone) {
          batch.first_place[p] = meetings[batch.first[p]].place;
          batch.first_field[p] = static_cast<uint8_t>(meetings[batch.first[p]].f);
        }
        if (!Shared) {
          // The halves of a merge agree off its field: the last parent of
          // one is the last of the other.
          for (std::size_t i = 0; i < count; ++i) {
            if (keys_.coarsens_after(batch.cells.keys[p], own[i].f)) continue;
            letting.done.push_back(own[i].child);
            if (own[i].sibling != Stream::kNone) letting.done.push_back(own[i].sibling);
          }
        } else {
          for (std::size_t i = 0; i < count; ++i) {
            met_in_range(own[i].child, own[i].f, current, from, to, letting);
            if (own[i].sibling != Stream::kNone) met_in_range(own[i].sibling, own[i].f, current, from, to, letting);
          }
        }
      }
      part.add(batch.cells, parents);
      if (alone) {
        append_entries(part.first_place, batch.first_place, parents);
        append_entries(part.first_field, batch.first_field, parents);
      }
      let_go<Shared>(letting, current, lane);
    }
    if (Shared) {
      lane.flush_shared();
    } else {
      lane.flush();
    }
  }

  static constexpr std::size_t kBatchParents = 64;

  // One batch of parents: what merge_range finds of them and decides.
  struct Batch {
    explicit Batch(std::size_t fields) : meetings(fields * kBatchParents) { cells.resize(kBatchParents); }
    std::vector<Meeting> meetings;  // each parent's, in field order
    Level cells;  // the parents, the listing aside
    std::vector<uint32_t> begin = std::vector<uint32_t>(kBatchParents + 1);  // of each parent's meetings
    std::vector<uint32_t> first = std::vector<uint32_t>(kBatchParents);      // its meeting of the least place
    std::vector<uint32_t> first_place = std::vector<uint32_t>(kBatchParents);
    std::vector<uint8_t> first_field = std::vector<uint8_t>(kBatchParents);
    int32_t touched = 0;
  };

  // Reads what decide reads first and last of a bin's record.
  static int32_t touch(const Bin* bin) { return bin->nb_c + bin->counts()[bin->nb_c]; }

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
  // (cost, place), which a pass in any order finds. Only the cut kept is
  // made, so the cells shared with other tasks gain their holds once.
  Bin* decide(const Meeting* meetings, std::size_t count, std::size_t first, const Level& current, BinLane& lane,
              const Hooks& hooks, std::vector<Bin*>& takes) const {
    const double volume = step_->level_volume();
    const double empty_pen = step_->empty_pen();
    Bin* const first_child = current.bins[meetings[first].child];
    Bin* const first_sib = meetings[first].sibling == Stream::kNone ? nullptr : current.bins[meetings[first].sibling];
    Bin* parent;
    if (first_sib != nullptr) {
      parent = lane.make_sum(*first_child, *first_sib, volume);
    } else {
      parent = lane.make(first_child->counts(), first_child->weights(), volume);
    }
    parent->compute_ctr(learning_.settings, hooks);
    hold(parent);

    double best = parent->ctr;
    const int32_t points = parent->counts()[0];
    std::size_t winner = count;
    bool points_differ = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Meeting& m = meetings[i];
      double cost;
      if (m.sibling != Stream::kNone) {
        points_differ |= i != first && current.points[m.sibling] + current.points[m.child] != points;
        cost = current.ctr[m.child] + current.ctr[m.sibling];
      } else {
        points_differ |= i != first && current.points[m.child] != points;
        cost = empty_pen + current.ctr[m.child];
      }
      if (cost < best || (cost == best && winner != count && m.place < meetings[winner].place)) {
        best = cost;
        winner = i;
      }
    }
    if (points_differ) report_points(meetings, count, first, current, points, hooks);
    if (winner == count) return parent;

    // The halves' own records are not read here: their holds are taken a
    // batch at a time (let_go), and what the parent needs of them is in
    // the level's columns.
    const Meeting& m = meetings[winner];
    Bin* child = current.bins[m.child];
    Bin* other;
    if (m.sibling != Stream::kNone) {
      other = current.bins[m.sibling];
      takes.push_back(other);
      parent->nb_leaves = current.leaves[m.child] + current.leaves[m.sibling];
      parent->ctr = current.ctr[m.child] + current.ctr[m.sibling];
    } else {
      other = lane.make(zero_counts_.data(), zero_weights_.data(), volume);
      other->ctr = empty_pen;
      hold(other);
      parent->nb_leaves = current.leaves[m.child] + other->nb_leaves;
      parent->ctr = current.ctr[m.child] + other->ctr;
    }
    takes.push_back(child);
    const bool child_is_odd = keys_.is_odd(current.keys[m.child], m.f);
    parent->cut_dir = keys_.dimension(m.f);
    parent->upper = child_is_odd ? child : other;
    parent->lower = child_is_odd ? other : child;
    return parent;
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
        if (current.points[m->sibling] + current.points[m->child] != points) {
          hooks.print(Channel::standard_output, "Gruh\n");
        }
      } else if (current.points[m->child] != points) {
        hooks.print(Channel::standard_output, "Gruh2\n");
      }
    }
  }

  // Holds to take and cells whose last parent was decided, let go of a
  // batch at a time; every take comes before the drops that follow it, so
  // a cell's last parent lets its bin go only once the holds are on.
  //
  // On several ranges a cell's parents mostly lie in more than one, decided
  // at once by different tasks. Each range counts in the cell's parents it
  // has decided, all at once at the last of them, and the range that
  // completes the count lets the bin go.
  struct Met {
    uint32_t rank;
    uint8_t parents;  // of the cell's, in the range
    uint8_t all;      // of the cell's, in every range
  };
  struct Letting {
    std::vector<Bin*> takes;
    std::vector<uint32_t> done;
    std::vector<Met> met;
    int32_t touched = 0;
  };

  // Notes the parent along f of the cell at rank as decided in [from, to),
  // when it is the last of the cell's parents there: those along later
  // fields come later in key order, those along earlier fields before.
  void met_in_range(uint32_t rank, int32_t f, const Level& current, const Key* from, const Key* to,
                    Letting& letting) const {
    const Key& cell = current.keys[rank];
    const int32_t fields = keys_.field_count();
    // Most meetings are not a cell's last in the range: its next parent
    // along a later field is in it too. Every parent comes before the cell
    // in key order, so a cell below the range's end has all its later
    // parents in the range.
    if ((to == nullptr || compare(cell, *to) < 0) && keys_.coarsens_after(cell, f)) return;
    int32_t next = f + 1;
    while (next < fields && !keys_.can_coarsen(cell, next)) ++next;
    if (next < fields && (to == nullptr || compare(keys_.parent(cell, next), *to) < 0)) return;
    uint8_t all = 1;
    for (int32_t g = next; g < fields; ++g) all += keys_.can_coarsen(cell, g) ? 1 : 0;
    uint8_t parents = 1;
    bool before_range = false;
    for (int32_t g = f - 1; g >= 0; --g) {
      if (!keys_.can_coarsen(cell, g)) continue;
      ++all;
      if (before_range || (from != nullptr && compare(keys_.parent(cell, g), *from) < 0)) {
        before_range = true;
      } else {
        ++parents;
      }
    }
    letting.met.push_back(Met{rank, parents, all});
  }

  template <bool Shared>
  void let_go(Letting& letting, Level& current, BinLane& lane) const {
    // The records are read first, independently, so their misses overlap.
    int32_t sum = 0;
    for (const Bin* bin : letting.takes) sum += bin->Npoint.load(std::memory_order_relaxed);
    letting.touched = sum;
    for (Bin* bin : letting.takes) take<Shared>(bin);
    letting.takes.clear();
    for (uint32_t rank : letting.done) {
      lane.release_later(current.bins[rank]);
      current.bins[rank] = nullptr;
    }
    letting.done.clear();
    for (const Met& m : letting.met) {
      // The range that completes the count sees every other range's reads.
      const auto before = parents_met_[m.rank].fetch_add(m.parents, std::memory_order_acq_rel);
      if (before + m.parents != m.all) continue;
      lane.release_later_shared(current.bins[m.rank]);
      current.bins[m.rank] = nullptr;
    }
    letting.met.clear();
  }

  template <bool Shared>
  static void take(Bin* bin) {
    if (Shared) {
      hold_shared(bin);
    } else {
      hold(bin);
    }
  }

  // The order the next level's parents enter its listing's shape in: the
  // order they are first met, that is by the place of the meeting cell
  // and, at one cell, by field.
  void arrival_of_next(const std::vector<uint32_t>& first_place, const std::vector<uint8_t>& first_field,
                       std::size_t places) {
    const std::size_t n = first_place.size();
    WorkerTeam& team = learning_.team;
    std::vector<uint32_t>& arrival = arrival_;
    arrival.resize(n);
    const int32_t chunks = task_count(team, n, 8 * static_cast<std::size_t>(learning_.task_cells));
    if (chunks == 1) {
      arrival_order(first_place, first_field, 0, places, nullptr, 0, n, arrival.data());
    } else {
      // Parents spread by ranges of places into buckets, then each bucket
      // put in order apart: bucket b takes places from ceil(b places / B).
      const auto buckets = static_cast<std::size_t>(chunks);
      const auto bucket_of = [&](uint32_t place) { return static_cast<std::size_t>(uint64_t{place} * buckets / places); };
      const auto bucket_start = [&](std::size_t b) { return (uint64_t{b} * places + buckets - 1) / buckets; };
      std::vector<std::size_t> start(buckets * buckets);  // [bucket][chunk]
      team.run(chunks, [&](int32_t c, int32_t) {
        std::vector<std::size_t> count(buckets, 0);
        for (std::size_t r = task_begin(n, chunks, c); r < task_begin(n, chunks, c + 1); ++r) {
          ++count[bucket_of(first_place[r])];
        }
        for (std::size_t b = 0; b < buckets; ++b) start[b * buckets + static_cast<std::size_t>(c)] = count[b];
      });
      std::size_t sum = 0;
      for (std::size_t& s : start) {
        const std::size_t count = s;
        s = sum;
        sum += count;
      }
      std::vector<uint32_t>& spread = spread_;  // each bucket's parents in rank order
      spread.resize(n);
      team.run(chunks, [&](int32_t c, int32_t) {
        std::vector<std::size_t> next(buckets);
        for (std::size_t b = 0; b < buckets; ++b) next[b] = start[b * buckets + static_cast<std::size_t>(c)];
        for (std::size_t r = task_begin(n, chunks, c); r < task_begin(n, chunks, c + 1); ++r) {
          spread[next[bucket_of(first_place[r])]++] = static_cast<uint32_t>(r);
        }
      });
      team.run(chunks, [&](int32_t b, int32_t) {
        const auto bucket = static_cast<std::size_t>(b);
        const std::size_t begin = start[bucket * buckets];
        const std::size_t end = bucket + 1 < buckets ? start[(bucket + 1) * buckets] : n;
        const uint64_t lo = bucket_start(bucket);
        arrival_order(first_place, first_field, static_cast<std::size_t>(lo),
                      static_cast<std::size_t>(bucket_start(bucket + 1) - lo), spread.data() + begin, begin, end,
                      arrival.data() + begin);
      });
    }
  }

  // The parents ranks[0 .. end - begin) (all of them, in rank order, when
  // ranks is null), first met at places lo .. lo + places - 1, in the order
  // they are first met: by place, then by field.
  static void arrival_order(const std::vector<uint32_t>& first_place, const std::vector<uint8_t>& first_field,
                            std::size_t lo, std::size_t places, const uint32_t* ranks, std::size_t begin,
                            std::size_t end, uint32_t* arrival) {
    const std::size_t n = end - begin;
    const auto rank = [&](std::size_t i) { return ranks != nullptr ? ranks[i] : static_cast<uint32_t>(begin + i); };
    std::vector<uint32_t> start(places + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++start[first_place[rank(i)] - lo + 1];
    for (std::size_t p = 1; p <= places; ++p) start[p] += start[p - 1];
    for (std::size_t i = 0; i < n; ++i) arrival[start[first_place[rank(i)] - lo]++] = rank(i);
    std::vector<uint32_t>().swap(start);
    for (std::size_t k = 1; k < n; ++k) {
      for (std::size_t j = k; j > 0 && first_place[arrival[j]] == first_place[arrival[j - 1]] &&
                              first_field[arrival[j]] < first_field[arrival[j - 1]];
           --j) {
        std::swap(arrival[j], arrival[j - 1]);
      }
    }
  }

  const PackedKeys<W>& keys_;
  const LearningContext& learning_;
  BinPool& pool_;
  MergeStep* step_ = nullptr;
  LearningCounters::Seconds* seconds_ = nullptr;
  // Kept from level to level on several threads.
  Level spare_;
  std::vector<Part> parts_;
  std::vector<uint32_t> first_place_;
  std::vector<uint8_t> first_field_;
  std::vector<uint32_t> arrival_;
  std::vector<uint32_t> spread_;
  std::vector<Bin*> kept_holds_;
  RankTree shape_{0};  // the next level's
  std::unique_ptr<std::atomic<uint8_t>[]> parents_met_;  // of each cell, on several ranges
  std::size_t parents_met_size_ = 0;
  const std::vector<int32_t> zero_counts_ = std::vector<int32_t>(learning_.settings.slots.size(), 0);
  const std::vector<double> zero_weights_ = std::vector<double>(zero_counts_.size(), 0.0);
};
