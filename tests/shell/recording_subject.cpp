// The recording subject stage the shell tests hand to FxPlugin.
#include "tests/shell/shell_test_support.h"

namespace shelltest {

// Records the shell's calls to the subject stage in one probe shared by all instances, and takes
// the stage's answers from it. Because the probe outlives the stage, a test can set answers before
// a plug-in exists and read the counts after it is destroyed.
SubjectProbe& subjectProbe() {
  static SubjectProbe probe;
  return probe;
}

bool RecordingSubject::initGL() {
  ++subjectProbe().initCalls;
  return subjectProbe().initAnswer;
}

void RecordingSubject::update(std::uint32_t inputTexture, const float inputMax[2],
                              std::int32_t width, std::int32_t height, fx::MaskSource source,
                              float soft, bool wantFaces, double now, double dt,
                              std::uint32_t outputFbo) {
  (void)inputTexture;
  (void)inputMax;
  // Overwrites the previous call's values, so only updateCalls tells how many frames ran.
  SubjectProbe& probe = subjectProbe();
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

std::uint32_t RecordingSubject::maskTexture() const { return subjectProbe().maskName; }

void RecordingSubject::releaseGL() { ++subjectProbe().releaseCalls; }

}  // namespace shelltest
