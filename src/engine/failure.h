// The engine's one error channel. Code deep inside raises a Failure carrying
// the exact message; only a front end's entry point hands it to the host,
// after everything the call made has been released.
#pragma once

#include <exception>
#include <string>

class Failure : public std::exception {
 public:
  explicit Failure(std::string message, bool internal = false)
      : message_(std::move(message)), internal_(internal) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // An internal consistency failure, whose message also belongs on the
  // standard error stream.
  bool internal() const { return internal_; }

 private:
  std::string message_;
  bool internal_;
};

// A failure the caller's input causes.
[[noreturn]] void fail(const std::string& message);

// An internal consistency failure: learning writes the message to the
// standard error stream through its output hook, then the call (never the
// host process) ends with it.
[[noreturn]] void fail_internal(const char* message);
