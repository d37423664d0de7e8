// SPDX-License-Identifier: GPL-3.0-or-later
// How code below the learning layer is handed threads: a caller that has
// them passes a ShareOut, and the work is split into tasks that any
// thread may run.
#pragma once

#include <cstdint>
#include <functional>

// Runs job(task) once for every task 0..tasks-1, in any order or side by
// side, and returns once all have ended; a task's failure is raised then.
using ShareOut = std::function<void(int32_t tasks, const std::function<void(int32_t task)>& job)>;
