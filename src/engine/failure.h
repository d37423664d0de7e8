// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's one error channel. Code deep inside raises a Failure carrying
// the exact message; only a front end's entry point hands it to the host,
// after everything the call made has been released.
#pragma once

#include <exception>
#include <string>

enum class FailureKind {
  input,          // the caller's input
  internal,       // an internal consistency failure
  out_of_memory,  // past the memory budget
  interrupted,    // the host asked the call to stop
};

class Failure : public std::exception {
 public:
  explicit Failure(std::string message, bool internal = false)
      : message_(std::move(message)), kind_(internal ? FailureKind::internal : FailureKind::input) {}
  Failure(std::string message, FailureKind kind) : message_(std::move(message)), kind_(kind) {}
  // A failure with its own identifier (e.g. "zelkor:zelkor_fit:MaxCuts"),
  // which an entry point hands to the host in place of its kind's.
  Failure(std::string identifier, std::string message, FailureKind kind)
      : message_(std::move(message)), identifier_(std::move(identifier)), kind_(kind) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // An internal consistency failure, whose message also belongs on the
  // standard error stream.
  bool internal() const { return kind_ == FailureKind::internal; }
  FailureKind kind() const { return kind_; }
  // Empty unless the failure was raised with an identifier of its own.
  const std::string& identifier() const { return identifier_; }

 private:
  std::string message_;
  std::string identifier_;
  FailureKind kind_;
};

// A failure the caller's input causes.
[[noreturn]] void fail(const std::string& message);

// An internal consistency failure: learning writes the message to the
// standard error stream through its output hook, then the call (never the
// host process) ends with it.
[[noreturn]] void fail_internal(const char* message);

// The call would need more memory than its budget.
[[noreturn]] void fail_out_of_memory(const std::string& message);

// The message of an interrupted call.
extern const char* const kInterruptedMessage;
