// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one option's value: the checks every option of a kind shares,
// with the range the option table gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/host_value.h"
#include "toolbox/options.h"

// The option as real, finite numbers (a non-empty numeric or logical
// array), or null when it is not given.
const HostValue* real_option(const GivenOptions& given, const char* name, const std::string& function);

// One whole number in the table's range; default when not given.
int32_t integer_option(const GivenOptions& given, const char* name, int32_t fallback, const std::string& function);
// The same with the range given here (a range the data sets, e.g. KFold's).
double integer_option_in(const GivenOptions& given, const char* name, double fallback, double lowest, double highest,
                         const std::string& function);

// A list of whole numbers in the table's range, repeats dropped, in the
// order given; default when not given.
std::vector<int32_t> integer_list_option(const GivenOptions& given, const char* name, std::vector<int32_t> fallback,
                                         const std::string& function);

// 'MaxDepth': whole numbers in the table's range, or Inf for no budget
// (kNoDepthBudget); one value, or with list a vector of them, repeats
// dropped, in the order given. Empty when not given.
std::vector<int32_t> depth_option(const GivenOptions& given, bool list, const std::string& function);

// A scalar true or false; default when not given.
bool flag_option(const GivenOptions& given, const char* name, bool fallback, const std::string& function);
