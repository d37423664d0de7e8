// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/default_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "toolbox/default_limits.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Features whose values pass 2^400 are ranked on their values times a
// power of 2, which brings them to 2^400 at most: sums of their squares
// then stay finite, and the ratio is the one the exact values have. Other
// features are ranked on their values as they are.
constexpr int kLargestRankedExponent = 400;

// Returns a copy in every case, so the caller's values stay untouched even when x is a view of
// them. Each column is judged by its own largest magnitude, and scaling a whole column by one
// power of 2 leaves its variance ratio as it was.
DataMatrix rankable(const DataMatrix& x) {
  DataMatrix scaled;
  scaled.n = x.n;
  scaled.d = x.d;
  scaled.values.assign(x.data(), x.data() + x.n * x.d);
  for (std::size_t j = 0; j < x.d; ++j) {
    double largest = 0;
    for (std::size_t i = 0; i < x.n; ++i) largest = std::max(largest, std::fabs(x.at(i, j)));
    int exponent = 0;
    std::frexp(largest, &exponent);
    if (exponent <= kLargestRankedExponent) continue;
    for (std::size_t i = 0; i < x.n; ++i) {
      // frexp gives largest as f * 2^exponent with f in [0.5, 1). A largest value of 2^500 has
      // exponent 501, so the column is multiplied by 2^-101 and peaks at 2^399.
      scaled.values[i + j * x.n] = std::ldexp(x.at(i, j), kLargestRankedExponent - exponent);
    }
  }
  return scaled;
}

// Per feature, between-class over within-class variance: sums in index
// order, as the ranking was first defined.
std::vector<double> separation(const DataMatrix& data, const std::vector<int32_t>& classes,
                               std::size_t num_classes) {
  const DataMatrix x = rankable(data);
  const std::size_t d = x.d;
  std::vector<double> mu(d, 0.0);
  for (std::size_t j = 0; j < d; ++j) {
    double sum = 0;
    for (std::size_t i = 0; i < x.n; ++i) sum += x.at(i, j);
    mu[j] = sum / static_cast<double>(x.n);
  }
  std::vector<double> between(d, 0.0);
  std::vector<double> within(d, 0.0);
  for (std::size_t c = 0; c < num_classes; ++c) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < x.n; ++i) {
      if (classes[i] == static_cast<int32_t>(c)) members.push_back(i);
    }
    // given_names may list classes that no row has. Without this skip their centre would be 0 / 0,
    // and the NaN would spread to every feature's score.
    if (members.empty()) continue;
    const auto size = static_cast<double>(members.size());
    for (std::size_t j = 0; j < d; ++j) {
      double sum = 0;
      for (const std::size_t i : members) sum += x.at(i, j);
      const double centre = sum / size;
      const double offset = centre - mu[j];
      between[j] = between[j] + size * (offset * offset);
      double squares = 0;
      for (const std::size_t i : members) {
        const double deviation = x.at(i, j) - centre;
        squares += deviation * deviation;
      }
      within[j] = within[j] + squares;
    }
  }
  std::vector<double> score(d);
  // The floor keeps a feature with no spread inside its classes from dividing by zero. Values 0,
  // 0, 1, 1 in classes 0, 0, 1, 1 give between 1 and within 0, hence a score near 4.5e307, which
  // ranks very high.
  for (std::size_t j = 0; j < d; ++j) score[j] = between[j] / std::max(within[j], std::numeric_limits<double>::min());
  return score;
}

// Goes through decimal text, so 0.0123456 becomes exactly the double that "0.0123" reads as, and
// values that round alike compare equal afterwards.
double rounded_to_3_digits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", value);
  return std::strtod(text, nullptr);
}

}  // namespace

std::vector<double> linear_spacing(double first, double last, std::size_t n) {
  if (n == 0) return {};
  if (n == 1) return {last};
  // Filling with last settles the final element exactly, with no rounding from delta.
  std::vector<double> values(n, last);
  if (first == last) return values;
  values[0] = first;
  double delta = (last - first) / static_cast<double>(n - 1);
  // When last - first overflows, the ends stay as given and the points between them become NaN.
  if (std::isinf(delta)) delta = std::nan("");
  const std::size_t half = n / 2;
  for (std::size_t i = 1; i < half; ++i) {
    values[i] = first + static_cast<double>(i) * delta;
    values[n - 1 - i] = last - static_cast<double>(i) * delta;
  }
  // The loop fills pairs from both ends and leaves out the middle of an odd count. For 0 to 4 in 5
  // values, half is 2: the loop sets places 1 and 3, and this line sets place 2.
  if (n % 2 == 1) values[half] = first + static_cast<double>(half) * delta;
  return values;
}

