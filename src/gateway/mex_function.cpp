// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry: the call runs inside the guarded entry, which hands
// every failure to the host once everything the call made is released.
#include "gateway/call_results.h"
#include "mex.h"
#include "mex/guarded_entry.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  static const EntryIdentifiers ids = {"zelkor:zelkor_core:badInput", "zelkor:zelkor_core:internal",
                                       "zelkor:zelkor_core:outOfMemory", "zelkor:zelkor_core:interrupted"};
  run_entry(run_call, ids, nlhs, plhs, nrhs, prhs);
}
