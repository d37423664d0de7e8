#include "engine/failure.h"

#include <cstdio>

void fail(const std::string& message) { throw Failure(message); }

void fail_internal(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  throw Failure(message);
}
