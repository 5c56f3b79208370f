// A GL record that reaches up into the shell: the include the check rejects.
#include "gl/texture_2d.h"
#include "log/log.h"
#include "shell/fx_plugin.h"
