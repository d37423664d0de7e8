// SPDX-License-Identifier: GPL-3.0-or-later
// What the machine offers a call, behind one small interface: the memory
// available now, the threads it may run at once, and the process's environment.
// It sits below the engine and includes none of it. Each has a portable
// fallback where the system gives no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The memory a call could use now, in bytes: MemAvailable on Linux, the
// physical memory on other systems; the largest size_t when unknown.
std::size_t available_memory_bytes();

// The environment variable's value; false when it is not set.
bool environment_value(const char* name, std::string& value);

// The threads this process can run at once, at least 1 and at most 1024:
// on Linux the CPUs of its affinity mask, elsewhere (or when the mask
// cannot be read) the machine's hardware threads.
int32_t hardware_threads();
