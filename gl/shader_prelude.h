// The shared GLSL prelude (fxHash12, fxHash22, fxHash11, fxNoise, fxLuma,
// fxUnpremul, fxStripe) prepended to every fragment stage of the system. It
// sits at the GL layer because utility passes use it as well as effects.
#pragma once

extern const char* const kShaderPrelude;
