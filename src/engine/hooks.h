// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine asks of its front end. The engine never prints by itself
// and never talks to the host: a front end supplies these hooks, and each
// printed line names the channel it belongs on. Hooks are called on the
// calling thread only, never by a worker.
#pragma once

enum class Channel {
  host_console,     // the host's console (mexPrintf in Octave and MATLAB)
  standard_output,  // the process's standard output
  standard_error,   // the process's standard error
};

struct Hooks {
  using Write = void (*)(void* context, Channel channel, const char* text);
  using Interrupted = bool (*)(void* context);

  Write write = nullptr;  // null: the process's streams, the console being standard output
  // Whether the user asked the call to stop (Ctrl-C); null: never.
  Interrupted interrupted = nullptr;
  void* context = nullptr;

  void print(Channel channel, const char* text) const;
  // Ends the call with an interrupted Failure when one is pending; learning
  // and classification call it between blocks of work.
  void check_interrupt() const;
};

// Blocks of work between two interrupt checks, sized to take well under a
// tenth of a second each.
constexpr unsigned kPointsPerInterruptCheck = 1u << 14;
constexpr unsigned kParentsPerInterruptCheck = 1u << 10;
