// What the Person Key tests and benchmark share: the module's rows and
// option values, the test photos, one instance with its input and output,
// frames driven until the picture shows an event, and a region's colour and
// detail.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"

namespace keytest {

// Host parameter indices: the effect's rows, then the framework's.
namespace Row {
enum : int { Keep, Fill, Amount, Red, Green, Blue, Mix, Person, EdgeSoft };
}
namespace Keep {
constexpr float Person = 0.0f, Background = 1.0f;
}
namespace Fill {
constexpr float Transparent = 0.0f, Colour = 1.0f, Blur = 2.0f, Dim = 3.0f;
}
namespace Source {
constexpr float Auto = 0.0f, AiPerson = 1.0f, InputAlpha = 2.0f, WholeFrame = 3.0f;
}

inline std::string dataPath(const std::string& name) {
  return std::string(QELFX_TEST_DATA) + "/" + name;
}

// A test photo by name; empty, with the reason in *error, when it cannot be
// read.
inline host::Image loadPhoto(const std::string& name, std::string* error) {
  host::Image photo;
  if (!host::loadImage(dataPath(name), &photo, error)) return host::Image();
  return photo;
}

// One instance of a module with the picture as its input and an output of
// the instance's size; the instance goes first.
struct Stage {
  host::InputTexture input;
  host::OutputTarget output;
  std::unique_ptr<host::Instance> fx;

  bool make(host::Module& module, const host::Image& picture, int width, int height,
            std::string* error) {
    if (!input.upload(picture) || !output.create(width, height)) {
      *error = "cannot make the host's input or output";
      return false;
    }
    fx = host::Instance::create(module, width, height, error);
    return fx != nullptr;
  }
  bool process() { return fx->process(input, output); }

  // Frames until `seen` finds what it waits for in the output, which stays
  // the last frame's. Waits on the picture, not on a time: the limit only
  // ends a run whose event never comes (a minute of frames 10 ms apart, far
  // beyond what a slow or sanitised build needs for the first analysis).
  template <typename Seen>
  bool driveUntil(Seen seen, int limitFrames = 6000) {
    for (int frame = 0; frame < limitFrames; ++frame) {
      if (!process()) return false;
      if (seen(output.read())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Something of the picture is kept: with Keep Person and a transparent fill,
// the first analysis result has been taken.
inline bool anyAlpha(const host::Image& picture) {
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 0) return true;
  return false;
}

// The mean colour of a region and its detail: the mean difference between
// horizontal and vertical neighbours, over the three channels.
struct Texture {
  double mean[3] = {};
  double detail = 0.0;
};
inline Texture textureOf(const host::Image& picture, int x0, int y0, int x1, int y1) {
  Texture t;
  long n = 0, pairs = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      for (int c = 0; c < 3; ++c) t.mean[c] += p[c];
      ++n;
      if (x + 1 < x1 && y + 1 < y1) {
        const std::uint8_t* right = picture.pixel(x + 1, y);
        const std::uint8_t* below = picture.pixel(x, y + 1);
        for (int c = 0; c < 3; ++c)
          t.detail += std::abs(p[c] - right[c]) + std::abs(p[c] - below[c]);
        ++pairs;
      }
    }
  for (double& m : t.mean) m /= static_cast<double>(n > 0 ? n : 1);
  t.detail /= static_cast<double>(pairs > 0 ? pairs : 1);
  return t;
}

}  // namespace keytest
