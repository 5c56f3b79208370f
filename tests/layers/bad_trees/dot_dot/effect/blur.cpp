// A relative path climbs out of the layer.
#include "../shell/fx_plugin.h"
#include "effect/../ffgl/ffgl_plugin.h"
