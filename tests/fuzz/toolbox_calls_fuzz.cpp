// SPDX-License-Identifier: GPL-3.0-or-later
// Random calls of zelkor_fit and zelkor_cv through the toolbox core: X, y
// and name/value pairs of every kind of host value, the names mostly the
// table's (in any case), the values of any type and shape. Every call must
// return or fail with a Failure whose identifier is zelkor:<function>:...
// and whose message starts with the function's name; a model it returns
// must pass zelkor_predict's check and classify the training points. The
// data stay small (n <= 20, d <= 3) and the grids short, so that each input
// is quick under the sanitizers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "fuzz_input.h"
#include "toolbox/toolbox.h"

namespace {

[[noreturn]] void broken(const std::string& function, const std::string& what) {
  std::fprintf(stderr, "toolbox_calls_fuzz: %s: %s\n", function.c_str(), what.c_str());
  std::abort();
}

void silent(void*, Channel, const char*) {}

CallContext context_of(const char* function) {
  CallContext context;
  context.function = function;
  context.hooks.write = silent;
  return context;
}

// Past the end of an input every choice is 0, so choice 0 is always the
// ordinary one: a small whole number, a double, a scalar, a table's name.

// Small whole numbers mostly, then fractions and the values at the edges.
double small_value(FuzzInput& in) {
  switch (in.pick(4)) {
    case 0:
    case 1: return static_cast<double>(in.pick(5));
    case 2: return in.byte() / 255.0;
    default: return edge_value(in);
  }
}

const char* word(FuzzInput& in) {
  static const char* const words[] = {"min", "1se", "1SE", "512M", "0",  "abc", "2g",
                                      "",    "a",   "b",   "ab ",  "no", "yes", "12X"};
  return in.one_of(words);
}

// A consistent value of the given shape, of any type a front end hands over.
HostValue value_of_shape(FuzzInput& in, std::size_t rows, std::size_t cols) {
  const std::size_t count = rows * cols;
  switch (in.pick(12)) {
    case 8: {
      std::vector<std::string> texts(rows);
      const std::size_t width = in.pick(4);
      for (std::string& t : texts) {
        t.assign(width, 'a');
        for (char& c : t) c = static_cast<char>('a' + in.pick(3));
      }
      return HostValue::text_rows(texts, width);
    }
    case 9: {
      std::vector<std::string> texts(count);
      for (std::string& t : texts) t = word(in);
      return HostValue::text_cells(rows, cols, texts);
    }
    case 10: {
      HostValue other;
      other.type = HostValue::Type::other;
      other.class_name = in.flip() ? "cell" : "function_handle";
      other.size = {rows, cols};
      return other;
    }
    case 11: {
      std::vector<HostValue> fields;
      for (std::size_t k = 0; k < count; ++k) fields.push_back(HostValue::scalar(small_value(in)));
      return HostValue::record_column({"a"}, fields);
    }
    default: break;
  }
  std::vector<double> values(count);
  for (double& v : values) v = small_value(in);
  static const char* const classes[] = {"double", "double", "double", "logical", "int32", "single", "uint8"};
  const std::string class_name = in.one_of(classes);
  if (class_name == "logical") {
    for (double& v : values) v = v != 0 ? 1.0 : 0.0;
  } else if (class_name != "double" && class_name != "single") {
    for (double& v : values) v = std::isfinite(v) ? std::trunc(std::max(-1e9, std::min(1e9, v))) : 0.0;
  }
  HostValue value = HostValue::matrix(rows, cols, values, class_name.c_str());
  switch (in.pick(16)) {
    case 13: value.complex = true; break;
    case 14: value.sparse = true; break;
    case 15: value.size = {rows, 1, cols}; break;  // the same elements in three dimensions
    default: break;
  }
  return value;
}

// An option's value: mostly a scalar, else a row, an n-vector, 2 x d, a text.
HostValue option_value(FuzzInput& in, std::size_t n, std::size_t d) {
  switch (in.pick(10)) {
    case 4: return HostValue::row({small_value(in), small_value(in)});
    case 5: return HostValue::text_value(word(in));
    case 6: return value_of_shape(in, in.pick(4), in.pick(4));
    case 7: return value_of_shape(in, in.flip() ? n : 1, in.flip() ? 1 : n);
    case 8: return value_of_shape(in, 2, d);
    case 9: {
      std::vector<double> folds(n);
      for (double& f : folds) f = 1 + in.pick(3);
      return HostValue::column(folds);
    }
    default: return HostValue::scalar(small_value(in));
  }
}

// zelkor_fit's names first, then those of zelkor_cv alone, which zelkor_fit
// meets now and then.
std::string option_name(FuzzInput& in, bool for_cv) {
  static const char* const names[] = {"MaxCuts", "MaxDepth",    "Mode",    "Penalty",       "LeafCost",
                                      "Weights", "Bounds",      "Threads", "MemoryLimit",   "PenaltyWeight",
                                      "KFold",   "Seed",        "Folds",   "Rule",          "Verbose"};
  const bool any = for_cv || in.pick(8) == 7;
  std::string name = names[in.pick(any ? 15 : 10)];
  switch (in.pick(16)) {
    case 14:
      for (char& c : name) c = static_cast<char>(in.flip() ? std::tolower(c) : std::toupper(c));
      break;
    case 15: name = in.flip() ? name.substr(0, name.size() - 1) : std::string(); break;
    default: break;
  }
  return name;
}

// A model a call returned: it passes zelkor_predict's check and classifies
// X (its NaN, which learning may have left out with its rows, as 0).
void check_model(const std::string& function, const HostValue& model, const HostValue& x_given) {
  HostValue x = x_given;
  for (double& v : x.numbers) v = std::isnan(v) ? 0.0 : v;
  Prediction p;
  try {
    p = toolbox_predict(model, x, {HostValue::text_value("Threads"), HostValue::scalar(1)},
                        context_of("zelkor_predict"));
  } catch (const Failure& failure) {
    broken(function, std::string("the model it returned is refused: ") + failure.what());
  }
  const HostValue* names = model.field("ClassNames");
  if (names == nullptr || p.label.rows() != x.rows() || p.node.rows() != x.rows() ||
      p.score.rows() != x.rows() || p.score.cols() != names->rows()) {
    broken(function, "the model's predictions have the wrong shapes: " + std::to_string(p.label.rows()) + " " +
                         std::to_string(p.node.rows()) + " " + std::to_string(p.score.rows()) + "x" +
                         std::to_string(p.score.cols()) + " for " + std::to_string(x.rows()) + " points");
  }
}

template <class Call>
void expect_clean(const std::string& function, Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    const std::string id = failure.identifier();
    if (id.rfind("zelkor:" + function + ":", 0) != 0) broken(function, "a failure identified as '" + id + "'");
    if (std::string(failure.what()).rfind(function + ": ", 0) != 0) {
      broken(function, std::string("a message without the function's name: ") + failure.what());
    }
  } catch (const std::exception& e) {
    broken(function, std::string("an exception that is not a Failure: ") + e.what());
  } catch (...) {
    broken(function, "an exception that is not a Failure");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t n = 1 + in.pick(20);
  const std::size_t d = 1 + in.pick(3);
  const bool for_cv = in.flip();

  HostValue x;
  if (in.pick(16) == 15) {
    x = value_of_shape(in, in.flip() ? n + 1 : n, d);
  } else {
    std::vector<double> values(n * d);
    for (double& v : values) v = in.pick(40) == 39 ? edge_value(in) : in.byte() / 255.0;
    x = HostValue::matrix(n, d, values);
  }
  HostValue y;
  const unsigned classes = 1 + in.pick(3);
  switch (in.pick(12)) {
    case 10: y = value_of_shape(in, in.pick(3) == 2 ? n + 1 : n, 1); break;
    case 11: {
      std::vector<std::string> texts(n);
      for (std::string& t : texts) t = in.flip() ? "no" : "yes";
      y = HostValue::text_cells(n, 1, texts);
      break;
    }
    default: {
      std::vector<double> labels(n);
      for (double& v : labels) v = in.pick(40) == 39 ? edge_value(in) : in.pick(classes);
      y = HostValue::column(labels);
      break;
    }
  }

  // Options that keep the work small come first; the random ones after
  // them may take their place.
  std::vector<HostValue> options = {HostValue::text_value("Threads"), HostValue::scalar(1 + in.pick(2)),
                                    HostValue::text_value("MaxCuts"), HostValue::scalar(in.pick(3))};
  if (for_cv) {
    for (const HostValue& v : {HostValue::text_value("KFold"), HostValue::scalar(2 + in.pick(2)),
                               HostValue::text_value("Penalty"), HostValue::scalar(1 + in.pick(3)),
                               HostValue::text_value("Verbose"), HostValue::flag(false)}) {
      options.push_back(v);
    }
    // Else the default grid: 20 weights of the one penalty kind.
    if (!in.flip()) {
      options.push_back(HostValue::text_value("PenaltyWeight"));
      options.push_back(HostValue::row({0.05, 0.5}));
    }
  }
  const unsigned pairs = in.pick(4);
  for (unsigned k = 0; k < pairs; ++k) {
    options.push_back(in.pick(24) == 23 ? option_value(in, n, d) : HostValue::text_value(option_name(in, for_cv)));
    options.push_back(option_value(in, n, d));
  }
  if (in.pick(24) == 23) options.push_back(option_value(in, n, d));

  if (for_cv) {
    expect_clean("zelkor_cv", [&] {
      const HostValue result = toolbox_cv(x, y, options, context_of("zelkor_cv"));
      const HostValue* model = result.field("Model");
      const HostValue* best = result.field("BestIndex");
      const HostValue* grid = result.field("Grid");
      if (model == nullptr || best == nullptr || grid == nullptr || best->count() != 1 || best->numbers[0] < 1 ||
          best->numbers[0] > static_cast<double>(grid->count())) {
        broken("zelkor_cv", "a result without a model or a best setting in its grid");
      }
      check_model("zelkor_cv", *model, x);
    });
  } else {
    expect_clean("zelkor_fit", [&] {
      const HostValue model = toolbox_fit(x, y, options, context_of("zelkor_fit"));
      check_model("zelkor_fit", model, x);
    });
  }
  return 0;
}
