// GL state discipline. The host hands the context over in its default state
// and wants it back that way, so every call ends with resetGlState; debug
// builds compare the state with the same list after each host call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gl/gl_api.h"

// Program 0, vertex array 0, buffers 0 (array, pixel pack, pixel unpack),
// texture units 7..0 with no 2D texture and unit 0 active, blending off with
// ADD and (ONE, ZERO), scissor off, colour mask all true. Framebuffer binding
// and viewport are left alone.
void resetGlState();

// Compares the current state with what resetGlState leaves and, when
// hostFramebuffer is given, with that framebuffer bound for drawing and for
// reading. Returns one bit per item that differs, leaving out the bits in
// skip, and writes those items into out as one line, e.g.
// "program 3 bound, scissor on" (empty when the answer is 0). Only queries:
// changes no state, allocates nothing.
std::uint32_t describeGlStateDifference(char* out, std::size_t size,
                                        std::optional<GLuint> hostFramebuffer,
                                        std::uint32_t skip = 0);

// Reads glGetError until GL_NO_ERROR, at most 16 times; the last value read.
GLenum drainGlErrors();
