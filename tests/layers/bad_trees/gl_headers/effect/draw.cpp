// GL's own headers instead of gl/gl_api.h.
#include <GL/gl.h>
#include <GL/glew.h>

#include "gl/gl_api.h"
