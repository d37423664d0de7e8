// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/option_values.h"

#include <algorithm>
#include <cmath>

#include "toolbox/option_table.h"
#include "toolbox/toolbox_failure.h"

namespace {

// NaN fails both comparisons, and finite bounds keep infinities out. The floor test then rejects
// fractions such as 2.5.
bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

std::string range_text(double lowest, double highest) {
  // Short ranges are spelled out: 1 to 3 reads "one of [1 2 3]". From a span of 8 on, as in 1 to
  // 9, only the ends are given.
  if (highest - lowest < 8) {
    std::string text = "one of [";
    for (double v = lowest; v <= highest; ++v) text += (v > lowest ? " " : "") + number_text(v);
    return text + "]";
  }
  return "an integer in " + number_text(lowest) + ".." + number_text(highest);
}

}  // namespace

// Null means only that the option was not given; a bad value fails here. Callers can therefore
// take their default on null and read numbers[0] otherwise.
const HostValue* real_option(const GivenOptions& given, const char* name, const std::string& function) {
  const HostValue* value = given.find(name);
  if (value == nullptr) return nullptr;
  bool ok = value->is_real_number() && !value->is_empty();
  for (std::size_t k = 0; ok && k < value->numbers.size(); ++k) ok = std::isfinite(value->numbers[k]);
  if (!ok) fail_call(function, name, std::string(name) + " must be real and finite (no NaN or Inf)");
  return value;
}

// Returns a double, so that integers beyond 32 bits, such as a seed up to 2^53, come through
// exactly. The fallback is returned without a range check.
double integer_option_in(const GivenOptions& given, const char* name, double fallback, double lowest, double highest,
                         const std::string& function) {
  const HostValue* value = real_option(given, name, function);
  if (value == nullptr) return fallback;
  if (value->count() != 1 || !is_integer_in(value->numbers[0], lowest, highest)) {
    fail_call(function, name, std::string(name) + " must be " + range_text(lowest, highest));
  }
  return value->numbers[0];
}

int32_t integer_option(const GivenOptions& given, const char* name, int32_t fallback, const std::string& function) {
  const OptionRule& rule = option_rule(name);
  // The cast needs a table range that fits 32 bits. An option whose table range has its upper end
  // below its lower, such as KFold with 2 and 0, would refuse every value here and needs
  // integer_option_in with a range from the caller.
  return static_cast<int32_t>(integer_option_in(given, name, fallback, rule.lowest, rule.highest, function));
}

std::vector<int32_t> integer_list_option(const GivenOptions& given, const char* name, std::vector<int32_t> fallback,
                                         const std::string& function) {
  const HostValue* value = real_option(given, name, function);
  if (value == nullptr) return fallback;
  const OptionRule& rule = option_rule(name);
  bool ok = value->is_vector();
  for (std::size_t k = 0; ok && k < value->numbers.size(); ++k) {
    ok = is_integer_in(value->numbers[k], rule.lowest, rule.highest);
  }
  if (!ok) {
    fail_call(function, name, std::string(name) + " must be a list of integers in " + number_text(rule.lowest) +
                                  ".." + number_text(rule.highest));
  }
  std::vector<int32_t> list;
  for (const double v : value->numbers) {
    const auto item = static_cast<int32_t>(v);
    // Keeps the first of equal values, so [2 1 2] becomes [2 1].
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
  return list;
}

// Checks the value itself rather than through real_option, which would refuse the Inf that means
// no budget here. An empty result stands for not given, since an empty array fails.
std::vector<int32_t> depth_option(const GivenOptions& given, bool list, const std::string& function) {
  const HostValue* value = given.find("MaxDepth");
  if (value == nullptr) return {};
  const OptionRule& rule = option_rule("MaxDepth");
  bool ok = value->is_real_number() && !value->is_logical() && !value->is_empty() &&
            (list ? value->is_vector() : value->count() == 1);
  for (std::size_t k = 0; ok && k < value->numbers.size(); ++k) {
    const double v = value->numbers[k];
    // Only positive infinity passes; -Inf and NaN fail both tests.
    ok = (std::isinf(v) && v > 0) || is_integer_in(v, rule.lowest, rule.highest);
  }
  if (!ok) {
    fail_call(function, "MaxDepth",
              std::string("MaxDepth must be ") + (list ? "a list of whole numbers" : "a whole number") +
                  " from 0 (the most cuts on any path, over all features), or Inf for no budget");
  }
  std::vector<int32_t> depths;
  for (const double v : value->numbers) {
    // Infinity must be mapped before the cast, as converting it to int32_t is undefined. [3 Inf 3]
    // becomes 3 and kNoDepthBudget.
    const int32_t depth = std::isinf(v) ? kNoDepthBudget : static_cast<int32_t>(v);
    if (std::find(depths.begin(), depths.end(), depth) == depths.end()) depths.push_back(depth);
  }
  return depths;
}

bool flag_option(const GivenOptions& given, const char* name, bool fallback, const std::string& function) {
  const HostValue* value = real_option(given, name, function);
  if (value == nullptr) return fallback;
  if (value->count() != 1) fail_call(function, name, std::string(name) + " must be true or false");
  // Numeric scalars are taken as well as logical ones: zero is false, any other finite value true.
  return value->numbers[0] != 0;
}
