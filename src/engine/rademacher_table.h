// SPDX-License-Identifier: GPL-3.0-or-later
// Expected absolute deviation E|n - 2B| of n fair coin flips, B ~ Bin(n, 1/2),
// for n = 0..N: the penalty table of penalty kind 3.
#pragma once

#include <cstdint>
#include <vector>

std::vector<double> rademacher_deviations(int32_t N);
