// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox entry point's error channel: code below mexFunction raises a
// ToolboxError; only mexFunction hands it to the host, after every owner has
// let go of what it held.
#pragma once

#include <exception>
#include <string>

class ToolboxError : public std::exception {
 public:
  ToolboxError(std::string id, std::string message) : id_(std::move(id)), message_(std::move(message)) {}
  const char* id() const noexcept { return id_.c_str(); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string id_;
  std::string message_;
};

// A bad argument of a call (identifier zelkor:zelkor_mex:badArgument).
[[noreturn]] void fail_argument(const std::string& message);
// A tree struct that is not one (identifier zelkor:zelkor_mex:badTree).
[[noreturn]] void fail_tree(const std::string& message);
