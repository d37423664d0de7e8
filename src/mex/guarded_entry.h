// SPDX-License-Identifier: GPL-3.0-or-later
// The one way out of a MEX entry. The entry's body runs inside; every
// failure, whatever raised it, is caught, its identifier and message kept
// in static storage while everything the call made is released, and only
// then is the host's error operation called. No C++ exception leaves it.
#pragma once

#include "mex.h"

using EntryBody = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// The identifiers of failures that carry none of their own, by kind.
struct EntryIdentifiers {
  const char* bad_input;
  const char* internal;
  const char* out_of_memory;
  const char* interrupted;
};

// Runs body; on a failure, calls the host's error operation once body's
// locals are gone. Octave puts the module's name before the message and
// MATLAB shows it above, so no message carries it itself.
void run_entry(EntryBody body, const EntryIdentifiers& ids, int nlhs, mxArray* plhs[], int nrhs,
               const mxArray* prhs[]);
