// The rule every document population step follows: the first failure ends
// the step, passed on with the step's own code location; the fields written
// before it stay in the document.
#pragma once

#include "platform/base/ur_error.h"

// Returns `call`'s failure from the enclosing step, its code location pushed.
#define IDX_RETURN_ON_ERROR(call)                        \
  do {                                                   \
    CUrError idx_step_err_ = (call);                     \
    if (idx_step_err_.IsError()) return FXPUSH(idx_step_err_); \
  } while (0)
