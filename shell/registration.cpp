// The module's registration with the kit, built at load from the effect's
// descriptor. Compiled into the module itself so the static record is never
// dropped by the linker.
#include "ffgl/ffgl_plugin_info.h"
#include "shell/effect_descriptor.h"
#include "shell/fx_plugin.h"

namespace {

const CFFGLPluginInfo kPluginInfo(FxPlugin::create, kEffectDescriptor.code,
                                  kEffectDescriptor.displayName, 2, 1, 1, 0, FF_EFFECT,
                                  kEffectDescriptor.description,
                                  kEffectDescriptor.about ? kEffectDescriptor.about : "", 0,
                                  nullptr);

}  // namespace