// Needs at least one column, because choices[0] is read after the loop.
std::vector<std::vector<uint16_t>> default_cut_choices(const DataMatrix& x, const std::vector<int32_t>& classes,
                                                       std::size_t num_classes) {
  const std::size_t d = x.d;
  const double budget = resolution_vector_budget(x.n);
  const std::vector<double> score = separation(x, classes, num_classes);
  std::vector<std::size_t> order(d);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Negated scores sort the best feature first, and the stable sort keeps equal scores in column
  // order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return -score[a] < -score[b]; });
  std::vector<std::vector<uint16_t>> choices;
  std::size_t last_q = 0;
  for (const std::size_t wanted : {std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
    const std::size_t q = std::min(d, wanted);
    // Few features make the wanted sizes coincide: d = 3 gives q = 2, 3, 3 and so two choices,
    // while d = 1 or 2 gives one.
    if (q == last_q) continue;
    last_q = q;
    int32_t m = 1;
    // The loop asks whether m + 1 cuts would fit, hence the base m + 2. On a budget of 1024, q = 4
    // stops at m = 4, since 5^4 = 625 fits and 6^4 = 1296 does not. One cut is the starting value
    // and is not tested.
    const auto fits = [q, budget](int32_t base) { return std::pow(static_cast<double>(base), static_cast<double>(q)) <= budget; };
    while (m < 8 && fits(m + 2)) ++m;
    std::vector<uint16_t> row(d, 0);
    for (std::size_t k = 0; k < q; ++k) row[order[k]] = static_cast<uint16_t>(m);
    choices.push_back(row);
  }
  const uint16_t most = *std::max_element(choices[0].begin(), choices[0].end());
  if (choices.size() == 1 && most > 1) {
    std::vector<uint16_t> half = choices[0];
    // Rounds up, so 8 cuts become 4 and 7 also become 4, while features without cuts stay at 0.
    // The test for most > 1 avoids a second choice equal to the first.
    for (uint16_t& cuts : half) cuts = static_cast<uint16_t>((cuts + 1) / 2);
    choices.push_back(half);
  }
  return choices;
}

std::vector<double> default_penalty_weights(int32_t kind, const std::vector<int32_t>& classes,
                                            std::size_t num_classes, const std::vector<double>& weights,
                                            bool weighted, int32_t folds, const std::string& function) {
  const auto n = static_cast<double>(classes.size());
  // The size of the smallest training part: 103 examples in 10 folds leave 103 - 11 = 92.
  const double N = n - std::ceil(n / folds);
  std::vector<double> mass(num_classes, 0.0);
  // Classes must be 0..num_classes-1 here, as each one is used directly as an index.
  for (std::size_t i = 0; i < classes.size(); ++i) mass[static_cast<std::size_t>(classes[i])] += weights[i];
  double total_mass = 0;
  for (const double m : mass) total_mass += m;
  const double heaviest = *std::max_element(mass.begin(), mass.end());
  // About how many training examples lie outside the heaviest class: 100 unweighted examples split
  // 60 to 40, in 10 folds, give N = 90 and m = 36.
  double m = std::max(1.0, std::round(N * (1 - heaviest / total_mass)));
  const double total = weighted ? total_mass * N / n : 1.0;
  m = std::min(m, N - 1);
  double lo = 0;
  double hi = 0;
  if (kind == 1) {
    // With N = 90, m = 36 and total 1, lo is 1/180, half an example's average weight, and hi is
    // 0.4, the share outside the heaviest class.
    lo = total / (2 * N);
    hi = total * m / N;
  } else {
    lo = total / std::sqrt(N);
    // The divisor is 0 when m is 0, which the cap at N - 1 allows for N = 1; the floor avoids 0 /
    // 0 there.
    hi = total * m / std::max(std::sqrt(m) + std::sqrt(N - m) - std::sqrt(N), std::numeric_limits<double>::min());
    if (kind != 2) {
      const double scale = std::sqrt(3.141592653589793 / 2);
      lo = lo * scale;
      hi = hi * scale;
    }
  }
  // Keeps the range from being empty and hi from being 0, whose logarithm is not finite.
  hi = std::max(hi, 2 * lo);
  // Weights near either end of the doubles leave no range to space weights in.
  if (!(lo >= std::numeric_limits<double>::min() && hi <= std::numeric_limits<double>::max())) {
    // A NaN in lo or hi is refused here too, because the condition is a negated test and
    // comparisons with NaN are false.
    fail_call(function, "Weights",
              "Weights of this scale leave no range for the default penalty weights; scale them (for example to "
              "sum to 1) or give PenaltyWeight");
  }
  // Even steps in the logarithm are equal ratios: from 1/180 to 0.4 each weight is about 1.25
  // times the one before.
  std::vector<double> w = linear_spacing(std::log(lo), std::log(hi), 20);
  for (double& v : w) v = rounded_to_3_digits(std::exp(v));
  // The ascending order matters beyond unique: oob_choice lets a later weight win a tie, which
  // makes it the largest.
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  return w;
}
