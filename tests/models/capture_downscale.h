// CPU twin of the capture pass that feeds the networks: each output pixel is
// the mean of a 4 x 4 grid of bilinear samples over its footprint, stored as
// 8-bit colour. Tests use it so the networks see what the analysis will.
#pragma once

#include <array>

#include "tests/models/test_image.h"

// region: x0, y0, w, h of the picture to capture, in frame coordinates
// (0..1, y up). The result has outWidth x outHeight pixels, rows top-down.
RgbImage captureDownscale(const RgbImage& picture, const std::array<float, 4>& region, int outWidth,
                          int outHeight);
