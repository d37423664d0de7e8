// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/default_limits.h"

#include <algorithm>
#include <cmath>

#include "toolbox/cv_grid.h"
#include "toolbox/default_grid.h"

namespace {

// The narrow defaults learn a tree on this many features at most; the
// grid's wider choices are for zelkor_cv to weigh against the narrower ones.
constexpr std::size_t kMostDefaultFeatures = 4;

}  // namespace

double resolution_vector_budget(std::size_t n) {
  // 20000 points give 500; 5000 points would give 2000 and are capped at 1024; a million would
  // give 10 and are raised to 64.
  return std::min(1024.0, std::max(64.0, std::floor(1e7 / static_cast<double>(n))));
}

std::vector<uint16_t> default_feature_cuts(const DataMatrix& x) {
  std::vector<uint16_t> cuts(x.d, 0);
  std::vector<double> values;
  for (std::size_t j = 0; j < x.d; ++j) {
    values.clear();
    for (std::size_t i = 0; i < x.n; ++i) {
      // NaN has no place in the order std::sort relies on, so it must be left out before sorting.
      if (std::isfinite(x.at(i, j))) values.push_back(x.at(i, j));
    }
    std::sort(values.begin(), values.end());
    const auto distinct = static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
    uint16_t c = 0;
    while (c < kDefaultFeatureCuts && (std::size_t{1} << c) < distinct) ++c;
    // c is now the smallest count with 2^c >= distinct, or the cap: 5 distinct values give 3, and
    // 17 or more give 4. A column with no finite value gets 0, like a constant one.
    cuts[j] = c;
  }
  return cuts;
}

bool too_wide_for_full_programme(const std::vector<uint16_t>& cuts) {
  // Counts features that take cuts, not columns: ten columns of which seven are constant are not
  // too wide.
  return static_cast<std::size_t>(std::count_if(cuts.begin(), cuts.end(), [](uint16_t c) { return c > 0; })) >
         kMostDefaultFeatures;
}

int32_t default_max_depth(const std::vector<uint16_t>& cuts, const std::vector<int32_t>& classes,
                          std::size_t num_classes) {
  // The full programme visits each point once per resolution vector too,
  // and keeps at least a cell of each: within the allowance, no budget.
  double vectors = 1;
  // The product is kept in double because it can pass any integer type on wide data. Ten features
  // of 4 cuts make 5^10 = 9765625 vectors, which at 32 bytes each exceed the memory allowance
  // however few the points.
  for (const uint16_t c : cuts) vectors *= c + 1.0;
  if (vectors * static_cast<double>(classes.size()) <= kDefaultDepthWork &&
      vectors * kFullProgrammeBytesPerVector <= kDefaultDepthBytes) {
    return kNoDepthBudget;
  }
  const int32_t total = total_cuts(cuts);
  GridSetting canonical;  // the memory of a learning of Mode 1, Penalty 2
  canonical.pen_wt.assign(num_classes, 0.45);
  SettingsRequest request = request_of(canonical, static_cast<int32_t>(cuts.size()), static_cast<int32_t>(num_classes));
  std::vector<int32_t> totals(num_classes + 1, 0);
  totals[0] = static_cast<int32_t>(classes.size());
  // Place 0 holds the number of points and place c + 1 that of class c: classes 0, 1, 1 give 3, 1,
  // 2.
  for (const int32_t c : classes) ++totals[static_cast<std::size_t>(c) + 1];
  const Settings settings = make_settings(request, totals);
  const auto fits = [&](int32_t depth) {
    return static_cast<double>(depth_budget_work(cuts, depth, classes.size())) <= kDefaultDepthWork &&
           static_cast<double>(depth_budget_bytes(settings, cuts, depth, classes.size(), 1)) <= kDefaultDepthBytes;
  };
  // Depth 1 is accepted without a test, as the least budget there is to give. The search then
  // climbs one step at a time and stops at the first depth that does not fit.
  int32_t depth = 1;
  // A budget of every cut binds nothing, and is the full programme refused above.
  while (depth + 1 < total && depth < kMostBudgetedDepth && fits(depth + 1)) ++depth;
  return depth_budget_binds(cuts, depth) ? depth : kNoDepthBudget;
}

CutLimits default_fit_limits(const DataMatrix& x, const std::vector<int32_t>& classes, std::size_t num_classes) {
  CutLimits limits;
  limits.max_cuts = default_feature_cuts(x);
  if (too_wide_for_full_programme(limits.max_cuts)) {
    limits.max_depth = default_max_depth(limits.max_cuts, classes, num_classes);
    return limits;
  }
  const std::vector<std::vector<uint16_t>> choices = default_cut_choices(x, classes, num_classes);
  std::size_t best = 0;
  std::size_t best_features = 0;
  for (std::size_t k = 0; k < choices.size(); ++k) {
    const auto features = static_cast<std::size_t>(
        std::count_if(choices[k].begin(), choices[k].end(), [](uint16_t c) { return c > 0; }));
    // The strict comparison lets the earlier of two choices with equally many features win, so
    // with one or two features the full cuts are kept over the halved ones.
    if (features <= kMostDefaultFeatures && features > best_features) {
      best = k;
      best_features = features;
    }
  }
  limits.max_cuts = choices[best];
  return limits;
}

GridLimits default_grid_limits(const DataMatrix& x, const std::vector<int32_t>& classes, std::size_t num_classes) {
  GridLimits limits;
  const std::vector<uint16_t> cuts = default_feature_cuts(x);
  if (!too_wide_for_full_programme(cuts)) {
    limits.max_cuts = default_cut_choices(x, classes, num_classes);
    limits.max_depths = {kNoDepthBudget};
    return limits;
  }
  limits.max_cuts = {cuts};
  const int32_t deepest = default_max_depth(cuts, classes, num_classes);
  // Must be settled before the loop below, which does arithmetic on deepest as a real depth.
  if (deepest == kNoDepthBudget) {
    limits.max_depths = {kNoDepthBudget};
    return limits;
  }
  // A deepest budget of 7 gives 5, 6, 7; one of 2 gives 1, 2; one of 1 gives just 1.
  for (int32_t depth = std::max(1, deepest - 2); depth <= deepest; ++depth) limits.max_depths.push_back(depth);
  return limits;
}
