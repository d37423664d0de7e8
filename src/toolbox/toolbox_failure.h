// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox core's failures: each carries the identifier
// zelkor:<function>:<what> and a message that starts with the function's
// name, in the words of the toolbox's options.
#pragma once

#include <string>

// A bad argument of the caller's: what is the option or argument at fault
// ("MaxCuts", "X", "y", "model", "options", ...).
[[noreturn]] void fail_call(const std::string& function, const std::string& what, const std::string& message);

// The engine's Failure (or an out-of-memory) during a toolbox call, as a
// failure of the function: the same message after the function's name,
// the identifier zelkor:<function>:<learning|outOfMemory|interrupted|internal>.
// advice, when not empty, ends an out-of-memory message. Call from inside
// a catch block.
[[noreturn]] void rethrow_as_call_failure(const std::string& function, const std::string& advice = "");

// A number as messages show it: NaN, Inf, -Inf, or up to 17 digits.
std::string number_text(double value);
