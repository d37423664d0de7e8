// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's hooks in a MEX call: what it prints goes to the host's
// console, and Ctrl-C in the host stops it. Called on the host's main
// thread only.
#pragma once

#include "engine/engine.h"

// Every channel to the host's console.
Hooks console_hooks();
// The console channel to the host's console, the standard streams to the
// process's own.
Hooks console_and_stream_hooks();
// Shows at once what was printed so far (a progress line is worth
// something only then).
void flush_console();
