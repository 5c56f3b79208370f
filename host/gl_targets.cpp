// Input texture upload and output framebuffer read-back. Every function leaves
// the GL state as it found it in default state: unit 0 active, nothing bound
// except the default framebuffer, default pack/unpack alignment.
#include "host/gl_targets.h"

#include <cstring>

#include "gl/gl_api.h"

namespace host {

namespace {

// Returns the smallest power of two not below v: 640 gives 1024, 512 stays 512, and anything up to
// 1 gives 1.
int nextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

}  // namespace

bool InputTexture::upload(const Image& image, const UploadOptions& options) {
  if (image.empty()) return false;
  int hw = options.hardwareWidth > 0 ? options.hardwareWidth : image.width;
  int hh = options.hardwareHeight > 0 ? options.hardwareHeight : image.height;
  if (options.powerOfTwo) {
    hw = nextPowerOfTwo(hw);
    hh = nextPowerOfTwo(hh);
  }
  // Checked after rounding, so a hardware size below the picture's can still pass once rounded up.
  // Refusing here, before any GL call or member change, leaves the previous texture usable.
  if (hw < image.width || hh < image.height) return false;

  // Rows bottom-up for GL, colour premultiplied.
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  // The staging buffer is a member so that repeated uploads of the same size need no new
  // allocation. Flipping and premultiplying happen in it, and the caller's image stays unchanged.
  staging_.resize(rowBytes * image.height);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(&staging_[rowBytes * (image.height - 1 - y)], image.pixel(0, y), rowBytes);
  if (!image.premultiplied && options.premultiply) {
    // Adding 127 before dividing rounds to the nearest value: colour 200 at alpha 128 gives 25727
    // / 255 = 100. Alpha 255 returns the colour unchanged and alpha 0 gives 0. Alpha itself is not
    // touched.
    for (std::size_t i = 0; i < staging_.size(); i += 4) {
      const unsigned a = staging_[i + 3];
      for (int c = 0; c < 3; ++c)
        staging_[i + c] = static_cast<std::uint8_t>((staging_[i + c] * a + 127) / 255);
    }
  }

  glActiveTexture(GL_TEXTURE0);
  // Compares the allocation, not the picture. A 320x180 picture after a 640x360 one in the same
  // 1024x512 allocation keeps the texture and its handle.
  const bool reuse = texture_ && hw == hardwareWidth_ && hh == hardwareHeight_;
  if (!reuse) {
    release();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw, hh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture_);
  }
  const bool padded = hw != image.width || hh != image.height;
  // When the texture is reused for a picture of the same size, the padding is still zero from an
  // earlier upload and the picture overwrites its whole area, so clearing is skipped.
  if (padded && (!reuse || image.width != width_ || image.height != height_)) {
    // The unused part is transparent black, not undefined memory or an
    // earlier, larger picture.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(hw) * hh * 4, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hw, hh, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Offset 0, 0 puts the picture in the lower-left corner. A 640-wide picture in a 1024-wide
  // allocation therefore ends at u = 0.625, which a module works out from the sizes in
  // textureStruct().
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  staging_.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  width_ = image.width;
  height_ = image.height;
  hardwareWidth_ = hw;
  hardwareHeight_ = hh;
  return glGetError() == GL_NO_ERROR;
}

void InputTexture::release() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
  width_ = height_ = hardwareWidth_ = hardwareHeight_ = 0;
}

FFGLTextureStruct InputTexture::textureStruct() const {
  return FFGLTextureStruct{static_cast<FFUInt32>(width_), static_cast<FFUInt32>(height_),
                           static_cast<FFUInt32>(hardwareWidth_),
                           static_cast<FFUInt32>(hardwareHeight_), texture_};
}

// The old target is released before the size is checked, so a zero or negative size returns false
// and leaves the target empty.
bool OutputTarget::create(int width, int height) {
  release();
  if (width <= 0 || height <= 0) return false;
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The texture has a single level, so a filter without mipmaps is needed for it to be complete
  // when it is sampled later.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  width_ = width;
  height_ = height;
  // release() also resets the sizes stored just above, so a failed create leaves no half-filled
  // record.
  if (!complete) {
    release();
    return false;
  }
  clear();
  return glGetError() == GL_NO_ERROR;
}

void OutputTarget::release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

void OutputTarget::clear(float r, float g, float b, float a) {
  if (!fbo_) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear colour is context state, so it goes back to GL's default rather than leaking into a
  // module's own clear.
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns false without touching *image when there is no framebuffer. Otherwise it replaces the
// size, the alpha flag and the pixels, even if GL then reports an error.
bool OutputTarget::read(Image* image) const {
  if (!fbo_) return false;
  Image bottomUp(width_, height_);
  // Only the read binding is changed and reset; the draw framebuffer stays as the caller set it.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  image->width = width_;
  image->height = height_;
  image->premultiplied = true;
  image->rgba.resize(bottomUp.rgba.size());
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  // GL returns the bottom row first, so at height 360 image row 0 comes from row 359 of the
  // buffer.
  for (int y = 0; y < height_; ++y)
    std::memcpy(&image->rgba[rowBytes * y], &bottomUp.rgba[rowBytes * (height_ - 1 - y)], rowBytes);
  return glGetError() == GL_NO_ERROR;
}

// Drops the success flag: an empty target yields a default-constructed Image. Callers that must
// detect a failure use the other overload.
Image OutputTarget::read() const {
  Image image;
  read(&image);
  return image;
}

}  // namespace host
