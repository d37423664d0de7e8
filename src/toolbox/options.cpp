// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/options.h"

#include <cctype>
#include <cmath>

#include "engine/engine.h"
#include "toolbox/call_limits.h"
#include "toolbox/option_table.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Compares without regard to case. The casts to unsigned char are needed because std::tolower is
// undefined for negative values other than EOF.
bool same_name(const std::string& a, const char* b) {
  std::size_t k = 0;
  for (; k < a.size() && b[k] != '\0'; ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  }
  // Both names must end together, so a prefix such as "Max" does not match "MaxCuts".
  return k == a.size() && b[k] == '\0';
}

std::string names_text(unsigned function_bit) {
  std::string text;
  for (const OptionRule& rule : kOptionTable) {
    if ((rule.functions & function_bit) == 0) continue;
    text += std::string(text.empty() ? "" : " ") + "'" + rule.name + "'";
  }
  return text;
}

}  // namespace

const HostValue* GivenOptions::find(const char* name) const {
  for (std::size_t k = 0; k < names.size(); ++k) {
    // An exact comparison, case included: callers ask with the table's spelling, which
    // read_option_pairs has stored in place of the user's.
    if (names[k] == name) return values[k];
  }
  return nullptr;
}

// The result holds pointers into args, so args must outlive it. A function name without a bit gets
// 0, which no rule matches, so any option given to it fails as unknown.
GivenOptions read_option_pairs(const std::vector<HostValue>& args, const std::string& function, int first_input) {
  const unsigned bit = function_bit(function);
  if (args.size() % 2 != 0) fail_call(function, "options", "options come in name, value pairs");
  GivenOptions given;
  for (std::size_t k = 0; k < args.size(); k += 2) {
    const HostValue& name = args[k];
    if (!name.is_text_row() || name.is_empty()) {
      fail_call(function, "options",
                "input " + std::to_string(first_input + static_cast<int>(k)) + " must be an option name");
    }
    const OptionRule* match = nullptr;
    for (const OptionRule& rule : kOptionTable) {
      // A rule counts only if this function takes it, so an option of another function is reported
      // as unknown too.
      if ((rule.functions & bit) != 0 && same_name(name.text_row(), rule.name)) match = &rule;
    }
    if (match == nullptr) {
      const std::string known = names_text(bit);
      // The names are joined by spaces and contain none, so a text without a space holds a single
      // option.
      const bool one = known.find(' ') == std::string::npos;
      fail_call(function, "unknownOption",
                "unknown option '" + name.text_row() + "'; " + (one ? "the only option is " : "the options are ") + known);
    }
    const HostValue* value = &args[k + 1];
    bool replaced = false;
    for (std::size_t g = 0; g < given.names.size(); ++g) {
      // Compares the table's spelling, so "maxcuts" and "MaxCuts" in one call are the same option.
      // The later value replaces the earlier, which is then never checked.
      if (given.names[g] == match->name) {
        given.values[g] = value;
        replaced = true;
      }
    }
    if (!replaced) {
      given.names.push_back(match->name);
      given.values.push_back(value);
    }
  }
  return given;
}

int32_t threads_option(const GivenOptions& given, const std::string& function) {
  const HostValue* value = given.find("Threads");
  if (value == nullptr) return default_thread_count();
  // The order matters: numbers[0] is read only once the value is known to be a single real number.
  // The range test comes before the cast below, which therefore always fits.
  const bool whole = value->is_real_number() && value->count() == 1 && std::isfinite(value->numbers[0]) &&
                     value->numbers[0] >= 1 && value->numbers[0] <= option_rule("Threads").highest &&
                     std::floor(value->numbers[0]) == value->numbers[0];
  if (!whole) {
    fail_call(function, "Threads", "Threads must be a whole number from 1 to " + std::to_string(kMostThreads));
  }
  return static_cast<int32_t>(value->numbers[0]);
}

CallMemory memory_option(const GivenOptions& given, const std::string& function) {
  const HostValue* value = given.find("MemoryLimit");
  if (value == nullptr) {
    const CallMemoryLimit limit = call_memory_limit();
    // The source text travels with the limit and says where it came from.
    return {limit.bytes,
            limit.from_environment ? limit.source : "the memory available less a margin; MemoryLimit sets another"};
  }
  const char* const rule = "MemoryLimit must be a positive whole number of bytes, or a text such as '512M' or '2G'";
  std::string text;
  if (value->is_real_number() && value->count() == 1) {
    const double bytes = value->numbers[0];
    // Written as a negation so that NaN fails too. The upper bound lies just under 2^64, about
    // 1.845e19, which keeps the cast to unsigned long long defined.
    if (!(bytes >= 1 && bytes < 1.8e19 && std::floor(bytes) == bytes)) fail_call(function, "MemoryLimit", rule);
    // A number is turned into its decimal digits, so that numbers and texts go through the same
    // parser.
    text = std::to_string(static_cast<unsigned long long>(bytes));
  } else if (value->is_text_row() && !value->is_empty()) {
    text = value->text_row();
  } else {
    fail_call(function, "MemoryLimit", rule);
  }
  try {
    return {parse_memory_limit(text, "MemoryLimit"), "set by MemoryLimit"};
  } catch (const Failure&) {
    fail_call(function, "MemoryLimit", rule);
  }
}

// Takes the table's exact spelling. A miss is a mistake in the calling code and not in the user's
// input, hence the internal failure. The reference stays valid, as the table is a constant.
const OptionRule& option_rule(const char* name) {
  for (const OptionRule& rule : kOptionTable) {
    if (std::string(rule.name) == name) return rule;
  }
  fail_internal("an option missing from the table");
}

// A new toolbox function that takes options needs a line here as well as its bit in the table;
// with 0 it would have no options at all.
unsigned function_bit(const std::string& function) {
  if (function == "zelkor_fit") return kFitFunction;
  if (function == "zelkor_cv") return kCvFunction;
  if (function == "zelkor_predict") return kPredictFunction;
  if (function == "zelkor_loss") return kLossFunction;
  if (function == "zelkor_ensemble") return kEnsembleFunction;
  return 0;
}
