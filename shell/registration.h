// The module's registration with the kit, built at load from the effect's
// descriptor, and the factory that gives each instance the subject stage the
// module carries. A module compiles exactly one registration source:
// registration.cpp (no analysis) or registration_analysis.cpp (ANALYSIS in
// qelfx_add_effect_module); both are compiled into the module itself so the
// static record is never dropped by the linker.
#pragma once

#include "analysis/subject_stage.h"
#include "ffgl/ffgl_plugin_info.h"
#include "shell/effect_descriptor.h"
#include "shell/fx_plugin.h"

namespace registration {

// The kit's factory for instances whose stage comes from makeStage.
template <fx::SubjectStageFactory makeStage>
FFResult createPlugin(CFFGLPlugin** instance) {
  return FxPlugin::create(instance, makeStage);
}

// The record for kEffectDescriptor with that factory.
inline CFFGLPluginInfo pluginInfo(FFGLPluginFactory factory) {
  return CFFGLPluginInfo(factory, kEffectDescriptor.code, kEffectDescriptor.displayName, 2, 1, 1, 0,
                         FF_EFFECT, kEffectDescriptor.description,
                         kEffectDescriptor.about ? kEffectDescriptor.about : "", 0, nullptr);
}

}  // namespace registration
