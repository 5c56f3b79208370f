// The host's own GL objects: the input texture handed to a module and the
// framebuffer it draws into. Both need the host's context current (GL loaded
// with host::loadHostGl) when created, read and released; destroy them before
// the context.
#pragma once

#include <cstdint>

#include "ffgl/ffgl_abi.h"
#include "host/image.h"

namespace host {

struct UploadOptions {
  // Allocation size; 0 = the picture's size. Larger allocations keep the
  // picture in their lower-left part, as hosts with padded textures do.
  int hardwareWidth = 0;
  int hardwareHeight = 0;
  // Round the allocation up to powers of two.
  bool powerOfTwo = false;
  // Premultiply straight-alpha pictures on the way (FFGL inputs are
  // premultiplied). False uploads the bytes as they are.
  bool premultiply = true;
};

class InputTexture {
 public:
  InputTexture() = default;
  ~InputTexture() { release(); }
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // Uploads the picture so that its top row lands at v = 1 (GL convention).
  // Reuses the texture when the sizes stay the same.
  bool upload(const Image& image, const UploadOptions& options = {});
  void release();

  unsigned handle() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int hardwareWidth() const { return hardwareWidth_; }
  int hardwareHeight() const { return hardwareHeight_; }
  // The struct a module receives in ProcessOpenGLStruct.
  FFGLTextureStruct textureStruct() const;

 private:
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0, hardwareWidth_ = 0, hardwareHeight_ = 0;
  std::vector<std::uint8_t> staging_;
};

class OutputTarget {
 public:
  OutputTarget() = default;
  ~OutputTarget() { release(); }
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // RGBA8 texture and framebuffer of the given size, cleared to transparent.
  bool create(int width, int height);
  void release();
  // Fills the target with one colour (0..1, premultiplied).
  void clear(float r = 0, float g = 0, float b = 0, float a = 0);

  // Reads the framebuffer back; rows top-down, premultiplied.
  Image read() const;
  bool read(Image* image) const;

  unsigned fbo() const { return fbo_; }
  unsigned texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned fbo_ = 0, texture_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace host
