// Small helpers shared by the unit tests.
#pragma once

#include <string>
#include <vector>

#include "host.h"

// Inputs for one call, kept alive for its duration.
struct CallInputs {
  std::vector<host::Array> arrays;

  CallInputs& add(host::Array array) {
    arrays.push_back(std::move(array));
    return *this;
  }
  CallInputs& add_text(const std::string& value) { return add(host::text(value)); }
  CallInputs& add_scalar(double value) { return add(host::scalar(value)); }
  CallInputs& add_row(const std::vector<double>& values) { return add(host::row(values)); }

  std::vector<const mxArray*> pointers() const;
  host::CallResult call(int nlhs = 6) const { return host::call(nlhs, pointers()); }
};
