// Loading a module's shared library by path: dlopen on Linux and macOS,
// LoadLibraryW on Windows. Paths are UTF-8 (fxhost takes its command line as
// UTF-8 on every system), so names with any characters load.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The library's handle, or null with the system's reason in `error`.
void* openLibrary(const std::string& path, std::string* error);
// An exported symbol, or null.
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);
// Where the library's code lies in memory; false when the system cannot say.
bool libraryImage(void* library, std::uintptr_t* start, std::uintptr_t* end);
// A library the process has loaded already, found by its file name, with a
// reference of its own (closeLibrary drops it); null when none is loaded.
void* loadedLibrary(const char* name);
// The file names of GLEW's shared library on this system, null-terminated.
extern const char* const kSharedGlewNames[];

}  // namespace host
