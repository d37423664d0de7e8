// The module's entry. Every failure of a call, whatever raised it, is
// caught here; everything the call made is released as run_guarded
// returns, the message being kept in static storage, and only then is the
// host's error operation called. No C++ exception leaves this function.
#include <cstdio>
#include <exception>
#include <new>

#include "gateway/call_results.h"
#include "engine/failure.h"
#include "mex.h"

namespace {

char failure_message[4096];

void keep_message(const char* prefix, const char* text) {
  std::snprintf(failure_message, sizeof failure_message, "%s%s", prefix, text);
}

// True when the call failed; the message is then in failure_message.
bool run_guarded(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  try {
    run_call(nlhs, plhs, nrhs, prhs);
    return false;
  } catch (const Failure& failure) {
    keep_message("", failure.what());
  } catch (const std::bad_alloc&) {
    keep_message("", "zelkor_core: out of memory");
  } catch (const std::exception& error) {
    keep_message("zelkor_core: internal error: ", error.what());
  } catch (...) {
    keep_message("", "zelkor_core: internal error");
  }
  return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const bool failed = run_guarded(nlhs, plhs, nrhs, prhs);
  if (failed) mexErrMsgTxt(failure_message);
}
