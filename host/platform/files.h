// Files by UTF-8 path on every system, and putting finished output in place.
// Output is written under a temporary name beside its place, checked, made
// durable and only then moved over whatever is there: rename on POSIX,
// MoveFileExW with replace-existing and write-through on Windows.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace host {

// std::filesystem paths from UTF-8 text and back (on Windows a narrow
// path would be read in the ANSI code page).
std::filesystem::path filePath(const std::string& utf8);
std::string pathText(const std::filesystem::path& path);
// fopen by UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);
// Writes `size` bytes to a new file at `path` (replacing what is there),
// synced to the disk before it is closed. On failure says why, with the
// system's reason, and removes what it wrote.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error);
// Makes a finished file durable before it replaces anything. Says why it
// failed.
bool syncFile(const std::string& path, std::string* error);
// Moves `from` over `to` in one step; `to` keeps its old content on failure.
// `error` gets the system's reason.
bool replaceFile(const std::string& from, const std::string& to, std::string* error);

}  // namespace host
