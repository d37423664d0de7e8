#include "test_support.h"

std::vector<const mxArray*> CallInputs::pointers() const {
  std::vector<const mxArray*> result;
  for (const host::Array& array : arrays) result.push_back(array.get());
  return result;
}

#include <algorithm>

#include "engine/rademacher_table.h"
#include "engine/settings.h"

PointSet configure_learning(const LearningProblem& p) {
  RunParameters& rp = run_parameters();
  rp.reset();
  rp.DIM = p.dim;
  rp.NB_C = p.nb_c;
  if (rp.NB_C == 0) rp.NB_C = std::max(1, p.labels.empty() ? 1 : *std::max_element(p.labels.begin(), p.labels.end()));
  rp.NB_TRAIN.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0);
  rp.NB_TRAIN[0] = static_cast<int32_t>(p.labels.size());
  for (int32_t c : p.labels) ++rp.NB_TRAIN[static_cast<std::size_t>(c)];
  rp.MODE = p.mode;
  rp.PENALTY = p.penalty;
  rp.cst_pen = p.cst_pen;
  rp.EMPTY_PEN = p.empty_pen;
  rp.pen_wt = p.pen_wt;
  rp.exper_mode = p.exper_mode;
  if (p.penalty == 3) rp.rademacher_table = rademacher_deviations(rp.NB_TRAIN[0]);
  PointSet points;
  points.dim = p.dim;
  points.coords = p.coords;
  points.labels = p.labels;
  return points;
}

std::string describe(const Cell& cell) {
  std::string text = "(";
  for (std::size_t d = 0; d < cell.position.size(); ++d) {
    if (d > 0) text += ", ";
    text += "r" + std::to_string(cell.resolution[d]) + " p" + std::to_string(cell.position[d]);
  }
  return text + ")";
}
