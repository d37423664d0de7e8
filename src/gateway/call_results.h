// SPDX-License-Identifier: GPL-3.0-or-later
// A whole call: the inputs read, the tree learned, every point classified,
// the tree measured and the results handed to the host.
#pragma once

#include "mex.h"

void run_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
