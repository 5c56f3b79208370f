// The root is on every include path, so angle brackets reach the shell too.
#include <vector>

#include <shell/fx_plugin.h>
