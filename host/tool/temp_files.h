// Temporary names beside an output: ".fxhost-PID-name". Output appears under
// its real name only when complete; whatever a killed run left under such a
// name is removed by the next run in that folder.
#pragma once

#include <string>

namespace fxhost {

inline constexpr const char* kTempPrefix = ".fxhost-";

// ".fxhost-PID-LEAF" in the folder of `path`, for this process.
std::string tempSibling(const std::string& path, const std::string& leaf);
// The folder a path's output goes to ("." for a bare name).
std::string outputFolder(const std::string& path);
// Removes every ".fxhost-PID-*" in `folder` made by process `pid`.
void removeTemporariesOf(const std::string& folder, long pid);
// Removes every ".fxhost-PID-*" in `folder` whose process no longer runs.
void removeStaleTemporaries(const std::string& folder);

}  // namespace fxhost
