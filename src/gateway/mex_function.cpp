// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry. Every failure of a call, whatever raised it, is
// caught here; everything the call made is released as run_guarded
// returns, the message being kept in static storage, and only then is the
// host's error operation called. No C++ exception leaves this function.
//
// Octave puts the module's name before every message ("zelkor_core: ...")
// and MATLAB shows it above the message, so no message carries it itself.
#include <cstdio>
#include <exception>
#include <new>

#include "gateway/call_results.h"
#include "engine/failure.h"
#include "mex.h"

namespace {

char failure_message[4096];
const char* failure_identifier = nullptr;

void keep_message(const char* identifier, const char* prefix, const char* text) {
  failure_identifier = identifier;
  std::snprintf(failure_message, sizeof failure_message, "%s%s", prefix, text);
}

// True when the call failed; the message is then in failure_message.
bool run_guarded(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  try {
    run_call(nlhs, plhs, nrhs, prhs);
    return false;
  } catch (const Failure& failure) {
    switch (failure.kind()) {
      case FailureKind::input:
        keep_message("zelkor:zelkor_core:badInput", "", failure.what());
        break;
      case FailureKind::internal:  // its fixed text, as the caller's failures keep theirs
        keep_message("zelkor:zelkor_core:internal", "", failure.what());
        break;
      case FailureKind::out_of_memory:
        keep_message("zelkor:zelkor_core:outOfMemory", "", failure.what());
        break;
      case FailureKind::interrupted:
        keep_message("zelkor:zelkor_core:interrupted", "", failure.what());
        break;
    }
  } catch (const std::bad_alloc&) {
    keep_message("zelkor:zelkor_core:outOfMemory", "", "out of memory");
  } catch (const std::exception& error) {
    keep_message("zelkor:zelkor_core:internal", "internal error: ", error.what());
  } catch (...) {
    keep_message("zelkor:zelkor_core:internal", "", "internal error");
  }
  return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const bool failed = run_guarded(nlhs, plhs, nrhs, prhs);
  if (!failed) return;
  // Every failure has an identifier; the host keeps the text as it is. The
  // message is an argument, not the format: it may hold a '%'.
  mexErrMsgIdAndTxt(failure_identifier, "%s", failure_message);
}
