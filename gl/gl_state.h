// GL state discipline. The host hands the context over in its default state
// and wants it back that way, so every call ends with resetGlState.
#pragma once

#include "gl/gl_api.h"

// Program 0, vertex array 0, buffers 0 (array, pixel pack, pixel unpack),
// texture units 7..0 with no 2D texture and unit 0 active, blending off with
// ADD and (ONE, ZERO), scissor off, colour mask all true. Framebuffer binding
// and viewport are left alone.
void resetGlState();

// Reads glGetError until GL_NO_ERROR, at most 16 times; the last value read.
GLenum drainGlErrors();
