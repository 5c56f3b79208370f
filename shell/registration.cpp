// The registration of a module without person analysis: its instances get
// the stage that analyses nothing.
#include <memory>

#include "analysis/subject_off.h"
#include "shell/registration.h"

namespace {

std::unique_ptr<fx::SubjectStage> makeStage() { return std::make_unique<fx::SubjectOff>(); }

const CFFGLPluginInfo kPluginInfo = registration::pluginInfo(registration::createPlugin<makeStage>);

}  // namespace
