#include "engine/failure.h"

void fail(const std::string& message) { throw Failure(message); }

void fail_internal(const char* message) { throw Failure(message, true); }
