// The person-analysis stage an FxPlugin hosts. Until the analysis lands this
// is the seam only: it holds the default scene record and has the GL life
// cycle the shell drives.
#pragma once

#include <cstdint>

#include "analysis/scene_info.h"

namespace fx {

enum MaskSource : int { Auto = 0, AiPerson = 1, InputAlpha = 2, WholeFrame = 3 };

class Subject {
 public:
  Subject() = default;
  ~Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  bool initGL();
  void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
              std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
              double dt, std::uint32_t outputFbo);
  std::uint32_t maskTexture() const;
  void releaseGL();

  SceneInfo smoothedScene;
};

}  // namespace fx
