// The log channel's messages captured in the test: the test thread becomes
// the log thread, so a flush delivers everything written so far.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"

namespace testsupport {

inline std::vector<std::string>& capturedLog() {
  static std::vector<std::string> messages;
  return messages;
}

inline void FF_CALL captureLog(char* text) { capturedLog().emplace_back(text); }

// Installs the capture and drops whatever was queued or captured before.
inline void startLogCapture() {
  SetLogCallback(captureLog);
  flushLog();
  capturedLog().clear();
}

// Everything delivered so far, then cleared.
inline std::vector<std::string> takeLog() {
  flushLog();
  std::vector<std::string> out;
  out.swap(capturedLog());
  return out;
}

}  // namespace testsupport
