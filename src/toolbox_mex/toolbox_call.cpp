// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/toolbox_call.h"

#include <cstddef>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "mex/console.h"
#include "toolbox/host_value.h"
#include "toolbox/toolbox.h"
#include "toolbox_mex/host_value_conversion.h"

namespace {

// Dispatches one call of the module on the command text in its first input: toolbox_call reads it
// and hands the raw argument lists to that command's function. Each of these checks the numbers of
// outputs and inputs first, then converts the inputs to HostValue, runs one toolbox function and
// sets plhs last, if it has results. A wrong call is thus refused before its data arrays are read,
// and a failure leaves as an exception. learning_command holds the sequence that fit, cv and
// ensemble share.
const char* const kCommands = "'fit', 'predict', 'cv', 'ensemble', 'loss', 'importance' and 'check'";

[[noreturn]] void fail_argument(const std::string& message) {
  throw Failure("zelkor:zelkor_mex:badArgument", message, FailureKind::input);
}

// A text as a message shows it: at most its first 40 bytes, in whole characters.
std::string shown(const std::string& text) {
  if (text.size() <= 40) return text;
  // A byte of the form 10xxxxxx continues a UTF-8 character. If a two-byte character sits at
  // indices 39 and 40, text[40] is such a byte, so end steps back to 39 and the character is
  // dropped whole.
  std::size_t end = 40;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
  return text.substr(0, end) + "...";
}

// The class is tested before the conversion, so a large numeric first input is refused without
// being read. Text that is empty or not a single row fails in the same way as a missing command.
std::string command_of(int nrhs, const mxArray* prhs[]) {
  if (nrhs >= 1 && mxIsChar(prhs[0])) {
    const HostValue command = read_host_value(prhs[0]);
    if (command.is_text_row() && !command.is_empty()) return command.text_row();
  }
  fail_argument(std::string("the first input must be a command: ") + kCommands);
}

// nlhs is 0 when the caller assigns nothing. That passes for every command, and those with results
// still set plhs[0], which the host then shows as ans.
void check_outputs(int nlhs, int most, const char* command) {
  if (nlhs <= most) return;
  if (most == 0) fail_argument(std::string(command) + " returns no result");
  fail_argument(std::string(command) + " returns at most " + std::to_string(most) +
                (most == 1 ? " result" : " results"));
}

// nrhs counts the command too: a least of 3 means the command and two arguments.
void check_inputs(int nrhs, int least, const char* usage) {
  if (nrhs < least) fail_argument(std::string("too few inputs: ") + usage);
}

// Inputs first..nrhs-1 as the core's values.
std::vector<HostValue> values_from(int first, int nrhs, const mxArray* prhs[]) {
  // Stays empty when nothing follows the fixed inputs. Whether the values pair up as names and
  // values is not checked here.
  std::vector<HostValue> values;
  for (int k = first; k < nrhs; ++k) values.push_back(read_host_value(prhs[k]));
  return values;
}

void print_progress(const std::string& line) {
  // The line is passed as an argument and not as the format, so a percent sign in it prints as it
  // stands.
  mexPrintf("%s", line.c_str());
  flush_console();
}

// The name expected is that of the toolbox function, such as zelkor_fit, and not the command
// 'fit'.
CallContext context_for(const std::string& function) {
  CallContext context;
  context.function = function;
  context.hooks = console_hooks();
  context.progress = print_progress;
  return context;
}

// fit and cv: X, y and options in, one struct out.
using LearningCall = HostValue (*)(const HostValue&, const HostValue&, const std::vector<HostValue>&,
                                   const CallContext&);

void learning_command(LearningCall call, const char* command, const char* function, const char* usage, int nlhs,
                      mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 1, command);
  check_inputs(nrhs, 3, usage);
  const HostValue x = read_host_value(prhs[1]);
  const HostValue y = read_host_value(prhs[2]);
  const HostValue result = call(x, y, values_from(3, nrhs, prhs), context_for(function));
  // The slot is set only once the whole array exists; release then gives up ownership, and the
  // host frees the array from there on.
  plhs[0] = make_host_array(result).release();
}

void fit(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  learning_command(toolbox_fit, "fit", "zelkor_fit", "model = zelkor_mex('fit', X, y, name, value, ...)", nlhs, plhs,
                   nrhs, prhs);
}

