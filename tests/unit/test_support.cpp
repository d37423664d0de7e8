#include "test_support.h"

std::vector<const mxArray*> CallInputs::pointers() const {
  std::vector<const mxArray*> result;
  for (const host::Array& array : arrays) result.push_back(array.get());
  return result;
}

#include <algorithm>

#include "gateway/rademacher_table.h"
#include "gateway/run_parameters.h"

PointSet configure_learning(const LearningSetup& setup, const std::vector<double>& coords,
                            const std::vector<int32_t>& labels) {
  RunParameters& rp = run_parameters();
  rp.reset();
  rp.DIM = setup.dim;
  rp.NB_C = setup.nb_c;
  if (rp.NB_C == 0) rp.NB_C = std::max(1, labels.empty() ? 1 : *std::max_element(labels.begin(), labels.end()));
  rp.NB_TRAIN.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0);
  rp.NB_TRAIN[0] = static_cast<int32_t>(labels.size());
  for (int32_t c : labels) ++rp.NB_TRAIN[static_cast<std::size_t>(c)];
  rp.MODE = setup.mode;
  rp.PENALTY = setup.penalty;
  rp.cst_pen = setup.cst_pen;
  rp.EMPTY_PEN = setup.empty_pen;
  rp.pen_wt = setup.pen_wt;
  rp.exper_mode = setup.exper_mode;
  if (setup.penalty == 3) rp.rademacher_table = rademacher_deviations(rp.NB_TRAIN[0]);
  PointSet points;
  points.dim = setup.dim;
  points.coords = coords;
  points.labels = labels;
  return points;
}
