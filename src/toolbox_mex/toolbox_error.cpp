// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/toolbox_error.h"

// Both functions throw a ToolboxError and never return; fail_tree also prefixes its message with
// "invalid tree: ".
void fail_argument(const std::string& message) { throw ToolboxError("zelkor:zelkor_mex:badArgument", message); }

void fail_tree(const std::string& message) { throw ToolboxError("zelkor:zelkor_mex:badTree", "invalid tree: " + message); }
