// Finds the flat-coloured shapes Person View draws (person box, head circle,
// face box) in a rendered picture: the bounding box of the pixels of one
// colour.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/image.h"

struct Colour {
  int r, g, b;
};

// The module's line colours as 8-bit values.
inline constexpr Colour kBoxColour = {255, 217, 26};
inline constexpr Colour kHeadColour = {26, 204, 255};
inline constexpr Colour kFaceColour = {255, 51, 204};

struct Shape {
  bool found = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, rows top-down, inclusive
  long pixels = 0;
  bool contains(const Shape& other) const {
    return found && other.found && x0 <= other.x0 && y0 <= other.y0 && x1 >= other.x1 &&
           y1 >= other.y1;
  }
};

inline Shape findShape(const host::Image& picture, Colour colour, int tolerance = 2) {
  Shape shape;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      if (std::abs(p[0] - colour.r) > tolerance || std::abs(p[1] - colour.g) > tolerance ||
          std::abs(p[2] - colour.b) > tolerance) {
        continue;
      }
      if (!shape.found) {
        shape.found = true;
        shape.x0 = shape.x1 = x;
        shape.y0 = shape.y1 = y;
      }
      shape.x0 = std::min(shape.x0, x);
      shape.x1 = std::max(shape.x1, x);
      shape.y0 = std::min(shape.y0, y);
      shape.y1 = std::max(shape.y1, y);
      ++shape.pixels;
    }
  }
  // A few stray pixels of the colour in a photo are not a drawn shape.
  if (shape.pixels < 8) shape.found = false;
  return shape;
}
