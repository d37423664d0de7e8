// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's module: its mexFunction is its entry.
#include "mex.h"
#include "toolbox_mex/toolbox_entry.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  zelkor_mex_entry(nlhs, plhs, nrhs, prhs);
}
