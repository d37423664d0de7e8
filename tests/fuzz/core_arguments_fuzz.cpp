// SPDX-License-Identifier: GPL-3.0-or-later
// Random argument lists, mostly malformed, through zelkor_core's entry on
// the standalone host. Every call must either fail with a message or return
// the results it promises; the sanitizers catch any read out of bounds,
// leak or undefined behaviour on the way. A small memory budget (set by the
// test) keeps calls that are valid but huge short.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host.h"

namespace {

// Turns the fuzzer's bytes into one argument list, runs it through host::call and aborts through
// broken when the outcome breaks the entry's contract. A quarter of the choices give unrelated
// random arguments; the rest come from near_valid_call, whose matching sizes let a call get past
// the first checks. All choices are drawn from the FuzzInput in a fixed order, so adding, removing
// or moving a draw changes what a saved input means.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "core_arguments_fuzz: %s\n", what);
  std::abort();
}

host::Array random_matrix(FuzzInput& in, std::size_t rows, std::size_t cols) {
  std::vector<double> values(rows * cols);
  for (double& v : values) v = edge_value(in);
  return host::matrix(rows, cols, values);
}

std::string option_name(FuzzInput& in) {
  static const char* const names[] = {"penalty", "pen_wt", "cst_pen", "costs", "expermode", "Penalty", "", "pen"};
  const unsigned choice = in.pick(10);
  if (choice < 8) return names[choice];
  // The explicit length of 12 keeps the zero byte and the four characters after it; without it the
  // string would end after "penalty".
  if (choice == 8) return std::string("penalty\0junk", 12);
  std::string text(in.pick(12), ' ');
  for (char& c : text) c = static_cast<char>(in.byte());
  return text;
}

host::Array random_argument(FuzzInput& in) {
  // Both sizes can be 0, so empty arrays occur, and they are drawn even for a text, which does not
  // use them.
  const std::size_t rows = in.pick(5);
  const std::size_t cols = in.pick(7);
  switch (in.pick(8)) {
    case 0: return host::complex_matrix(rows, cols);
    case 1: return host::sparse_matrix(rows, cols);
    case 2: return host::int32_matrix(rows, cols);
    case 3: return host::text(option_name(in));
    default: return random_matrix(in, rows, cols);
  }
}

// A call close to a valid one: consistent sizes, values at the edges.
std::vector<host::Array> near_valid_call(FuzzInput& in) {
  const std::size_t dim = 1 + in.pick(4);
  const std::size_t n = in.pick(7);
  std::vector<host::Array> args;
  // One choice in eight gives the test matrix a row too many, so its feature count disagrees with
  // that of x.
  const std::size_t test_rows = in.pick(8) == 0 ? dim + 1 : dim;
  const std::size_t test_count = in.pick(4);
  std::vector<double> x(dim * n), y(n), t(test_rows * test_count);
  // A byte divided by 255.0 lies in 0..1, both ends included; the other half of the choices are
  // edge values.
  for (double& v : x) v = in.flip() ? in.byte() / 255.0 : edge_value(in);
  for (double& v : y) v = in.flip() ? in.pick(4) : edge_value(in);
  for (double& v : t) v = edge_value(in);
  args.push_back(host::matrix(dim, n, x));
  args.push_back(in.flip() ? host::row(y) : random_argument(in));
  args.push_back(host::matrix(test_rows, test_count, t));
  // Either one number for all features or one per feature.
  std::vector<double> cuts(in.flip() ? 1 : dim);
  for (double& c : cuts) c = in.pick(8) == 0 ? edge_value(in) : in.pick(5);
  args.push_back(host::row(cuts));
  args.push_back(host::scalar(in.pick(8) == 0 ? edge_value(in) : in.pick(5)));
  const unsigned pairs = in.pick(5);
  for (unsigned k = 0; k < pairs; ++k) {
    args.push_back(host::text(option_name(in)));
    // One choice in four gives the value one element per column of x, the others 1 to 3 elements.
    std::vector<double> value(in.pick(4) == 0 ? n : 1 + in.pick(3));
    for (double& v : value) v = in.flip() ? in.pick(5) : edge_value(in);
    args.push_back(in.pick(6) == 0 ? random_argument(in) : host::row(value));
  }
  // A single argument after the pairs leaves an option name without its value.
  if (in.pick(6) == 0) args.push_back(random_argument(in));
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const int nlhs = static_cast<int>(in.pick(8));
  std::vector<host::Array> args;
  if (in.pick(4) == 0) {
    const unsigned count = in.pick(14);
    for (unsigned k = 0; k < count; ++k) args.push_back(random_argument(in));
  } else {
    args = near_valid_call(in);
  }
  // These are borrowed pointers, so args must stay alive and unchanged until the results are
  // checked.
  std::vector<const mxArray*> inputs;
  for (const host::Array& a : args) inputs.push_back(a.get());

  const host::CallResult result = host::call(nlhs, inputs);
  if (result.failed) {
    if (result.error.empty()) broken("a call failed without a message");
    // 13 is the length of the prefix, its trailing space included.
    if (result.error.compare(0, 13, "zelkor_core: ") == 0) broken("a message carries the module's name");
    if (!result.outputs.empty()) broken("a failed call returned results");
    return 0;
  }
  // A call that asks for no output still returns one, the host's ans.
  const std::size_t expected = static_cast<std::size_t>(nlhs < 1 ? 1 : nlhs);
  if (result.outputs.size() != expected) broken("a call filled another number of results than asked");
  const std::size_t n = mxGetN(inputs[0]);
  // The first result must have one column per column of the first input, also when that has none.
  if (result.outputs[0].rows != 1 || result.outputs[0].cols != n) broken("train_pred is not 1 x nb_train");
  return 0;
}
