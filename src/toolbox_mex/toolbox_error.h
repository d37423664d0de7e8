// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox entry point's error channel: code below mexFunction raises a
// ToolboxError; only mexFunction hands it to the host, after every owner has
// let go of what it held.
#pragma once

#include <string>

#include "engine/failure.h"

class ToolboxError : public Failure {
 public:
  ToolboxError(std::string id, std::string message) : Failure(std::move(id), std::move(message), FailureKind::input) {}
  const char* id() const noexcept { return identifier().c_str(); }
};

// A bad argument of a call (identifier zelkor:zelkor_mex:badArgument).
[[noreturn]] void fail_argument(const std::string& message);
// A tree struct that is not one (identifier zelkor:zelkor_mex:badTree).
[[noreturn]] void fail_tree(const std::string& message);
