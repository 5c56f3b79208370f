// The standard interface block and composite main of effect programs.
#include "effect/shader_texts.h"

// Holds the GLSL shared by the effect programs and joins it with an effect's own body into one
// fragment source. GLSL needs declarations before use, which fixes the order: interface and
// accessors, then the body that uses them, then the main that calls effect.
#define QELFX_TEXT_OF_(x) #x
// The extra level expands the argument first, giving "32"; # applied directly would give
// "QELFX_MAX_PARAMS".
#define QELFX_TEXT_OF(x) QELFX_TEXT_OF_(x)

const char* const kEffectInterface = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform sampler2D uMask;
uniform vec2 uMax;
uniform vec2 uRes;
uniform float uTime;
uniform float uMix;
)GLSL" "uniform float uP[" QELFX_TEXT_OF(QELFX_MAX_PARAMS) "];" R"GLSL(
uniform vec4 uBox;
uniform vec3 uHead;
uniform vec4 uFace;
uniform float uHasFace;
uniform float uHasPerson;
uniform float uPerson;
uniform float uBeat;
uniform float uFrame;
uniform vec3 uPLum;
uniform vec3 uFLum;
float autoLevel(float l, vec3 r) {
  return clamp((l - r.x) / max(r.z - r.x, 0.08), 0.0, 1.0);
}
// Only the used part of the input texture, premultiplied as stored.
vec4 srcPM(vec2 uv) { return texture(uIn, clamp(uv, 0.0, 1.0) * uMax); }
vec3 srcRGB(vec2 uv) {
  vec4 c = srcPM(uv);
  return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
}
float srcA(vec2 uv) { return srcPM(uv).a; }
// The mask texture is used whole, without uMax.
float person(vec2 uv) { return texture(uMask, clamp(uv, 0.0, 1.0)).r; }
float scanV(vec2 px, float amount) {
  float per = max(2.0, uRes.y / 640.0);
  float s = 0.5 + 0.5 * cos(6.2831853 * px.x / per);
  return 1.0 - amount * 0.22 * s;
}
)GLSL";

// The effect's colour is clamped before mixing, so uMix 0 returns the stored premultiplied input
// unchanged.
const char* const kCompositeMain = R"GLSL(
void main() {
  vec4 o = effect(vUV);
  vec4 s = srcPM(vUV);
  fragColor = mix(s, clamp(o, 0.0, 1.0), clamp(uMix, 0.0, 1.0));
}
)GLSL";

std::string buildEffectSource(const char* body, const std::string& accessors) {
  // Only comments and white space may precede #version in GLSL, so it leads the text.
  std::string source = "#version 410 core\n";
  source += kShaderPrelude;
  source += kEffectInterface;
  source += accessors;
  source += body;
  source += kCompositeMain;
  return source;
}
