// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/toolbox_failure.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

#include "engine/engine.h"

// Function "zelkor_fit" with what "X" gives the identifier zelkor:zelkor_fit:X.
void fail_call(const std::string& function, const std::string& what, const std::string& message) {
  throw Failure("zelkor:" + function + ":" + what, function + ": " + message, FailureKind::input);
}

namespace {

// The engine words its advice in zelkor_core's names; the toolbox's options
// are MaxCuts and MaxDepth.
std::string in_toolbox_words(std::string message) {
  const char* const names[][2] = {{"max_cuts", "MaxCuts"}, {"max_depth", "MaxDepth"}};
  for (const auto& name : names) {
    const std::string engine_name = name[0];
    // The search resumes where the replacement was put; this ends because the new name does not
    // contain the old one.
    for (std::size_t at = message.find(engine_name); at != std::string::npos; at = message.find(engine_name, at)) {
      message.replace(at, engine_name.size(), name[1]);
    }
  }
  return message;
}

}  // namespace

void rethrow_as_call_failure(const std::string& function, const std::string& advice) {
  try {
    // Raises the exception in flight again so the handlers below can sort it by type; types they
    // do not name pass through unchanged.
    throw;
  } catch (const Failure& failure) {
    // A failure with an identifier keeps its wording, so the function's name is not put in front
    // twice.
    if (!failure.identifier().empty()) throw;
    // Kinds without a line of their own below, input among them, stay "learning".
    const char* what = "learning";
    if (failure.kind() == FailureKind::out_of_memory) what = "outOfMemory";
    if (failure.kind() == FailureKind::interrupted) what = "interrupted";
    if (failure.kind() == FailureKind::internal) what = "internal";
    std::string message = function + ": " + in_toolbox_words(failure.what());
    if (failure.kind() == FailureKind::out_of_memory && !advice.empty()) message += "; " + advice;
    throw Failure("zelkor:" + function + ":" + what, message, failure.kind());
  } catch (const std::bad_alloc&) {
    throw Failure("zelkor:" + function + ":outOfMemory", function + ": out of memory", FailureKind::out_of_memory);
  }
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  // 17 significant digits tell any two doubles apart, at the price of 0.1 showing as
  // 0.10000000000000001.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}
