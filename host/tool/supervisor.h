// fxhost runs each command's work in a child process and watches it: a module
// that crashes takes down only the child, and the supervisor says which call
// on which frame crashed, waits for the child's helpers (ffmpeg) and removes
// every temporary file the child made.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fxhost {

// Exit status when the module (or anything in the child) crashed.
inline constexpr int kExitCrashed = 3;

// Runs `work` in a child and returns its exit status; kExitCrashed with a
// report on stderr when it dies by a signal. Temporaries of the child in
// `folders` are removed whatever happens.
int runSupervised(const std::function<int()>& work, const std::vector<std::string>& folders);

}  // namespace fxhost
