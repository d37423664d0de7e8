// What the engine asks of its front end. The engine never prints by itself
// and never talks to the host: a front end supplies these hooks, and each
// printed line names the channel it belongs on.
#pragma once

enum class Channel {
  host_console,     // the host's console (mexPrintf in Octave and MATLAB)
  standard_output,  // the process's standard output
  standard_error,   // the process's standard error
};

struct Hooks {
  using Write = void (*)(void* context, Channel channel, const char* text);

  Write write = nullptr;  // null: the process's streams, the console being standard output
  void* context = nullptr;

  void print(Channel channel, const char* text) const;
};
