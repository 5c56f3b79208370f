// Texture2D: create and release one GL 2D texture.
#include "gl/texture_2d.h"

#include "gl/gl_state.h"
#include "gl/pass_state.h"

GLenum defaultPixelFormat(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_R8:
    case GL_R16F:
    case GL_R32F:
      return GL_RED;
    case GL_RG8:
    case GL_RG16F:
      return GL_RG;
    default:
      return GL_RGBA;
  }
}

// Must agree with defaultPixelFormat, since GL checks the pair even when no pixels are passed.
// GL_R16F, for example, gives GL_RED with GL_HALF_FLOAT. A caller holding 32-bit floats for a
// half-float texture has to pass GL_FLOAT itself.
GLenum defaultPixelType(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_R16F:
    case GL_RG16F:
    case GL_RGBA16F:
      return GL_HALF_FLOAT;
    case GL_R32F:
      return GL_FLOAT;
    default:
      return GL_UNSIGNED_BYTE;
  }
}

bool Texture2D::create(std::int32_t w, std::int32_t h, GLenum format, bool linearFilter,
                       bool repeatWrap, const void* pixels, GLenum pixelFormat, GLenum pixelType) {
  release();
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  // Drivers are not to be trusted with sizes over the limit: Mesa's software
  // driver smashes its stack on some rather than raising GL_INVALID_VALUE.
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (w > maxSide || h > maxSide) return false;
  if (pixelFormat == 0) pixelFormat = defaultPixelFormat(format);
  if (pixelType == 0) pixelType = defaultPixelType(format);
  // Only errors raised by this creation decide the result.
  drainGlErrors();

  GLuint id = 0;
  glGenTextures(1, &id);
  name = id;
  glBindTexture(GL_TEXTURE_2D, id);
  beginPixelUpload();
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, pixelFormat, pixelType,
               pixels);
  endPixelUpload();
  const GLint filter = linearFilter ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = repeatWrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);

  width = w;
  height = h;
  internalFormat = format;
  // On failure the name stays recorded; the next create or release deletes it.
  return glGetError() == GL_NO_ERROR;
}

void Texture2D::release() {
  if (name != 0) {
    const GLuint id = name;
    glDeleteTextures(1, &id);
  }
  // Zeroing the record makes a second release do nothing and keeps a stale name from being deleted
  // after GL has handed it out again.
  name = 0;
  width = 0;
  height = 0;
  internalFormat = 0;
}
