/*
 * Builds one fixed error 1001 at the location its caller supplies.
 */
#include "core/not_available.h"

namespace I2 {

CUrError OperationNotAvailable(const FXCodeLocation& where) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Operation not available for this application type");
}

}  // namespace I2
