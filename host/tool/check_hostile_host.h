// fxhost check's "hostile-host" check: a module draws the same output
// whatever GL state the host leaves behind when it calls it.
#pragma once

#include <string>

#include "host/tool/check_runner.h"

namespace fxhost {

// Runs the module clean, then with each kind of host::HostLeftovers left
// before every module call (each kind alone, then all together), and
// compares each run's output with the clean run's, byte for byte.
bool checkHostileHost(const CheckContext& context, std::string* detail);

}  // namespace fxhost
