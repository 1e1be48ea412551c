// Log lines and errors written on behalf of an operation.
//
// A handler or worker operation hands its code location (FXCODELOC, made in
// the operation's own body) to the helpers it calls; what they log and the
// errors they make then name that operation, not the helper that happens to
// write the line.
#pragma once

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

// EV_LOG with the function of `where` as prefix: written only when the
// current level is at least `level`, the prefix from level 2 on.
#define IDX_LOG_AT(where, logger, level, ...)                                       \
  do {                                                                              \
    const int idx_lvl_ = (level);                                                   \
    const int idx_cur_ = (logger).getDebugLevel();                                  \
    if (idx_cur_ >= idx_lvl_)                                                       \
      (logger).DebugAt(idx_lvl_, idx_cur_ >= 2 ? (where).function : "", __VA_ARGS__); \
  } while (0)

// A new error made at `where`.
#define IDX_ERR_AT(where, number, ...) FXErrorUtil::ErrorErrNo((where), (number), __VA_ARGS__)
