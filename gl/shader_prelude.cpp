// The shared GLSL prelude.
#include "gl/shader_prelude.h"

// fxNoise blends the hashes of a cell's four corners with a weight whose slope is zero at both
// ends, so neighbouring cells join without creases. fxUnpremul returns black for near-zero alpha
// instead of dividing by it. fxStripe with period 10 and duty 0.3 gives 1 at coord 12 and 0 at 15.
const char* const kShaderPrelude = R"GLSL(
float fxHash12(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
vec2 fxHash22(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yzx + 33.33);
  return fract((q.xx + q.yz) * q.zy);
}
float fxHash11(float p) {
  p = fract(p * 0.1031);
  p *= p + 33.33;
  p *= p + p;
  return fract(p);
}
float fxNoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = fxHash12(i);
  float b = fxHash12(i + vec2(1.0, 0.0));
  float c = fxHash12(i + vec2(0.0, 1.0));
  float d = fxHash12(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float fxLuma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 fxUnpremul(vec4 c) { return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0); }
float fxStripe(float coord, float period, float duty) {
  return step(fract(coord / period), duty);
}
)GLSL";
