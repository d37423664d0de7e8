#include <algorithm>
#include <cmath>

#include "engine/cells/cell.h"
#include "engine/failure.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"

// The descent keeps the resolution of the bin being visited; at a cut along
// d the point goes to the half its index along d selects (odd: upper). The
// answer is the label of the deepest bin on the path that has one.
int16_t Bin::classify(const double* coord, std::vector<uint16_t>& resolution) const {
  std::fill(resolution.begin(), resolution.end(), uint16_t{0});
  int16_t answer = -1;
  const Bin* bin = this;
  while (true) {
    if (bin->label >= 0) answer = bin->label;
    if (bin->cut_dir < 0) return answer;
    const auto d = static_cast<std::size_t>(bin->cut_dir);
    resolution[d] = static_cast<uint16_t>(resolution[d] + 1);
    const bool odd = (dyadic_index(coord[d], resolution[d]) & 1u) != 0;
    bin = odd ? bin->upper : bin->lower;
  }
}

int32_t Bin::depth() const {
  if (cut_dir < 0) return 0;
  return 1 + std::max(upper->depth(), lower->depth());
}

namespace {

// The penalty term of a leaf for k of N training points, without weights.
double stats_penalty(int32_t penalty, int32_t k, int32_t N, double volume, const std::vector<double>& R) {
  const double n = static_cast<double>(N);
  switch (penalty) {
    case 2:
      return std::sqrt(k / (n * n));
    case 3:
      return R[static_cast<std::size_t>(k)] / n;
    case 4:
      return std::sqrt((k + n * volume) / (n * n));
    default:
      return 0.0;
  }
}

}  // namespace

void Bin::compute_stats(double* errors, double* penalties, double& volume_total) const {
  if (cut_dir >= 0) {
    upper->compute_stats(errors, penalties, volume_total);
    lower->compute_stats(errors, penalties, volume_total);
    return;
  }
  const RunParameters& rp = run_parameters();
  if (rp.PENALTY < 1 || rp.PENALTY > 4) fail("PENALTY invalid in compute_stats");
  const double* weight = weights();
  const int32_t* count = counts();
  if (rp.MODE != 3) errors[0] += label == -1 ? weight[0] : weight[0] - weight[label];
  for (int32_t c = 1; c <= rp.NB_C; ++c) {
    if (c != label) errors[c] += weight[c];
  }
  penalties[0] += rp.cst_pen;
  if (rp.PENALTY != 1) {
    for (int32_t c = 0; c <= rp.NB_C; ++c) {
      penalties[c] += stats_penalty(rp.PENALTY, count[c], rp.NB_TRAIN[static_cast<std::size_t>(c)], volume,
                                    rp.rademacher_table);
    }
  }
  if (rp.MODE == 3 && label == 1) volume_total += volume;
}
