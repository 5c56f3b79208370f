// The names a module's file exports, for the exports check: what the
// dynamic symbol table lists (nm -D) on POSIX, the PE export directory on
// Windows. Read from the file, without loading it.
#pragma once

#include <set>
#include <string>

namespace fxhost {

// False with `error` when the file cannot be read as a module.
bool moduleExports(const std::string& path, std::set<std::string>* names, std::string* error);

}  // namespace fxhost