void predict(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 3, "predict");
  check_inputs(nrhs, 3, "[label, score, node] = zelkor_mex('predict', model, X, name, value, ...)");
  const HostValue model = read_host_value(prhs[1]);
  const HostValue x = read_host_value(prhs[2]);
  const Prediction prediction =
      toolbox_predict(model, x, values_from(3, nrhs, prhs), context_for("zelkor_predict"), nlhs > 1);
  // Every result is made before any is handed over.
  OwnedArray label = make_host_array(prediction.label);
  // A result that was not asked for stays null, and its slot in plhs is left untouched. If making
  // a later array throws, the owners of the earlier ones free them.
  OwnedArray score = nlhs > 1 ? make_host_array(prediction.score) : nullptr;
  OwnedArray node = nlhs > 2 ? make_host_array(prediction.node) : nullptr;
  plhs[0] = label.release();
  if (score) plhs[1] = score.release();
  if (node) plhs[2] = node.release();
}

void cross_validate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  learning_command(toolbox_cv, "cv", "zelkor_cv", "cv = zelkor_mex('cv', X, y, name, value, ...)", nlhs, plhs, nrhs,
                   prhs);
}

void ensemble(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  learning_command(toolbox_ensemble, "ensemble", "zelkor_ensemble", "ens = zelkor_mex('ensemble', X, y, name, value, ...)",
                   nlhs, plhs, nrhs, prhs);
}

void loss(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 2, "loss");
  check_inputs(nrhs, 4, "[loss, confusion] = zelkor_mex('loss', model, X, y, name, value, ...)");
  const HostValue model = read_host_value(prhs[1]);
  const HostValue x = read_host_value(prhs[2]);
  const HostValue y = read_host_value(prhs[3]);
  const Loss result = toolbox_loss(model, x, y, values_from(4, nrhs, prhs), context_for("zelkor_loss"));
  OwnedArray value = make_host_array(result.loss);
  OwnedArray confusion = nlhs > 1 ? make_host_array(result.confusion) : nullptr;
  plhs[0] = value.release();
  if (confusion) plhs[1] = confusion.release();
}

void importance(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 1, "importance");
  // No name-value pairs are accepted, so the count must be exact: the command and the model.
  if (nrhs != 2) fail_argument("importance takes a model: zelkor_mex('importance', model)");
  plhs[0] = make_host_array(toolbox_importance(read_host_value(prhs[1]), context_for("zelkor_importance"))).release();
}

void check(int nlhs, mxArray*[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 0, "check");
  if (nrhs != 3) fail_argument("check takes a model and a function's name: zelkor_mex('check', model, function)");
  // Only a char input is converted; for any other a default HostValue goes into the test below, so
  // a large array in this place is not read.
  const HostValue function = mxIsChar(prhs[2]) ? read_host_value(prhs[2]) : HostValue();
  if (!function.is_text_row() || !HostValue::is_host_name(function.text_row())) {
    fail_argument("check's function (input 3) must be a function's name such as 'zelkor_view'");
  }
  // The name is checked before this point because it becomes the context's function, under which a
  // bad model is reported.
  toolbox_check_model(read_host_value(prhs[1]), context_for(function.text_row()));
}

}  // namespace

// The comparison is exact, so 'Fit' or a command with a trailing space is unknown.
void toolbox_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const std::string command = command_of(nrhs, prhs);
  if (command == "fit") {
    fit(nlhs, plhs, nrhs, prhs);
  } else if (command == "predict") {
    predict(nlhs, plhs, nrhs, prhs);
  } else if (command == "cv") {
    cross_validate(nlhs, plhs, nrhs, prhs);
  } else if (command == "ensemble") {
    ensemble(nlhs, plhs, nrhs, prhs);
  } else if (command == "loss") {
    loss(nlhs, plhs, nrhs, prhs);
  } else if (command == "importance") {
    importance(nlhs, plhs, nrhs, prhs);
  } else if (command == "check") {
    check(nlhs, plhs, nrhs, prhs);
  } else {
    fail_argument("unknown command '" + shown(command) + "'; the commands are " + kCommands);
  }
}
