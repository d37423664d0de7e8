// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_mex's entry: what its mexFunction runs, and what the standalone
// host's tests call in its place.
#pragma once

#include "mex.h"

void zelkor_mex_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
