// Person View: shows what the person analysis sees, in any host. The input
// with the person mask tinted over it, the person box, the head circle and the
// face box, all drawn from the standard scene uniforms: the same values every
// effect with person analysis receives.
#include "effect/pass_effect.h"
#include "shell/effect_descriptor.h"

namespace {

constexpr const char* kView = "View";

constexpr ParamSpec kPersonViewParams[] = {
    {"Show", Option, 0.0f, kView, "All|Mask|Person Box|Head|Face|Mask Only", nullptr},
    {"Tint", Range, 0.5f, kView, nullptr, "0|100|%.0f %%"},
    {"Line", Range, 0.3f, kView, nullptr, "1|8|%.1f px"},
};

// pShow what is shown, pTint the mask tint, pLine the line width (1 + 7 x
// value pixels).
// Lines are opaque flat colours, so a picture of the output tells exactly
// where the analysis put each shape.
const char* const kPersonViewBody = R"GLSL(
const vec3 kMaskTint = vec3(0.15, 0.95, 0.35);
const vec3 kBoxColour = vec3(1.0, 0.85, 0.1);
const vec3 kHeadColour = vec3(0.1, 0.8, 1.0);
const vec3 kFaceColour = vec3(1.0, 0.2, 0.8);

// 1 on the outline of the pixel rectangle lo..hi, `hw` pixels to each side.
float outline(vec2 px, vec2 lo, vec2 hi, float hw) {
  bool outer = all(greaterThanEqual(px, lo - hw)) && all(lessThanEqual(px, hi + hw));
  bool inner = all(greaterThan(px, lo + hw)) && all(lessThan(px, hi - hw));
  return outer && !inner ? 1.0 : 0.0;
}

vec4 effect(vec2 uv) {
  int show = int(pShow + 0.5);
  float m = person(uv);
  if (show == 5) return vec4(vec3(m), 1.0);

  vec2 px = uv * uRes;
  float hw = 0.5 * (1.0 + 7.0 * pLine);
  // Over black: the picture as the effect would see it, opaque.
  vec3 col = srcPM(uv).rgb;
  if (show == 0 || show == 1) col = mix(col, kMaskTint, pTint * m);
  if (uHasPerson > 0.5) {
    if ((show == 0 || show == 2) && outline(px, uBox.xy * uRes, uBox.zw * uRes, hw) > 0.0) {
      col = kBoxColour;
    }
    float ring = abs(distance(px, uHead.xy * uRes) - uHead.z * uRes.y);
    if ((show == 0 || show == 3) && ring <= hw) col = kHeadColour;
  }
  if (uHasFace > 0.5 && (show == 0 || show == 4) &&
      outline(px, uFace.xy * uRes, uFace.zw * uRes, hw) > 0.0) {
    col = kFaceColour;
  }
  return vec4(col, 1.0);
}
)GLSL";

class PersonView : public fx::PassEffect {
 public:
  PersonView() : fx::PassEffect(kPersonViewBody) {}
  ~PersonView() override = default;
};

}  // namespace

fx::Effect* createPersonView() { return new PersonView(); }

const EffectDescriptor kEffectDescriptor = {
    "QX12",
    "Qel FX Person",
    "qel-fx-person",
    "Shows what the person analysis sees: mask, person box, head and face "
    "(" QELFX_PROJECT_PAGE ")",
    kNeedsSubject | kNeedsFaces,
    kPersonViewParams,
    paramCountOf(kPersonViewParams),
    createPersonView,
    "Qel FX video effects, built on the Qel FX framework",
};
