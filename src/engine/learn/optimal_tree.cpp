#include "engine/learn/optimal_tree.h"

#include "engine/cells/dictionary.h"
#include "engine/cells/packed_key.h"
#include "engine/learn/bottom_up.h"
#include "engine/learn/packed_bottom_up.h"

namespace {

template <int W>
Bin* run_packed(const KeyLayout& layout, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                const std::vector<double>& weights, BinPool& pool, LevelProgress progress,
                LearningCounters* counters) {
  const PackedKeys<W> keys(layout);
  PackedBottomUp<W> learning(keys, pool);
  return learning.run(points, max_cuts, weights, progress, counters);
}

}  // namespace

Bin* build_optimal_tree(const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        const std::vector<double>& weights, BinPool& pool, LevelProgress progress,
                        LearningPath path, LearningCounters* counters) {
  if (path == LearningPath::packed) {
    const KeyLayout layout(max_cuts);
    switch (layout.words()) {
      case 1:
        return run_packed<1>(layout, points, max_cuts, weights, pool, progress, counters);
      case 2:
        return run_packed<2>(layout, points, max_cuts, weights, pool, progress, counters);
      case 3:
        return run_packed<3>(layout, points, max_cuts, weights, pool, progress, counters);
      case 4:
        return run_packed<4>(layout, points, max_cuts, weights, pool, progress, counters);
      default:
        break;  // keys this long: the plain path handles any size
    }
  }
  const CellKeys keys(max_cuts);
  BottomUp<CellKeys> learning(keys, pool);
  return learning.run(points, max_cuts, weights, progress, counters);
}
