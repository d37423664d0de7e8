// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/hooks.h"

#include <cstdio>

#include "engine/failure.h"

// Passes text to the front end's write hook or, without one, to the process's streams, flushed at
// once; a pending interrupt becomes a Failure that unwinds the call.
void Hooks::print(Channel channel, const char* text) const {
  if (write != nullptr) {
    write(context, channel, text);
    return;
  }
  std::FILE* stream = channel == Channel::standard_error ? stderr : stdout;
  std::fputs(text, stream);
  std::fflush(stream);
}

void Hooks::check_interrupt() const {
  if (interrupted != nullptr && interrupted(context)) throw Failure(kInterruptedMessage, FailureKind::interrupted);
}
