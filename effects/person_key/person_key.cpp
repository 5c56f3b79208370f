// Person Key: keeps the person (or the background) of the picture and fills
// the rest: transparent, so the host composites the layer over what lies
// below, a flat colour, the picture blurred, or the picture dimmed. The key is
// the framework's person mask as the effect samples it, shaped by the
// "Person" and "Edge Soft" rows and nothing else.
#include "effect/pass_effect.h"
#include "effects/person_key/background_blur.h"
#include "gl/gl_api.h"
#include "gl/pass_state.h"
#include "log/log.h"
#include "shell/effect_descriptor.h"

namespace {

constexpr const char* kKey = "Key";
constexpr const char* kColour = "Colour";
constexpr const char* kChannel = "0|255|%.0f";

// Rows in table order; Row names their slots for the C++ side.
enum Row : int { Keep, Fill, Amount, Red, Green, Blue };
enum FillKind : int { Transparent, Colour, Blur, Dim };

// The colour's default is the usual chroma-key green (0, 177, 64), so a host
// or mixer with a chroma keyer but no person key can key the output again.
constexpr ParamSpec kPersonKeyParams[] = {
    {"Keep", Option, 0.0f, kKey, "Person|Background", nullptr},
    {"Fill", Option, 0.0f, kKey, "Transparent|Colour|Blur|Dim", nullptr},
    {"Amount", Range, 0.5f, kKey, nullptr, "0|100|%.0f %%"},
    {"Red", ColourRed, 0.0f, kColour, nullptr, kChannel},
    {"Green", ColourGreen, 177.0f / 255.0f, kColour, nullptr, kChannel},
    {"Blue", ColourBlue, 64.0f / 255.0f, kColour, nullptr, kChannel},
};

// At Amount 100 % the blur's Gaussian has a sigma of this part of the frame
// height (about 22 pixels at 1080p): a strong background blur.
constexpr float kBlurSigmaPerHeight = 0.02f;

// pKeep: 0 keeps the person, 1 the background. pFill: what replaces the rest,
// 0 nothing (transparent), 1 the colour pRed, pGreen, pBlue (opaque), 2 the
// picture blurred by pAmount (uBlur, drawn before the pass), 3 the picture
// darkened by pAmount.
const char* const kPersonKeyBody = R"GLSL(
uniform sampler2D uBlur;

vec4 effect(vec2 uv) {
  vec4 src = srcPM(uv);
  // Without a person mask ("Whole Frame") there is nothing to key out.
  float m = person(uv);
  float kept = uPerson > 0.5 ? (pKeep < 0.5 ? m : 1.0 - m) : 1.0;
  int fill = int(pFill + 0.5);
  vec4 other = vec4(0.0);
  if (fill == 1) other = vec4(pRed, pGreen, pBlue, 1.0);
  if (fill == 2) other = pAmount > 0.0 ? texture(uBlur, uv) : src;
  if (fill == 3) other = vec4(src.rgb * (1.0 - pAmount), src.a);
  // Premultiplied throughout, so a transparent fill is the input scaled by
  // the key; the kept part is the input exactly.
  return kept >= 1.0 ? src : mix(other, src, kept);
}
)GLSL";

constexpr int kBlurUnit = 2;

class PersonKey : public fx::PassEffect {
 public:
  PersonKey() : fx::PassEffect(kPersonKeyBody) {}
  ~PersonKey() override = default;

  bool initPassResources() override { return blur.build(); }
  void releasePassResources() override { blur.release(); }

  // The blurred picture, only when the frame shows it.
  void beforePass(const EffectFrame& frame) override {
    blurred = 0;
    if (!frame.params) return;
    const float amount = frame.params[Amount];
    if (!frame.personMask || fillOf(frame) != Blur || amount <= 0.0f) return;
    const float sigma = amount * kBlurSigmaPerHeight * static_cast<float>(frame.height);
    if (blur.draw(triangle, frame.inputTexture, frame.inputMax, frame.width, frame.height, sigma)) {
      blurred = blur.small.texture.name;
    } else if (!blurFailureReported) {
      // The fill then shows the picture unblurred; once per instance, not
      // once a frame.
      logMessage("frame %dx%d: the blur's targets cannot be made in this GL context: no blur",
                 static_cast<int>(frame.width), static_cast<int>(frame.height));
      blurFailureReported = true;
    }
  }

  void setPassUniforms(const EffectFrame& frame, ShaderProgram& pass) override {
    // Something is bound to the unit even when the body does not read it.
    bindPassTexture(kBlurUnit, blurred ? blurred : frame.inputTexture);
    const std::int32_t loc = pass.uniformLocation("uBlur");
    if (loc >= 0) glUniform1i(loc, kBlurUnit);
  }

 private:
  static int fillOf(const EffectFrame& frame) {
    return static_cast<int>(frame.params[Fill] + 0.5f);
  }

  BackgroundBlur blur;
  std::uint32_t blurred = 0;  // this frame's blurred picture, 0 for none
  bool blurFailureReported = false;
};

}  // namespace

fx::Effect* createPersonKey() { return new PersonKey(); }

const EffectDescriptor kEffectDescriptor = {
    "QX13",
    // "Qel FX Person Key" is one character over the 16 of the host's name field.
    "Qel FX PersonKey",
    "qel-fx-person-key",
    "Keeps the person or the background; the rest transparent, a colour, blurred or dimmed "
    "(" QELFX_PROJECT_PAGE ")",
    kNeedsSubject,
    kPersonKeyParams,
    paramCountOf(kPersonKeyParams),
    createPersonKey,
    "Qel FX video effects, built on the Qel FX framework",
};
