// The answer of an operation that this application type does not offer yet.
//
// Every such operation returns error 1001 with one fixed text, made at the
// operation's own code location, and leaves its arguments (the request
// parameter included) to the caller.
#pragma once

#include "platform/base/ur_error.h"

namespace I2 {

// Error 1001 "Operation not available for this application type" at `where`.
CUrError OperationNotAvailable(const FXCodeLocation& where);

}  // namespace I2

// The not-available answer made at the current line.
#define IDX_NOT_AVAILABLE() ::I2::OperationNotAvailable(FXCODELOC)
