// SPDX-License-Identifier: GPL-3.0-or-later
// One call of zelkor_mex: zelkor_mex('fit', ...) or zelkor_mex('predict', ...).
#pragma once

#include "mex.h"

void toolbox_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
