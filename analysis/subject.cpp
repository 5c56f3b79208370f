// Stand-in subject stage: no analysis yet. It keeps the default scene record,
// so effects see the whole frame.
#include "analysis/subject.h"

namespace fx {

bool Subject::initGL() { return true; }

void Subject::update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
                     std::int32_t height, MaskSource source, float soft, bool wantFaces,
                     double now, double dt, std::uint32_t outputFbo) {
  (void)inputTexture;
  (void)inputMax;
  (void)width;
  (void)height;
  (void)source;
  (void)soft;
  (void)wantFaces;
  (void)now;
  (void)dt;
  (void)outputFbo;
}

std::uint32_t Subject::maskTexture() const { return 0; }

void Subject::releaseGL() {}

}  // namespace fx
