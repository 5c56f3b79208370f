// fx::Subject's release: the worker goes before the GL objects it never
// touches, so that nothing of the stage runs while they are deleted.
#include "analysis/subject.h"

namespace fx {

void Subject::releaseGL() {
  worker.stop();
  gpu.releaseGL();
}

}  // namespace fx
