// SPDX-License-Identifier: GPL-3.0-or-later
// What a task on another thread would print, kept for the calling thread to
// print once the task has ended: the tasks' lines, printed in task order,
// come out as one thread going through the tasks in turn would print them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/hooks.h"

class DeferredLines {
 public:
  DeferredLines() {
    hooks_.write = [](void* context, Channel channel, const char* text) {
      static_cast<DeferredLines*>(context)->lines_.emplace_back(channel, text);
    };
    hooks_.context = this;
  }
  DeferredLines(const DeferredLines&) = delete;
  DeferredLines& operator=(const DeferredLines&) = delete;

  const Hooks& hooks() const { return hooks_; }
  void print_to(const Hooks& hooks) {
    for (const auto& line : lines_) hooks.print(line.first, line.second.c_str());
    lines_.clear();
  }

 private:
  Hooks hooks_;
  std::vector<std::pair<Channel, std::string>> lines_;
};
