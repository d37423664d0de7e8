// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/failure.h"

// Throws the engine's Failures, one function per kind; the interrupted kind is thrown by
// Hooks::check_interrupt() with this text.
const char* const kInterruptedMessage = "interrupted";

void fail(const std::string& message) { throw Failure(message); }

void fail_internal(const char* message) { throw Failure(message, true); }

void fail_out_of_memory(const std::string& message) { throw Failure(message, FailureKind::out_of_memory); }
