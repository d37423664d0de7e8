// SPDX-License-Identifier: GPL-3.0-or-later
// One call of zelkor_mex: the command in its first input, then the toolbox
// function the command serves, run by the toolbox core.
//
//   model = zelkor_mex('fit', X, y, name, value, ...)                  zelkor_fit
//   [label, score, node] = zelkor_mex('predict', model, X, name, value, ...)  zelkor_predict
//   cv = zelkor_mex('cv', X, y, name, value, ...)                      zelkor_cv
//   zelkor_mex('check', model, function)      the model check of zelkor_view, zelkor_plot
//
// The arrays are converted to the core's values and back, and nothing else
// is decided here: a failure of the core carries its function's
// identifier; a bad command or call of the module itself fails with
// zelkor:zelkor_mex:badArgument.
#pragma once

#include "mex.h"

void toolbox_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
