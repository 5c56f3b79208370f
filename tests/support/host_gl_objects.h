// What a host hands a plug-in, made with plain GL calls and none of the
// plug-in's own code: an input texture with a picture in part of it, and an
// output framebuffer to read back.
#pragma once

#include <cstdint>
#include <vector>

#include "ffgl/ffgl_abi.h"

namespace testsupport {

struct HostTexture {
  std::uint32_t name = 0;
  FFGLTextureStruct info{};
  // width x height picture in the lower-left of a hwWidth x hwHeight
  // allocation; texel (x, y) = pixel(x, y), the rest opaque magenta.
  void create(int width, int height, int hwWidth, int hwHeight,
              std::uint32_t (*pixel)(int x, int y));
  void release();
};

struct HostTarget {
  std::uint32_t framebuffer = 0;
  std::uint32_t texture = 0;
  int width = 0;
  int height = 0;
  void create(int w, int h);
  void release();
  std::vector<std::uint32_t> read() const;  // RGBA8 packed, rows bottom-up
};

}  // namespace testsupport
