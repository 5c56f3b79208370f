// fx::Subject for modules whose effect analyses nothing (no kNeedsSubject):
// the stage holds the default scene record and its whole-frame answers, and
// the networks, the worker and the capture passes stay out of the module.
// A descriptor that does ask for analysis in such a module fails its GL set-up
// with a message instead of silently analysing nothing.
#include "analysis/subject.h"
#include "log/log.h"

namespace fx {

Subject::Subject() = default;
Subject::~Subject() = default;

void Subject::stopWorker() {}

bool Subject::initGL() {
  logMessage("person analysis is not built into this module");
  return false;
}

void Subject::update(std::uint32_t, const float*, std::int32_t, std::int32_t, MaskSource, float,
                     bool, double, double, std::uint32_t) {}

std::uint32_t Subject::maskTexture() const { return 0; }

void Subject::releaseGL() {}

}  // namespace fx
