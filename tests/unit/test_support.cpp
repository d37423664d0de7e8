// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"

#include <algorithm>

#include "engine/learn/tree_copy.h"
#include "engine/learn/worker_team.h"
#include "gateway/call_arguments.h"

// The pointers are borrowed from arrays, in the order the arrays were added, so they must not be
// used after this object is gone or its vector has changed.
std::vector<const mxArray*> CallInputs::pointers() const {
  std::vector<const mxArray*> result;
  for (const host::Array& array : arrays) result.push_back(array.get());
  return result;
}

Settings settings_of(const CallInputs& in, int nlhs) {
  const std::vector<const mxArray*> inputs = in.pointers();
  WorkerTeam team(1);
  return read_call(nlhs, static_cast<int>(inputs.size()), const_cast<const mxArray**>(inputs.data()), team).settings;
}

Settings LearningProblem::settings() const {
  SettingsRequest request;
  request.dim = dim;
  request.nb_c = nb_c;
  // An nb_c of 0 takes the largest label as the class count, so labels {1, 3} give 3 classes. The
  // test for empty labels keeps the end iterator of max_element from being dereferenced.
  if (request.nb_c == 0) request.nb_c = std::max(1, labels.empty() ? 1 : *std::max_element(labels.begin(), labels.end()));
  request.mode = mode;
  request.penalty = penalty;
  request.cst_pen = cst_pen;
  request.empty_pen = empty_pen;
  request.pen_wt = pen_wt;
  request.exper_mode = exper_mode;
  return make_settings(request, labels.data(), labels.size());
}

// The context is this object's address, so the object must outlive the hooks and stay where it is
// while they are in use. Text is appended, so several writes to one channel run together.
Hooks CapturedOutput::hooks() {
  Hooks hooks;
  hooks.context = this;
  hooks.write = [](void* context, Channel channel, const char* text) {
    auto* captured = static_cast<CapturedOutput*>(context);
    (channel == Channel::host_console ? captured->console
                                      : channel == Channel::standard_output ? captured->out : captured->err) += text;
  };
  return hooks;
}

Tree copied(const Bin& root, const ClassSlots& slots) {
  WorkerTeam one_thread(1);
  return copy_tree(root, slots, one_thread);
}

std::string describe(const Cell& cell) {
  std::string text = "(";
  for (std::size_t d = 0; d < cell.position.size(); ++d) {
    if (d > 0) text += ", ";
    text += "r" + std::to_string(cell.resolution[d]) + " p" + std::to_string(cell.position[d]);
  }
  return text + ")";
}
