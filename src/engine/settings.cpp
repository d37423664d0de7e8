#include "engine/settings.h"

void RunParameters::reset() { *this = RunParameters(); }

RunParameters& run_parameters() {
  static RunParameters record;
  return record;
}

void RunParameters::release_arrays() {
  std::vector<double>().swap(rademacher_table);
  std::vector<double>().swap(pen_wt);
  std::vector<int32_t>().swap(NB_TRAIN);
}
