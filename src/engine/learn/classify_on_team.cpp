// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/classify_on_team.h"

#include <algorithm>

void classify_points_on_team(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves,
                             const Hooks& hooks, WorkerTeam& team) {
  const Classifier classifier(tree, points.dim, points.size());
  const std::size_t block = std::size_t{1} << 20;  // points between two interrupt checks
  for (std::size_t first = 0; first < points.size(); first += block) {
    if (first > 0) hooks.check_interrupt();
    const std::size_t count = std::min(block, points.size() - first);
    const int32_t tasks = task_count(team, count, std::size_t{1} << 14);
    team.run(tasks, [&](int32_t t, int32_t) {
      const std::size_t begin = first + task_begin(count, tasks, t);
      const std::size_t end = first + task_begin(count, tasks, t + 1);
      const PointSet part{points.dim, end - begin, points.coord(begin), nullptr};
      classifier.classify(part, labels + begin, leaves == nullptr ? nullptr : leaves + begin);
    });
  }
}
