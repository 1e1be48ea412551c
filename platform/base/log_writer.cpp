/*
 * Defines the shared logger; the const pointer cannot be redirected later.
 */
#include "platform/base/log_writer.h"

EvDebug* const g_ptrLogWriter = new I2::Utils::DbgLogger();
