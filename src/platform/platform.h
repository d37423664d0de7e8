// What the machine offers a call, behind one small interface: the memory
// available now, and the process's environment. Each has a portable
// fallback where the system gives no answer.
#pragma once

#include <cstddef>
#include <string>

// The memory a call could use now, in bytes: MemAvailable on Linux, the
// physical memory on other systems; the largest size_t when unknown.
std::size_t available_memory_bytes();

// The environment variable's value; false when it is not set.
bool environment_value(const char* name, std::string& value);
