// SPDX-License-Identifier: GPL-3.0-or-later
#include "python/core_call.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "engine/engine.h"

namespace py = pybind11;

namespace {

// Made once when the module loads, and kept for the interpreter's life (a
// module is never unloaded).
PyObject* zelkor_error = nullptr;
PyObject* value_error = nullptr;
PyObject* memory_error = nullptr;
PyObject* runtime_error = nullptr;

// The Python error raised and not yet handled, taken away from the
// interpreter and given back. Used with the GIL held.
class PythonError {
 public:
  PythonError() = default;
  PythonError(const PythonError&) = delete;
  PythonError& operator=(const PythonError&) = delete;
  // Dropped when raising it failed; a call's scope ends with the GIL held.
  ~PythonError() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }

  void take() {
#if PY_VERSION_HEX >= 0x030C0000
    value_ = PyErr_GetRaisedException();
#else
    PyErr_Fetch(&type_, &value_, &traceback_);
#endif
  }

  void give_back() {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(value_);
#else
    PyErr_Restore(type_, value_, traceback_);
#endif
    type_ = value_ = traceback_ = nullptr;
  }

 private:
  PyObject* type_ = nullptr;  // owned
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// What the hooks of one call share with the call.
struct CallState {
  std::thread::id caller = std::this_thread::get_id();
  // A signal handler raised: the call stops, and its exception is raised
  // in place of the core's interrupted failure.
  std::atomic<bool> stopped{false};
  PythonError error;
};

bool on_caller(const CallState& state) { return std::this_thread::get_id() == state.caller; }

// A text on sys.stdout or sys.stderr, flushed so that a long call's lines
// show while it runs. Python's own failure to print is dropped: the call
// goes on.
void print_python(const char* stream, const char* text) {
  py::gil_scoped_acquire gil;
  try {
    const py::object file = py::module_::import("sys").attr(stream);
    if (file.is_none()) return;
    PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text)), "replace");
    if (decoded == nullptr) throw py::error_already_set();
    file.attr("write")(py::reinterpret_steal<py::str>(decoded));
    file.attr("flush")();
  } catch (const py::error_already_set&) {
  }
}

void write_hook(void* context, Channel channel, const char* text) noexcept {
  const auto& state = *static_cast<const CallState*>(context);
  const bool error_stream = channel == Channel::standard_error;
  try {
    if (on_caller(state)) {
      print_python(error_stream ? "stderr" : "stdout", text);
      return;
    }
  } catch (...) {
  }
  // Never expected off the calling thread; the process's stream then.
  std::fputs(text, error_stream ? stderr : stdout);
}

bool interrupted_hook(void* context) noexcept {
  auto& state = *static_cast<CallState*>(context);
  if (state.stopped.load() || !on_caller(state)) return state.stopped.load();
  try {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      state.error.take();
      state.stopped.store(true);
    }
  } catch (...) {
  }
  return state.stopped.load();
}

// The handler's exception, raised. With the GIL held.
[[noreturn]] void raise_signal_error(CallState& state) {
  state.error.give_back();
  throw py::error_already_set();
}

py::str message_of(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

[[noreturn]] void raise_error(PyObject* type, const std::string& identifier, const std::string& message) {
  const py::object error = py::reinterpret_borrow<py::object>(type)(message_of(message));
  error.attr("identifier") = message_of(identifier);
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* kind_word(FailureKind kind) {
  switch (kind) {
    case FailureKind::input: return "learning";
    case FailureKind::internal: return "internal";
    case FailureKind::out_of_memory: return "outOfMemory";
    case FailureKind::interrupted: return "interrupted";
  }
  return "internal";
}

// The Python exception of a failure. The toolbox core names its failures
// itself; one of the module's own (a result it cannot convert) is named
// by its kind.
[[noreturn]] void raise_failure(const Failure& failure, const std::string& function) {
  std::string identifier = failure.identifier();
  std::string message = failure.what();
  if (identifier.empty()) {
    identifier = "zelkor:" + function + ":" + kind_word(failure.kind());
    message = function + ": " + message;
  }
  if (ends_with(identifier, ":interrupted")) {
    PyErr_SetString(PyExc_KeyboardInterrupt, message.c_str());
    throw py::error_already_set();
  }
  if (ends_with(identifier, ":outOfMemory")) raise_error(memory_error, identifier, message);
  if (ends_with(identifier, ":internal")) raise_error(runtime_error, identifier, message);
  raise_error(value_error, identifier, message);
}

PyObject* new_error_class(py::module_& module, const char* name, PyObject* bases, const char* doc) {
  const std::string qualified = "zelkor._core." + std::string(name);
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
  if (type == nullptr) throw py::error_already_set();
  module.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;  // the new reference stays for the interpreter's life
}

PyObject* error_subclass(py::module_& module, const char* name, PyObject* builtin, const char* doc) {
  const py::tuple bases = py::make_tuple(py::handle(zelkor_error), py::handle(builtin));
  return new_error_class(module, name, bases.ptr(), doc);
}

}  // namespace

void add_error_classes(py::module_& module) {
  zelkor_error = new_error_class(module, "ZelkorError", PyExc_Exception,
                                 "A failed zelkor call. .identifier names it: zelkor:<function>:<what>.");
  if (PyObject_SetAttrString(zelkor_error, "identifier", message_of("").ptr()) != 0) throw py::error_already_set();
  value_error = error_subclass(module, "ZelkorValueError", PyExc_ValueError,
                               "A bad argument or option of a zelkor call, or data it cannot learn from.");
  memory_error = error_subclass(module, "ZelkorMemoryError", PyExc_MemoryError,
                                "A zelkor call that would need more memory than its budget (MemoryLimit).");
  runtime_error = error_subclass(module, "ZelkorRuntimeError", PyExc_RuntimeError,
                                 "An internal consistency failure of a zelkor call.");
}

void run_core_call(const std::string& function, const std::function<void(const CallContext&)>& body) {
  CallState state;
  CallContext context;
  context.function = function;
  context.hooks.write = write_hook;
  context.hooks.interrupted = interrupted_hook;
  context.hooks.context = &state;
  context.progress = [&state](const std::string& line) { write_hook(&state, Channel::host_console, line.c_str()); };
  try {
    py::gil_scoped_release release;
    body(context);
  } catch (...) {
    if (state.stopped.load()) raise_signal_error(state);
    raise_as_python(function);
  }
  // A signal that came as the call ended is not lost.
  if (state.stopped.load()) raise_signal_error(state);
}

void raise_as_python(const std::string& function) {
  try {
    throw;
  } catch (const py::error_already_set&) {
    throw;
  } catch (const py::builtin_exception&) {
    throw;
  } catch (const Failure& failure) {
    raise_failure(failure, function);
  } catch (const std::bad_alloc&) {
    raise_error(memory_error, "zelkor:" + function + ":outOfMemory", function + ": out of memory");
  } catch (const std::exception& error) {
    raise_error(runtime_error, "zelkor:" + function + ":internal", function + ": internal error: " + error.what());
  } catch (...) {
    raise_error(runtime_error, "zelkor:" + function + ":internal", function + ": internal error");
  }
}

void raise_bad_argument(const std::string& identifier, const std::string& message) {
  raise_error(value_error, identifier, message);
}
