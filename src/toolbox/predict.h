// SPDX-License-Identifier: GPL-3.0-or-later
// Classifying rows with a checked model, for zelkor_predict and
// zelkor_loss.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/data.h"
#include "toolbox/host_value.h"
#include "toolbox/model.h"

struct CallContext;

struct PointClasses {
  std::vector<int32_t> classes;  // 0..K-1, -1 where no node on the path has a class
  std::vector<int32_t> leaves;   // 0-based node
};

// Each row of data scaled by the model's bounds and classified on a team
// of threads.
PointClasses classify_rows(const Model& model, const DataMatrix& data, int32_t threads, const CallContext& context);

// m x K: the class shares of the leaf each point reached (its weights
// divided by their sum, or the deepest such node's above it; 1/K where no
// node on the path has weight), as zelkor_predict's score.
HostValue class_shares(const Model& model, const std::vector<int32_t>& leaves);
