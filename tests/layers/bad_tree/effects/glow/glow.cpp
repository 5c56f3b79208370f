// An effect may read its descriptor type but not the kit.
#include "effect/pass_effect.h"
#include "shell/effect_descriptor.h"
#include "ffgl/ffgl_plugin.h"
