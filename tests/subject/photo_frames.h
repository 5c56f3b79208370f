// Real photos as the subject stage's worker sees them, for tests that need
// a real analysis image or a real network mask without the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/scene_info.h"
#include "tests/models/test_image.h"

// The part `region` (x0, y0, w, h, y up) of the photo captured at
// width x height, as the read-back delivers it: straight RGBA, rows
// bottom-up.
std::vector<std::uint8_t> readBackOf(const RgbImage& photo, const std::array<float, 4>& region,
                                     int width, int height);

// The network mask a fresh analyzer makes of that part at 256 x height:
// bytes, rows bottom-up. scene, when given, gets its record.
std::vector<std::uint8_t> networkMaskOf(const RgbImage& photo, const std::array<float, 4>& region,
                                        int height, SceneInfo* scene = nullptr);
