// Pictures for the network tests, decoded to 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top-down, R G B per pixel
};

// Loads a file of tests/data as RGB (grey pictures are widened). Returns an
// empty image when the file cannot be read.
RgbImage loadTestImage(const std::string& name);
