// The render thread's side may use GL.
#include "gl/render_target.h"
