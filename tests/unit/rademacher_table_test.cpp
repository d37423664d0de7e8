// SPDX-License-Identifier: GPL-3.0-or-later
// The table of expected absolute deviations E|n - 2B|, B ~ Bin(n, 1/2):
// bit for bit the row-by-row recurrence while it does not underflow, the
// exact value beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/rademacher_table.h"
#include "test_support.h"

namespace {

constexpr int32_t kLastRecurrenceRow = 1022;

// The recurrence written out over the whole triangle of P(i, j) = C(i, j) / 2^i,
// row i starting at element i(i+1)/2.
std::vector<double> recurrence_over_triangle(int32_t N) {
  const auto n = static_cast<std::size_t>(N);
  std::vector<double> triangle((n + 1) * (n + 2) / 2, 0.0);
  std::vector<double> table(n + 1, 0.0);
  auto at = [&triangle](std::size_t i, std::size_t j) -> double& { return triangle[i * (i + 1) / 2 + j]; };
  at(0, 0) = 1.0;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      if (j == 0) {
        at(i, 0) = at(i - 1, 0) * 0.5;
      } else {
        at(i, j) = ((static_cast<double>(i) * 0.5) / static_cast<double>(j)) * at(i - 1, j - 1);
      }
      const long long deviation = std::llabs(static_cast<long long>(i) - 2 * static_cast<long long>(j));
      table[i] += static_cast<double>(deviation) * at(i, j);
    }
  }
  return table;
}

// E|n - 2B| = 2m C(2m, m) / 4^m with m = ceil(n / 2), and
// C(2m, m) / 4^m = prod_{k=1..m} (2k - 1) / (2k), in long double.
long double exact_deviation(int64_t n) {
  const int64_t m = (n + 1) / 2;
  long double ratio = 1.0L;
  for (int64_t k = 1; k <= m; ++k) ratio *= static_cast<long double>(2 * k - 1) / static_cast<long double>(2 * k);
  return 2.0L * static_cast<long double>(m) * ratio;
}

// The definition summed directly, with exact binomials, for small n.
long double direct_deviation(int n) {
  long double sum = 0.0L;
  long double binomial = 1.0L;  // C(n, j)
  for (int j = 0; j <= n; ++j) {
    sum += std::fabs(static_cast<long double>(n - 2 * j)) * binomial;
    binomial = binomial * (n - j) / (j + 1);
  }
  return sum / std::pow(2.0L, n);
}

double relative_error(double value, long double exact) {
  return static_cast<double>(std::fabs((static_cast<long double>(value) - exact) / exact));
}

TEST(RademacherTable, SmallTables) {
  EXPECT_EQ(rademacher_deviations(0), (std::vector<double>{0}));
  EXPECT_EQ(rademacher_deviations(1), (std::vector<double>{0, 1}));
  EXPECT_EQ(rademacher_deviations(8), (std::vector<double>{0, 1, 1, 1.5, 1.5, 1.875, 1.875, 2.1875, 2.1875}));
}

// The test's own closed form, checked against the definition.
TEST(RademacherTable, ClosedFormOfTheTestMatchesTheDefinition) {
  for (int n = 0; n <= 60; ++n) {
    EXPECT_NEAR(static_cast<double>(exact_deviation(n)), static_cast<double>(direct_deviation(n)), 1e-15) << n;
  }
}

TEST(RademacherTable, FollowsTheRecurrenceBitForBitUpTo1022) {
  const std::vector<double> expected = recurrence_over_triangle(kLastRecurrenceRow);
  // The same entries whether the table stops there or goes on.
  for (int32_t N : {kLastRecurrenceRow, kLastRecurrenceRow + 200}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const std::vector<double> table = rademacher_deviations(N);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(N) + 1);
    for (std::size_t n = 0; n <= static_cast<std::size_t>(kLastRecurrenceRow); ++n) {
      ASSERT_EQ(table[n], expected[n]) << "entry " << n;
    }
  }
  // A table of a few entries is the start of the long one.
  const std::vector<double> short_table = rademacher_deviations(37);
  for (std::size_t n = 0; n < short_table.size(); ++n) EXPECT_EQ(short_table[n], expected[n]) << "entry " << n;
  // And the recurrence is accurate there.
  for (int32_t n = 1; n <= kLastRecurrenceRow; ++n) {
    ASSERT_LT(relative_error(expected[static_cast<std::size_t>(n)], exact_deviation(n)), 1e-12) << "entry " << n;
  }
}

TEST(RademacherTable, Entry1000) {
  EXPECT_NEAR(rademacher_deviations(1000)[1000], 25.225, 1e-3);
}

TEST(RademacherTable, LargeEntriesAreExact) {
  const std::vector<double> table = rademacher_deviations(1000000);
  ASSERT_EQ(table.size(), 1000001u);
  for (int32_t n : {1023, 1024, 1025, 2000, 3000, 100000, 999999, 1000000}) {
    EXPECT_LT(relative_error(table[static_cast<std::size_t>(n)], exact_deviation(n)), 1e-10) << "entry " << n;
  }
}

// Penalty kind 3 with one million points in a single leaf: the penalties
// are R[k] / N for all points (k = N = 10^6) and for each class (k = N =
// 500000).
TEST(RademacherTable, AMillionPointCallBuildsTheTable) {
  constexpr std::size_t n = 1000000;
  std::vector<double> labels(n);
  for (std::size_t i = 0; i < n; ++i) labels[i] = static_cast<double>(i % 2);
  CallInputs in;
  in.add(host::matrix(1, n, std::vector<double>(n, 0.5))).add_row(labels).add(host::matrix(1, 0, {}));
  in.add_scalar(0).add_scalar(1).add_text("penalty").add_scalar(3).add_text("pen_wt").add_scalar(1);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  const host::Values& penalties = r.outputs[3].values;
  ASSERT_EQ(penalties.size(), 3u);
  EXPECT_LT(relative_error(penalties[0], exact_deviation(1000000) / 1000000), 1e-10);
  EXPECT_LT(relative_error(penalties[1], exact_deviation(500000) / 500000), 1e-10);
  EXPECT_LT(relative_error(penalties[2], exact_deviation(500000) / 500000), 1e-10);
}

}  // namespace
