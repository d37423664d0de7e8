// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rademacher_table.h"

#include <cmath>
#include <cstdlib>


namespace {

// Up to this n the table follows the row-by-row recurrence over binomial
// probabilities, bit for bit. From n = 1023 on, 2^-n is subnormal and the
// recurrence underflows, so larger entries come from a closed form.
constexpr int32_t kLastRecurrenceRow = 1022;

constexpr double kPi = 3.14159265358979323846;

// C(2m, m) / 4^m by its asymptotic series; for m >= 512 the first omitted
// term is far below double precision.
double central_binomial_ratio(double m) {
  const double x = 1.0 / m;
  const double series =
      1.0 + x * (-1.0 / 8 +
                 x * (1.0 / 128 +
                      x * (5.0 / 1024 + x * (-21.0 / 32768 + x * (-399.0 / 262144 + x * (869.0 / 4194304))))));
  return series / std::sqrt(kPi * m);
}

}  // namespace

std::vector<double> rademacher_deviations(int32_t N) {
  std::vector<double> table(static_cast<std::size_t>(N) + 1, 0.0);

  // P(i, j) = C(i, j) / 2^i, one row at a time, each from its diagonal
  // predecessor; the entry sums |i - 2j| P(i, j) in increasing j.
  const int32_t last_row = N < kLastRecurrenceRow ? N : kLastRecurrenceRow;
  std::vector<double> previous(1, 1.0);
  std::vector<double> row;
  for (int32_t i = 1; i <= last_row; ++i) {
    row.assign(static_cast<std::size_t>(i) + 1, 0.0);
    double entry = 0.0;
    for (int32_t j = 0; j <= i; ++j) {
      const double p = j == 0 ? previous[0] * 0.5 : ((i * 0.5) / j) * previous[static_cast<std::size_t>(j) - 1];
      row[static_cast<std::size_t>(j)] = p;
      entry += std::abs(i - 2 * j) * p;
    }
    table[static_cast<std::size_t>(i)] = entry;
    previous.swap(row);
  }

  // E|n - 2B| = 2m C(2m, m) / 4^m with m = ceil(n / 2).
  for (int32_t n = kLastRecurrenceRow + 1; n <= N; ++n) {
    const double m = static_cast<double>((static_cast<int64_t>(n) + 1) / 2);
    table[static_cast<std::size_t>(n)] = 2.0 * m * central_binomial_ratio(m);
  }
  return table;
}
