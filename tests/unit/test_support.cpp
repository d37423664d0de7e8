#include "test_support.h"

std::vector<const mxArray*> CallInputs::pointers() const {
  std::vector<const mxArray*> result;
  for (const host::Array& array : arrays) result.push_back(array.get());
  return result;
}
