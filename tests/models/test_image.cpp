/*
 * Decodes a named picture from the test data directory through stb_image, forced to three
 * channels, then copies the pixels into the result and frees the decoder's buffer.
 */
#include "tests/models/test_image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

RgbImage loadTestImage(const std::string& name) {
  const std::string path = std::string(QELFX_TEST_DATA_DIR) + "/" + name;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
  RgbImage image;
  if (pixels == nullptr) return image;
  image.width = w;
  image.height = h;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
  stbi_image_free(pixels);
  return image;
}
