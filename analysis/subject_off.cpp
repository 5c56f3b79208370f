// fx::SubjectOff: the stage of modules built without person analysis.
#include "analysis/subject_off.h"

#include "log/log.h"

namespace fx {

bool SubjectOff::initGL() {
  logMessage("person analysis is not built into this module");
  return false;
}

}  // namespace fx
