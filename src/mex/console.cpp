// SPDX-License-Identifier: GPL-3.0-or-later
#include "mex/console.h"

#include <cstdio>

#include "host/interrupt.h"
#include "mex.h"

namespace {

// The text goes in as an argument, since a '%' in a format would be read as a conversion; every
// channel ends up in the console.
void to_console(void*, Channel, const char* text) { mexPrintf("%s", text); }

void to_console_or_stream(void*, Channel channel, const char* text) {
  if (channel == Channel::host_console) {
    mexPrintf("%s", text);
    return;
  }
  std::FILE* stream = channel == Channel::standard_error ? stderr : stdout;
  std::fputs(text, stream);
  // Stdout is usually fully buffered when sent to a file or pipe, so unflushed text could appear
  // late.
  std::fflush(stream);
}

bool host_interrupted(void*) { return host_interrupt_pending(); }

Hooks hooks_writing(Hooks::Write write) {
  Hooks hooks;
  hooks.write = write;
  hooks.interrupted = host_interrupted;
  return hooks;
}

}  // namespace

Hooks console_hooks() { return hooks_writing(to_console); }

Hooks console_and_stream_hooks() { return hooks_writing(to_console_or_stream); }

void flush_console() {
#ifdef HAVE_OCTAVE
  mexEvalString("fflush(stdout);");
#else
  // In MATLAB, drawnow processes pending screen updates, which brings printed text into view.
  mexEvalString("drawnow;");
#endif
}
