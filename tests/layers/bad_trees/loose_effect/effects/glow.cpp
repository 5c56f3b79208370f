// An effect directly under effects/, in no folder of its own.
#include "effect/pass_effect.h"
