// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's entry. Every failure of a call is caught here; its
// identifier and message are kept in static storage while everything the
// call made is released, and only then is the host's error operation
// called. No C++ exception leaves this function.
#include <cstdio>
#include <exception>
#include <new>

#include "engine/failure.h"
#include "mex.h"
#include "toolbox/toolbox_call.h"
#include "toolbox/toolbox_error.h"

namespace {

char failure_id[128];
char failure_message[4096];

void keep(const char* id, const char* prefix, const char* text) {
  std::snprintf(failure_id, sizeof failure_id, "%s", id);
  std::snprintf(failure_message, sizeof failure_message, "%s%s", prefix, text);
}

// True when the call failed; the identifier and message are then kept.
bool run_guarded(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  try {
    toolbox_call(nlhs, plhs, nrhs, prhs);
    return false;
  } catch (const ToolboxError& error) {
    keep(error.id(), "", error.what());
  } catch (const Failure& failure) {
    switch (failure.kind()) {
      case FailureKind::input:
        keep("zelkor:zelkor_mex:learning", "", failure.what());
        break;
      case FailureKind::internal:
        keep("zelkor:zelkor_mex:internal", "", failure.what());
        break;
      case FailureKind::out_of_memory:
        keep("zelkor:zelkor_mex:outOfMemory", "", failure.what());
        break;
      case FailureKind::interrupted:
        keep("zelkor:zelkor_mex:interrupted", "", failure.what());
        break;
    }
  } catch (const std::bad_alloc&) {
    keep("zelkor:zelkor_mex:outOfMemory", "", "out of memory");
  } catch (const std::exception& error) {
    keep("zelkor:zelkor_mex:internal", "internal error: ", error.what());
  } catch (...) {
    keep("zelkor:zelkor_mex:internal", "", "internal error");
  }
  return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (run_guarded(nlhs, plhs, nrhs, prhs)) mexErrMsgIdAndTxt(failure_id, "%s", failure_message);
}
