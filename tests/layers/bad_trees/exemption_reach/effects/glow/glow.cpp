// The descriptor header is open to effects; what it includes is not.
#include "effect/pass_effect.h"
#include "shell/effect_descriptor.h"
