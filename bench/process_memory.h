// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of this process as the operating system sees it.
#pragma once

#include <cstdint>

// Resident set size now, in bytes; 0 when it cannot be read.
int64_t current_rss_bytes();
// Largest resident set size so far (getrusage ru_maxrss), in bytes.
int64_t peak_rss_bytes();
