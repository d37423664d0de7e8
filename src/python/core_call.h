// SPDX-License-Identifier: GPL-3.0-or-later
// A toolbox core call from Python: made with the GIL held, it runs the
// core with the GIL released, and turns every way the call can end into a
// Python result or a Python exception.
//
// While the core runs, what it prints goes to sys.stdout (sys.stderr for
// its standard error), and its interrupt check runs Python's signal
// handlers: Ctrl-C stops the call and raises the KeyboardInterrupt the
// handler raised. Both briefly take the GIL back, on the calling thread.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

#include "toolbox/toolbox.h"

// The exception classes of the module: ZelkorError and its subclasses that
// are also ValueError, MemoryError and RuntimeError. Each instance carries
// the core's identifier (zelkor:<function>:<what>) as .identifier.
void add_error_classes(pybind11::module_& module);

// Runs body on the context of the function ("zelkor_fit", ...) with the GIL
// released. Called with the GIL held; body must not touch Python.
void run_core_call(const std::string& function, const std::function<void(const CallContext&)>& body);

// Raises the Python exception of the exception being handled: a Python one
// as it is, the core's failures as ZelkorError, std::bad_alloc as
// ZelkorMemoryError. Call from inside a catch block, with the GIL held.
[[noreturn]] void raise_as_python(const std::string& function);

// Raises the ValueError of a bad argument the module itself refuses.
[[noreturn]] void raise_bad_argument(const std::string& identifier, const std::string& message);
