// Exports through nm -D.
#include <sstream>

#include "host/platform/module_exports.h"
#include "host/platform/subprocess.h"

namespace fxhost {

// Runs nm on the file and collects the symbol names from its output lines in the caller's set. The
// output is read to its end before finish gives the outcome, and no name is added when nm fails.
bool moduleExports(const std::string& path, std::set<std::string>* names, std::string* error) {
  Subprocess nm;
  if (!nm.start({"nm", "-D", "--defined-only", path}, Subprocess::Pipe::ReadStdout, error))
    return false;
  const std::string text = nm.readAll();
  if (!nm.finish(error)) return false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || type == "A") continue;  // version nodes
    // Symbols the linker defines in every shared object.
    if (name == "__bss_start" || name == "_edata" || name == "_end" || name == "_init" ||
        name == "_fini")
      continue;
    // Cuts off a symbol version: foo@@V1 gives foo. Without an '@', find returns npos and the
    // whole name stays.
    names->insert(name.substr(0, name.find('@')));
  }
  return true;
}

}  // namespace fxhost
