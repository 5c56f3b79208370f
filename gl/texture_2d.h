// One GL 2D texture as a plain record. A zero record holds nothing; release is
// always safe. The destructor never calls GL.
#pragma once

#include <cstdint>

#include "gl/gl_api.h"

struct Texture2D {
  std::uint32_t name = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t internalFormat = 0;

  // Replaces whatever the record held. pixelFormat/pixelType 0 = derived from
  // the internal format. True when GL reported no error; false, with the
  // record empty and nothing made, for a side over GL_MAX_TEXTURE_SIZE.
  bool create(std::int32_t width, std::int32_t height, GLenum internalFormat, bool linearFilter,
              bool repeatWrap, const void* pixels = nullptr, GLenum pixelFormat = 0,
              GLenum pixelType = 0);
  void release();
};

// Transfer format and type used for an internal format when the caller gives
// none.
GLenum defaultPixelFormat(GLenum internalFormat);
GLenum defaultPixelType(GLenum internalFormat);
