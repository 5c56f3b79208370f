// HostTexture and HostTarget.
#include "tests/support/host_gl_objects.h"

#include "gl/gl_api.h"

namespace testsupport {

void HostTexture::create(int width, int height, int hwWidth, int hwHeight,
                         std::uint32_t (*pixel)(int x, int y)) {
  // On a little-endian machine 0xFFFF00FF lies in memory as FF 00 FF FF, which GL_RGBA bytes read
  // as opaque magenta.
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(hwWidth) * hwHeight, 0xFFFF00FFu);
  // Rows are hwWidth apart, not width: with hwWidth 4, texel (1, 2) lands at index 9. The picture
  // must fit inside the allocation, or the writes leave their row or the vector.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) texels[static_cast<std::size_t>(y) * hwWidth + x] = pixel(x, y);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwWidth, hwHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texels.data());
  // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps, so without this the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  name = tex;
  info.Width = static_cast<FFUInt32>(width);
  info.Height = static_cast<FFUInt32>(height);
  info.HardwareWidth = static_cast<FFUInt32>(hwWidth);
  info.HardwareHeight = static_cast<FFUInt32>(hwHeight);
  info.Handle = tex;
}

// Needs the GL context current. Zeroing the name makes a second call harmless.
void HostTexture::release() {
  if (name) glDeleteTextures(1, &name);
  name = 0;
  info = {};
}

void HostTarget::create(int w, int h) {
  width = w;
  height = h;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  // Stays bound for both drawing and reading when create returns.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // The texture was allocated without data, so its contents are undefined until this clear makes
  // every pixel 0.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

void HostTarget::release() {
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
  if (texture) glDeleteTextures(1, &texture);
  framebuffer = texture = 0;
}

std::vector<std::uint32_t> HostTarget::read() const {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // The caller's read binding is put back afterwards, so reading pixels between a call and a state
  // check does not alter the result.
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return pixels;
}

}  // namespace testsupport
