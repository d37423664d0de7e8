#include "engine/tree/bin.h"
#include "engine/tree/labelling.h"
#include "engine/tree/penalty.h"

void Bin::update_label(const Settings& settings) {
  label = settings.MODE == 3 ? volume_label(volume, weights()[1]) : heaviest_class(weights(), nb_c);
}

// Every quotient, square and square root is formed in double precision in
// the order written: the last bits of a cost decide ties in learning.
void Bin::compute_ctr(const Settings& settings, const Hooks& hooks) {
  if (nb_leaves > 1) hooks.print(Channel::standard_error, "Warning: should not call compute_ctr() on a composite bin\n");
  const double* weight = weights();
  const int32_t* count = counts();

  double loss;
  if (settings.MODE == 3) {
    loss = label == 1 ? volume - weight[1] : 0.0;
  } else {
    loss = label == -1 ? weight[0] : weight[0] - weight[label];
  }
  ctr = settings.cst_pen + loss;

  const int32_t penalty = settings.PENALTY;
  if (penalty < 2 || penalty > 4 || (penalty == 4 && settings.MODE != 3)) return;
  const std::vector<double>& w = settings.pen_wt;
  const auto term = [&](int32_t c, double weight_of_term) {
    const double n = static_cast<double>(settings.NB_TRAIN[static_cast<std::size_t>(c)]);
    return weighted_penalty(penalty, weight_of_term, count[c], n, volume, settings.rademacher_table);
  };
  if (settings.MODE == 1) {
    ctr += term(0, w[0]);
  } else if (settings.MODE == 2) {
    for (int32_t c = 1; c <= settings.NB_C; ++c) ctr += term(c, w[static_cast<std::size_t>(c) - 1]);
  } else if (settings.MODE == 3) {
    ctr += term(1, w[0]);
  }
}
