// Stands in for the subject stage in the shell tests, so they see exactly
// which of its operations the shell calls, with which arguments.
#include "analysis/subject.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
SubjectProbe& subjectProbe() {
  static SubjectProbe probe;
  return probe;
}
}  // namespace shelltest

namespace fx {

bool Subject::initGL() {
  ++shelltest::subjectProbe().initCalls;
  return shelltest::subjectProbe().initAnswer;
}

void Subject::update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
                     std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
                     double dt, std::uint32_t outputFbo) {
  (void)inputTexture;
  (void)inputMax;
  shelltest::SubjectProbe& probe = shelltest::subjectProbe();
  ++probe.updateCalls;
  probe.width = width;
  probe.height = height;
  probe.source = source;
  probe.soft = soft;
  probe.faces = wantFaces;
  probe.now = now;
  probe.dt = dt;
  probe.outputFbo = outputFbo;
}

std::uint32_t Subject::maskTexture() const { return shelltest::subjectProbe().maskName; }

void Subject::releaseGL() { ++shelltest::subjectProbe().releaseCalls; }

}  // namespace fx
