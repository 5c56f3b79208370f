// An offscreen colour target: a texture attached to its own framebuffer.
#pragma once

#include <cstdint>

#include "gl/texture_2d.h"

struct RenderTarget {
  std::uint32_t framebuffer = 0;  // 0 = empty
  Texture2D texture;

  // Usable at this size and format; reallocates only when size or format
  // changed (filter and wrap are not compared).
  bool ensure(std::int32_t width, std::int32_t height, GLenum internalFormat, bool linearFilter,
              bool repeatWrap);
  // Always reallocates; the new target starts cleared to transparent black.
  bool allocate(std::int32_t width, std::int32_t height, GLenum internalFormat, bool linearFilter,
                bool repeatWrap);
  void release();
  // Binds the target's framebuffer, or fallback while the target is empty.
  void bind(std::uint32_t fallbackFramebuffer) const;
};
