// The module's one error channel. Code below the entry point raises a
// Failure carrying the exact message; only mexFunction hands it to the host,
// after everything the call made has been released.
#pragma once

#include <exception>
#include <string>

class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failure the caller's input causes.
[[noreturn]] void fail(const std::string& message);

// An internal consistency failure: the message goes to the standard error
// stream, then the call (never the host process) ends with it.
[[noreturn]] void fail_internal(const char* message);
