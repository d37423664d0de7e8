// SPDX-License-Identifier: GPL-3.0-or-later
#include "mex/guarded_entry.h"

#include <cstdio>
#include <exception>
#include <new>

#include "engine/engine.h"

namespace {

char failure_identifier[128];
char failure_message[4096];

void keep(const char* identifier, const char* prefix, const char* text) {
  std::snprintf(failure_identifier, sizeof failure_identifier, "%s", identifier);
  std::snprintf(failure_message, sizeof failure_message, "%s%s", prefix, text);
}

const char* kind_identifier(FailureKind kind, const EntryIdentifiers& ids) {
  switch (kind) {
    case FailureKind::input:
      return ids.bad_input;
    case FailureKind::internal:  // its fixed text, as the caller's failures keep theirs
      return ids.internal;
    case FailureKind::out_of_memory:
      return ids.out_of_memory;
    case FailureKind::interrupted:
      return ids.interrupted;
  }
  return ids.internal;
}

// True when the call failed; the identifier and message are then kept.
bool run_guarded(EntryBody body, const EntryIdentifiers& ids, int nlhs, mxArray* plhs[], int nrhs,
                 const mxArray* prhs[]) {
  try {
    body(nlhs, plhs, nrhs, prhs);
    return false;
  } catch (const Failure& failure) {
    const char* identifier =
        failure.identifier().empty() ? kind_identifier(failure.kind(), ids) : failure.identifier().c_str();
    keep(identifier, "", failure.what());
  } catch (const std::bad_alloc&) {
    keep(ids.out_of_memory, "", "out of memory");
  } catch (const std::exception& error) {
    keep(ids.internal, "internal error: ", error.what());
  } catch (...) {
    keep(ids.internal, "", "internal error");
  }
  return true;
}

}  // namespace

void run_entry(EntryBody body, const EntryIdentifiers& ids, int nlhs, mxArray* plhs[], int nrhs,
               const mxArray* prhs[]) {
  if (!run_guarded(body, ids, nlhs, plhs, nrhs, prhs)) return;
  // The message is an argument, not the format: it may hold a '%'.
  mexErrMsgIdAndTxt(failure_identifier, "%s", failure_message);
}
