// SPDX-License-Identifier: GPL-3.0-or-later
// Checked reads of the toolbox's numeric arguments; each failure names the
// argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mex.h"

// A real, non-sparse double matrix of rows x cols.
const double* double_matrix(const mxArray* array, const std::string& name, std::size_t rows, std::size_t cols);
// An integer-valued real double scalar in lowest..highest.
int32_t integer_scalar(const mxArray* array, const std::string& name, int32_t lowest, int32_t highest);
// A finite real double scalar.
double finite_scalar(const mxArray* array, const std::string& name);
std::string number_text(double value);
