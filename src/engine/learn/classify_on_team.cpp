// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/classify_on_team.h"

#include <algorithm>

namespace {

// The points of one run of the team, and the least a task takes.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kLeastPerTask = std::size_t{1} << 14;

// part(begin, end) over every point, a task's points handed to it in
// pieces of kPointsPerInterruptCheck with the task's check between them.
template <class Part>
void share_out(const PointSet& points, const Hooks& hooks, WorkerTeam& team, const Part& part) {
  const WorkerTeam::Watch watch(team, hooks);
  for (std::size_t first = 0; first < points.size(); first += kBlock) {
    if (first > 0) hooks.check_interrupt();
    const std::size_t count = std::min(kBlock, points.size() - first);
    const int32_t tasks = task_count(team, count, kLeastPerTask);
    team.run(tasks, [&](int32_t t, int32_t worker) {
      const std::size_t begin = first + task_begin(count, tasks, t);
      const std::size_t end = first + task_begin(count, tasks, t + 1);
      const TaskCheck check{&team, worker};
      for (std::size_t from = begin; from < end; from += kPointsPerInterruptCheck) {
        if (from > begin) check();
        part(from, std::min<std::size_t>(end, from + kPointsPerInterruptCheck));
      }
    });
  }
}

}  // namespace

void classify_points_on_team(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves,
                             const Hooks& hooks, WorkerTeam& team) {
  const TeamShare share(team);
  const Classifier classifier(tree, points.dim, points.size(), share.get());
  share_out(points, hooks, team, [&](std::size_t begin, std::size_t end) {
    const PointSet part{points.dim, end - begin, points.coord(begin), nullptr};
    classifier.classify(part, labels + begin, leaves == nullptr ? nullptr : leaves + begin);
  });
}

void classify_points_on_team(const Classifier& classifier, const PointSet& points, const TakeLabels& take,
                             const Hooks& hooks, WorkerTeam& team) {
  share_out(points, hooks, team, [&](std::size_t begin, std::size_t end) {
    constexpr std::size_t kSlice = 4096;  // labels kept at a time: in the fastest cache
    int16_t labels[kSlice];
    for (std::size_t first = begin; first < end; first += kSlice) {
      const std::size_t count = std::min(kSlice, end - first);
      classifier.classify(PointSet{points.dim, count, points.coord(first), nullptr}, labels, nullptr);
      take(first, labels, count);
    }
  });
}
