// The registration of a module that carries person analysis: its instances
// get the real subject stage, with its worker and networks.
#include <memory>

#include "analysis/subject.h"
#include "shell/registration.h"

namespace {

std::unique_ptr<fx::SubjectStage> makeStage() { return std::make_unique<fx::Subject>(); }

const CFFGLPluginInfo kPluginInfo = registration::pluginInfo(registration::createPlugin<makeStage>);

}  // namespace
