// The GL state a host gets back after every call into the plug-in, checked
// item by item with gtest expectations. One list for the GL, shell and kit
// tests, so a new item of resetGlState is checked everywhere at once.
#pragma once

#include <cstdint>

namespace testsupport {

// Every item resetGlState promises: program 0, vertex array 0, no array, pixel
// pack or pixel unpack buffer, unit 0 active, no 2D texture on units 0..7,
// blending off with ADD and (ONE, ZERO), scissor off, colour mask all true.
// Leaves unit 0 active.
void expectDefaultGlState();
// The same, and the host framebuffer bound for drawing and for reading.
void expectDefaultGlState(std::uint32_t hostFramebuffer);

}  // namespace testsupport
