// An effect may read its descriptor type but not the kit.
#include "effect/pass_effect.h"
#include "ffgl/ffgl_plugin.h"
#include "shell/effect_descriptor.h"
