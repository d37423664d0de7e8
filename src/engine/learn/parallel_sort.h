// SPDX-License-Identifier: GPL-3.0-or-later
// radix_sort (key_sort.h) on a team: the same passes, each counted and
// scattered block by block. Blocks take their share of each digit's run in
// block order, so every pass stays stable and the result is radix_sort's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/learn/worker_team.h"
#include "engine/left_unset.h"

// On the calling thread.
void radix_sort(UnsetVector<uint64_t>& values, int32_t from_bit, int32_t to_bit, WorkerTeam& team);
// The same over n values in place.
void radix_sort(uint64_t* values, std::size_t n, int32_t from_bit, int32_t to_bit, WorkerTeam& team);
