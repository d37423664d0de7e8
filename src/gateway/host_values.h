// SPDX-License-Identifier: GPL-3.0-or-later
// Checked reads of the host's arrays: every value is checked before it is
// read, and a bad one ends the call with a message that names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mex.h"

// A real, non-sparse double array; what names it in messages, e.g.
// "Input 4 (max_cuts)".
void require_real_double(const mxArray* array, const std::string& what);
// As above, and holding at least count values.
void require_values(const mxArray* array, std::size_t count, const std::string& what);
// The first element of a real double array that has one.
double first_value(const mxArray* array, const std::string& what);
// Whether truncating value toward zero gives a 32-bit integer (not for NaN,
// infinities or numbers outside the range).
bool truncates_to_int32(double value);
[[noreturn]] void fail_not_int32(const std::string& what);
// A finite number in the 32-bit range, truncated toward zero.
int32_t truncate_to_int32(double value, const std::string& what);
