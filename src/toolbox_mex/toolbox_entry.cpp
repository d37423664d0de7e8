// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/toolbox_entry.h"

#include "mex/guarded_entry.h"
#include "toolbox_mex/toolbox_call.h"

// Hands toolbox_call to run_entry together with the module's four failure identifiers, which are
// constant and built once, on the first call.
void zelkor_mex_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  static const EntryIdentifiers ids = {"zelkor:zelkor_mex:learning", "zelkor:zelkor_mex:internal",
                                       "zelkor:zelkor_mex:outOfMemory", "zelkor:zelkor_mex:interrupted"};
  run_entry(toolbox_call, ids, nlhs, plhs, nrhs, prhs);
}
