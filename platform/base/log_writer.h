// The global log writer: the process-wide logger of code that has no logger
// of its own to hand, such as the Exchange core routing and the live-update
// code. It writes, like every logger made without a file instance, to the
// log bound to the calling thread (the job's log on a playback worker),
// else to the process log, and follows the same level rule:
//
//   EV_LOG(*g_ptrLogWriter, 5, "URL[%s]", url.c_str());
//
// It is made at load and never destroyed, so it can be used during static
// destruction too.
#pragma once

#include "platform/base/ev_debug.h"

#pragma GCC visibility push(default)

extern EvDebug* const g_ptrLogWriter;

#pragma GCC visibility pop
