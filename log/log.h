// The module's log channel: one printf-style entry point for every part of
// the plug-in, delivered to the host's callback only on the log thread (the
// thread that drives the GL work). Messages from other threads wait in a small
// queue until the next flushLog.
#pragma once

#include "ffgl/ffgl_abi.h"

// printf-style; any thread. Never fails towards the caller.
#if defined(__GNUC__)
#define QELFX_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define QELFX_PRINTF_LIKE
#endif
void logMessage(const char* format, ...) QELFX_PRINTF_LIKE;

// Makes the calling thread the log thread and hands queued messages over.
void flushLog();

// Calls the installed callback with text (when both exist).
void deliverLog(const char* text);

// Exported to the host (C linkage): install or remove the callback.
extern "C" FF_EXPORT void FF_CALL SetLogCallback(LogCallback callback);
