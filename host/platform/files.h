// Putting finished output in place. The output is written under a temporary
// name beside its place, checked, made durable and only then moved over
// whatever is there: rename on POSIX, MoveFileExW with replace-existing and
// write-through on Windows. Paths are UTF-8.
#pragma once

#include <string>

namespace fxhost {

// Makes a finished file durable before it replaces anything (fsync of the
// file itself; FlushFileBuffers on Windows). Says why it failed.
bool syncFile(const std::string& path, std::string* error);
// Moves `from` over `to` in one step; `to` keeps its old content on failure.
bool replaceFile(const std::string& from, const std::string& to, std::string* error);

}  // namespace fxhost
