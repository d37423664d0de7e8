// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor._core: the toolbox core's calls for Python. It converts values and
// holds no rule of its own, so a call learns what zelkor_fit, zelkor_predict
// and zelkor_cv learn in Octave for the same values.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "python/core_call.h"
#include "python/python_values.h"
#include "toolbox/toolbox.h"

namespace py = pybind11;

namespace {

// [name, value, name, value, ...] as the core's option values; their
// pairing and names are the core's to check.
std::vector<HostValue> options_of(py::handle options) {
  if (!PyList_Check(options.ptr()) && !PyTuple_Check(options.ptr())) {
    const std::string name = py::type::handle_of(options).attr("__name__").cast<std::string>();
    throw py::type_error("options must be a list [name, value, ...], not " + name);
  }
  std::vector<HostValue> values;
  for (const py::handle option : py::reinterpret_borrow<py::sequence>(options)) values.push_back(host_value_of(option));
  return values;
}


using LearningCall = HostValue (*)(const HostValue&, const HostValue&, const std::vector<HostValue>&,
                                   const CallContext&);

// Every exception of a call leaves it as a Python exception.
py::object learn(LearningCall call, const char* function, py::handle x, py::handle y, py::handle options) {
  try {
    const HostValue x_value = host_value_of(x);
    const HostValue y_value = host_value_of(y);
    const std::vector<HostValue> option_values = options_of(options);
    HostValue result;
    run_core_call(function,
                  [&](const CallContext& context) { result = call(x_value, y_value, option_values, context); });
    return python_value_of(result);
  } catch (...) {
    raise_as_python(function);
  }
}

py::object fit(py::handle x, py::handle y, py::handle options) { return learn(toolbox_fit, "zelkor_fit", x, y, options); }

py::tuple predict(py::handle model, py::handle x, py::handle options, bool scores) {
  const char* const function = "zelkor_predict";
  try {
    const HostValue model_value = host_value_of(model);
    const HostValue x_value = host_value_of(x);
    const std::vector<HostValue> option_values = options_of(options);
    Prediction prediction;
    run_core_call(function, [&](const CallContext& context) {
      prediction = toolbox_predict(model_value, x_value, option_values, context, scores);
    });
    return py::make_tuple(python_value_of(prediction.label),
                          scores ? python_value_of(prediction.score) : py::object(py::none()),
                          python_value_of(prediction.node));
  } catch (...) {
    raise_as_python(function);
  }
}

py::object cross_validate(py::handle x, py::handle y, py::handle options) {
  py::object result = learn(toolbox_cv, "zelkor_cv", x, y, options);
  // A grid of one setting is a 1 x 1 struct, which converts to a dict; the
  // grid is a list of dicts whatever its length.
  if (PyDict_Check(result.ptr())) {
    py::dict cv = py::reinterpret_borrow<py::dict>(result);
    if (cv.contains("Grid") && PyDict_Check(py::object(cv["Grid"]).ptr())) {
      py::list grid;
      grid.append(cv["Grid"]);
      cv["Grid"] = grid;
    }
  }
  return result;
}

// A struct array of one element converts to a dict: an ensemble's Trees
// and Scaling are lists of dicts whatever their length.
py::object ensemble(py::handle x, py::handle y, py::handle options) {
  py::object result = learn(toolbox_ensemble, "zelkor_ensemble", x, y, options);
  if (PyDict_Check(result.ptr())) {
    py::dict ens = py::reinterpret_borrow<py::dict>(result);
    for (const char* name : {"Trees", "Scaling"}) {
      if (ens.contains(name) && PyDict_Check(py::object(ens[name]).ptr())) {
        py::list items;
        items.append(ens[name]);
        ens[name] = items;
      }
    }
  }
  return result;
}

void check(py::handle model, py::handle function) {
  std::string name;
  if (PyUnicode_Check(function.ptr())) name = function.cast<std::string>();
  if (!HostValue::is_host_name(name)) {
    raise_bad_argument("zelkor:_core:badArgument",
                       "check: function must be a function's name such as 'zelkor_view'");
  }
  try {
    const HostValue model_value = host_value_of(model);
    run_core_call(name, [&](const CallContext& context) { toolbox_check_model(model_value, context); });
  } catch (...) {
    raise_as_python(name);
  }
}

// ---- For the tests of the conversions.

const char* type_word(HostValue::Type type) {
  switch (type) {
    case HostValue::Type::number: return "number";
    case HostValue::Type::text: return "text";
    case HostValue::Type::text_list: return "text_list";
    case HostValue::Type::record: return "record";
    case HostValue::Type::other: return "other";
  }
  return "other";
}

// The value the core would get, field by field (a record's fields as the
// same kind of dict).
py::dict described(const HostValue& value) {
  py::dict d;
  d["type"] = type_word(value.type);
  d["class_name"] = value.class_name;
  d["size"] = py::cast(value.size);
  d["complex"] = value.complex;
  d["numbers"] = py::cast(value.numbers);
  py::list texts;
  for (const std::string& text : value.texts) texts.append(py::bytes(text));
  d["texts"] = texts;
  py::list names;
  for (const std::string& name : value.field_names) names.append(py::bytes(name));
  d["field_names"] = names;
  py::list fields;
  for (const HostValue& field : value.fields) fields.append(described(field));
  d["fields"] = fields;
  return d;
}

py::dict describe(py::handle value) {
  try {
    return described(host_value_of(value));
  } catch (...) {
    raise_as_python("_describe");
  }
}

py::object round_trip(py::handle value) {
  try {
    return python_value_of(host_value_of(value));
  } catch (...) {
    raise_as_python("_round_trip");
  }
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() =
      "zelkor's compiled core: the toolbox's zelkor_fit, zelkor_predict, zelkor_cv and zelkor_ensemble on Python values.\n\n"
      "Options are a flat list [name, value, ...] with the toolbox's option names. Numbers go in as numpy\n"
      "arrays (a 1-D array of n is an n x 1 column), texts as str, lists of texts as lists of str, structs\n"
      "as dicts. Results come back as float64 (or bool) 2-D arrays, str, lists of str and dicts.\n"
      "Learning runs with the GIL released; Ctrl-C stops it with KeyboardInterrupt. A failure raises a\n"
      "ZelkorError subclass (ValueError, MemoryError or RuntimeError) whose .identifier names it.";
  add_error_classes(module);
  module.def("fit", &fit, py::arg("X"), py::arg("y"), py::arg("options"),
             "fit(X, y, options) -> dict\n\nzelkor_fit(X, y, name, value, ...): the model's struct as a dict.");
  module.def("predict", &predict, py::arg("model"), py::arg("X"), py::arg("options"), py::arg("scores") = true,
             "predict(model, X, options, scores=True) -> (label, score, node)\n\n"
             "zelkor_predict(model, X, name, value, ...): the labels (in the kind of the model's class names),\n"
             "the m x K class shares (None unless scores) and the 1-based leaf of each point.");
  module.def("cv", &cross_validate, py::arg("X"), py::arg("y"), py::arg("options"),
             "cv(X, y, options) -> dict\n\n"
             "zelkor_cv(X, y, name, value, ...): the cross-validation's struct; its Grid is a list of dicts,\n"
             "its Model the refit on all the data.");
  module.def("ensemble", &ensemble, py::arg("X"), py::arg("y"), py::arg("options"),
             "ensemble(X, y, options) -> dict\n\n"
             "zelkor_ensemble(X, y, name, value, ...): the ensemble's struct; its Trees a list of the trees'\n"
             "models. predict takes it as it takes a model.");
  module.def("check", &check, py::arg("model"), py::arg("function"),
             "check(model, function) -> None\n\n"
             "Raises ZelkorValueError unless model is a valid model; function names the caller in the message.");
  // Not for users: what the core gets of a value, and the value back as
  // the core's results come back.
  module.def("_describe", &describe, py::arg("value"));
  module.def("_round_trip", &round_trip, py::arg("value"));
}
