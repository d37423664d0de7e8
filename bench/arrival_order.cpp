// SPDX-License-Identifier: GPL-3.0-or-later
#include "arrival_order.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "engine/cells/cell.h"

// Names, parses and applies the orders in which points arrive. all_arrival_orders is the single
// list that parse_order searches, comparing each entry's order_name with the given text, so an
// order left out of it cannot be parsed. arrange_points works on indices first: it sorts or
// partitions a list of old positions, then gathers coordinates and labels through it, so a point
// and its label move together.
const std::vector<ArrivalOrder>& all_arrival_orders() {
  static const std::vector<ArrivalOrder> orders = {ArrivalOrder::random, ArrivalOrder::ascending,
                                                   ArrivalOrder::descending, ArrivalOrder::by_class};
  return orders;
}

const char* order_name(ArrivalOrder order) {
  switch (order) {
    case ArrivalOrder::ascending:
      return "ascending";
    case ArrivalOrder::descending:
      return "descending";
    case ArrivalOrder::by_class:
      return "by_class";
    case ArrivalOrder::random:
      break;
  }
  // Reached for random through the break, and for a value outside the enum.
  return "random";
}

bool parse_order(const std::string& name, ArrivalOrder& order) {
  for (ArrivalOrder o : all_arrival_orders()) {
    if (name == order_name(o)) {
      order = o;
      return true;
    }
  }
  return false;
}

namespace {

// Finest cells compare as learning's keys do: dimension 0 first, then by
// position, as every dimension has the same resolution there.
int compare_cells(const double* a, const double* b, const std::vector<uint16_t>& max_cuts) {
  for (std::size_t d = 0; d < max_cuts.size(); ++d) {
    const uint16_t ia = dyadic_index(a[d], max_cuts[d]);
    const uint16_t ib = dyadic_index(b[d], max_cuts[d]);
    if (ia != ib) return ia < ib ? -1 : 1;
  }
  return 0;
}

}  // namespace

void arrange_points(SyntheticPoints& points, const std::vector<uint16_t>& max_cuts, ArrivalOrder order) {
  if (order == ArrivalOrder::random) return;
  std::vector<std::size_t> from(points.size());
  std::iota(from.begin(), from.end(), std::size_t{0});
  if (order == ArrivalOrder::by_class) {
    std::stable_partition(from.begin(), from.end(), [&](std::size_t i) { return points.labels[i] == 1; });
  } else {
    const int sign = order == ArrivalOrder::ascending ? 1 : -1;
    // Descending flips the sign of the comparison rather than reversing an ascending result, so
    // points of one cell still compare equal and stay as drawn.
    std::stable_sort(from.begin(), from.end(), [&](std::size_t i, std::size_t j) {
      return sign * compare_cells(points.coord(i), points.coord(j), max_cuts) < 0;
    });
  }
  const auto dim = static_cast<std::size_t>(points.dim);
  std::vector<double> coords(points.coords.size());
  std::vector<int32_t> labels(points.size());
  // from[k] is the old place of the point that goes to place k: with from = {2, 0, 1} the old
  // third point comes first. Writing to new arrays keeps the sources intact until they are read.
  for (std::size_t k = 0; k < from.size(); ++k) {
    std::copy_n(points.coord(from[k]), dim, coords.data() + k * dim);
    labels[k] = points.labels[from[k]];
  }
  points.coords.swap(coords);
  points.labels.swap(labels);
}
