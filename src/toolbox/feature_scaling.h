// SPDX-License-Identifier: GPL-3.0-or-later
// FeatureScaling 'rank' of an ensemble: each feature mapped by the
// empirical distribution of its training values, so that a tree's
// midpoint cuts fall at quantiles of the data rather than of its range.
// The map is kept in the ensemble and applied to new points.
#pragma once

#include <cstddef>
#include <vector>

#include "toolbox/data.h"

// One feature's map: its distinct finite training values, increasing, and
// the share of each: the share of the training values below it plus half
// the share equal to it. Between two values the map is linear; below the
// first and above the last it is the first's and the last's share. A
// feature without finite values maps everything to 0.
struct FeatureScale {
  std::vector<double> values;
  std::vector<double> shares;
};

// The map of each feature from its finite values in x.
std::vector<FeatureScale> rank_scales(const DataMatrix& x);

// v through the map (v not NaN; an infinity goes to the nearest end).
double scaled_value(const FeatureScale& scale, double v);

// Every value of x through its feature's map, as a matrix of its own.
DataMatrix scaled_matrix(const DataMatrix& x, const std::vector<FeatureScale>& scales);
