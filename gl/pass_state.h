// The GL state a pass depends on, set by the pass itself. A module runs in
// the host's context, and hosts leave state behind: a sampler object on a
// texture unit, depth, stencil or scissor tests, culling, sRGB writes, a
// colour mask, pixel-store settings, a pixel-unpack buffer. The module
// returns the context in its defaults (resetGlState) but cannot count on
// finding it that way, so every draw, upload and read sets what it needs
// first. Each routine here only sets state (no queries), so it costs a few
// driver calls that change nothing when the state is already right.
#pragma once

#include <cstdint>

// The state of a full-screen pass's draw (and of a clear) besides its
// target, viewport, program and textures: depth, stencil, scissor and
// rasterizer discard off, no culling, polygons filled, sRGB writes and
// colour logic off, all colour channels written, blending off. A pass that
// blends enables it afterwards with its own equation and factors.
void setPassDrawState();

// Binds texture to GL_TEXTURE_2D on the unit and unbinds any sampler object
// there, so the texture's own filter and wrap apply. The unit stays active.
void bindPassTexture(std::uint32_t unit, std::uint32_t texture);

// Around an upload from client memory (glTexImage2D, glTexSubImage2D): no
// pixel-unpack buffer, so the pointer is not taken as an offset into a
// host's buffer, and tightly packed rows (alignment 1, no row length, no
// skipped pixels or rows, no byte swapping). endPixelUpload puts the
// alignment back to its default of 4.
void beginPixelUpload();
void endPixelUpload();

// Around a read-back (glReadPixels) into packBuffer, or into client memory
// when it is 0: that buffer bound to GL_PIXEL_PACK_BUFFER and tightly packed
// rows. endPixelRead puts the alignment back to 4 and unbinds the buffer.
void beginPixelRead(std::uint32_t packBuffer);
void endPixelRead();
