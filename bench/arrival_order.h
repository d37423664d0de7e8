// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the benchmark hands its points to learning. The same
// points in every order; only their columns move.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synthetic_data.h"

enum class ArrivalOrder {
  random,      // as drawn
  ascending,   // by finest cell, increasing; as drawn within a cell
  descending,  // by finest cell, decreasing; as drawn within a cell
  by_class,    // class 1 first, then class 2; as drawn within a class
};

const std::vector<ArrivalOrder>& all_arrival_orders();
const char* order_name(ArrivalOrder order);
// False when name is none of the orders.
bool parse_order(const std::string& name, ArrivalOrder& order);

// Reorders the points; cells are those of the finest level for max_cuts.
void arrange_points(SyntheticPoints& points, const std::vector<uint16_t>& max_cuts, ArrivalOrder order);
