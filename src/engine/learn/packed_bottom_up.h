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
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cells/packed_key.h"
#include "engine/cells/rank_tree.h"
#include "engine/failure.h"
#include "engine/point_set.h"
#include "engine/learn/field_stream.h"
#include "engine/learn/merge_step.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/packed_level.h"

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
      : keys_(keys), learning_(learning), pool_(learning.pool), meetings_(static_cast<std::size_t>(keys.field_count())) {}

  Bin* run(const PointSet& points, const std::vector<uint16_t>& max_cuts, const std::vector<double>& weights,
           LearningCounters* counters) {
    MergeStep step(learning_, max_cuts);
    step_ = &step;
    return climb_levels(learning_, *this, build_finest_packed_level(learning_, keys_, points, max_cuts, weights), step,
                        counters);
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
  }

  Level merge(Level& current) {
    const int32_t fields = keys_.field_count();
    std::vector<uint8_t> parents_left(current.size(), 0);  // parents each cell's bin still serves
    for (std::size_t r = 0; r < current.size(); ++r) {
      for (int32_t f = 0; f < fields; ++f) parents_left[r] += keys_.can_coarsen(current.keys[r], f) ? 1 : 0;
    }
    std::vector<Stream> streams;
    streams.reserve(static_cast<std::size_t>(fields));
    for (int32_t f = 0; f < fields; ++f) streams.emplace_back(current.keys, keys_.field(f));

    Level next;
    std::vector<uint32_t> first_place;  // of each parent: where it is first met
    std::vector<uint8_t> first_field;
    uint32_t since_check = 0;
    for (;;) {
      if (++since_check == kParentsPerInterruptCheck) {
        since_check = 0;
        checkpoint(learning_, next.bytes() + first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)));
      }
      const Key* least = nullptr;
      for (const Stream& stream : streams) {
        if (!stream.done() && (least == nullptr || compare(stream.head().parent, *least) < 0)) {
          least = &stream.head().parent;
        }
      }
      if (least == nullptr) break;
      const Key parent_key = *least;

      std::size_t count = 0;
      for (int32_t f = 0; f < fields; ++f) {
        Stream& stream = streams[static_cast<std::size_t>(f)];
        if (stream.done() || !equal(stream.head().parent, parent_key)) continue;
        meetings_[count++] = meeting_of(stream.head(), f, current);
        stream.advance();
      }
      // Distinct merges of one parent have distinct meeting cells.
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0 && meetings_[j].place < meetings_[j - 1].place; --j) {
          std::swap(meetings_[j], meetings_[j - 1]);
        }
      }

      Bin* parent = nullptr;
      for (std::size_t i = 0; i < count; ++i) decide(meetings_[i], current, parent);
      next.keys.push_back(parent_key);
      next.bins.push_back(parent);
      first_place.push_back(meetings_[0].place);
      first_field.push_back(static_cast<uint8_t>(meetings_[0].f));
      for (std::size_t i = 0; i < count; ++i) {
        done_with(meetings_[i].child, current, parents_left);
        if (meetings_[i].sibling != Stream::kNone) done_with(meetings_[i].sibling, current, parents_left);
      }
    }
    // The listing's scratch comes on top of the level and must fit as well:
    // a start per place, and per parent its arrival, its node in the shape
    // (16 bytes) and its listing place.
    checkpoint(learning_, next.bytes() + first_place.capacity() * (sizeof(uint32_t) + sizeof(uint8_t)) +
                              (current.size() + 1) * sizeof(uint32_t) + next.size() * (2 * sizeof(uint32_t) + 16));
    next.listing_place = listing_of_next(learning_, first_place, first_field, current.size());
    return next;
  }

 private:
  // A merge as its parent meets it: the meeting cell, the other half (or
  // kNone) and the field, with the meeting cell's listing place.
  struct Meeting {
    uint32_t place;
    int32_t f;
    uint32_t child;
    uint32_t sibling;
  };

  Meeting meeting_of(const typename Stream::Merge& merge, int32_t f, const Level& current) {
    if (merge.odd == Stream::kNone) {
      ++merge_steps;
      return Meeting{current.listing_place[merge.even], f, merge.even, Stream::kNone};
    }
    if (merge.even == Stream::kNone) {
      ++merge_steps;
      return Meeting{current.listing_place[merge.odd], f, merge.odd, Stream::kNone};
    }
    merge_steps += 2;
    const uint32_t even_place = current.listing_place[merge.even];
    const uint32_t odd_place = current.listing_place[merge.odd];
    return even_place < odd_place ? Meeting{even_place, f, merge.even, merge.odd}
                                  : Meeting{odd_place, f, merge.odd, merge.even};
  }

  void decide(const Meeting& meeting, const Level& current, Bin*& parent) {
    step_->offer(current.bins[meeting.child],
                 meeting.sibling == Stream::kNone ? nullptr : current.bins[meeting.sibling], keys_.dimension(meeting.f),
                 keys_.is_odd(current.keys[meeting.child], meeting.f), parent);
  }

  void done_with(uint32_t rank, Level& current, std::vector<uint8_t>& parents_left) {
    if (--parents_left[rank] == 0) {
      pool_.release(current.bins[rank]);
      current.bins[rank] = nullptr;
    }
  }

  // The next level's listing: the shape its parents make when inserted in
  // the order they are first met, that is by the place of the meeting cell
  // and, at one cell, by field.
  static std::vector<uint32_t> listing_of_next(const LearningContext& learning, const std::vector<uint32_t>& first_place,
                                               const std::vector<uint8_t>& first_field, std::size_t places) {
    const std::size_t n = first_place.size();
    std::vector<uint32_t> start(places + 1, 0);
    for (uint32_t place : first_place) ++start[place + 1];
    for (std::size_t p = 1; p <= places; ++p) start[p] += start[p - 1];
    std::vector<uint32_t> arrival(n);
    for (std::size_t r = 0; r < n; ++r) {
      if ((r + 1) % kPointsPerInterruptCheck == 0) checkpoint(learning);
      arrival[start[first_place[r]]++] = static_cast<uint32_t>(r);
    }
    std::vector<uint32_t>().swap(start);
    for (std::size_t k = 1; k < n; ++k) {
      if (k % kPointsPerInterruptCheck == 0) checkpoint(learning);
      for (std::size_t j = k; j > 0 && first_place[arrival[j]] == first_place[arrival[j - 1]] &&
                              first_field[arrival[j]] < first_field[arrival[j - 1]];
           --j) {
        std::swap(arrival[j], arrival[j - 1]);
      }
    }
    RankTree shape(n);
    for (std::size_t k = 0; k < n; ++k) {
      if ((k + 1) % kPointsPerInterruptCheck == 0) checkpoint(learning);
      shape.insert(arrival[k]);
    }
    return shape.listing_positions();
  }

  const PackedKeys<W>& keys_;
  const LearningContext& learning_;
  BinPool& pool_;
  MergeStep* step_ = nullptr;
  std::vector<Meeting> meetings_;  // one parent's, at most one per field
};
