// What it costs the subject stage a frame to set the GL state of its own
// passes (gl/pass_state.h) rather than trust the host's: the stage's
// busiest frame, drawn small so that the state and not the pixels shows,
// with the pass state and with only what the passes set before (blending
// off, their textures bound), in alternating batches; the difference per
// frame against a 1920x1080 copy of a frame, the least any 1080p frame
// costs. Usage: stage_state_bench [batches]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/copy_pass.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl_api.h"
#include "gl/pass_source.h"
#include "gl/pass_state.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"
#include "host/platform/gl_context.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 16;
constexpr int kFramesPerBatch = 300;
// The stage's busiest frame: the capture and its face crop, the network
// mask's guide and refinement (two textures each), one read-back into the
// ring and one mask upload.
constexpr int kPasses = 4;

const char* const kTwoTextureBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uA;
uniform sampler2D uB;
void main() { fragColor = texture(uA, vUV) + texture(uB, vUV); }
)GLSL";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Rig {
  ShaderProgram program;
  FullscreenTriangle triangle;
  Texture2D a, b, upload;
  RenderTarget target;
  std::uint32_t pack = 0;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSide * kSide, 128);

  bool create() {
    const std::string fragment = buildPassSource(kTwoTextureBody);
    if (!program.build(kFullscreenVertexShader, fragment.c_str(), "two-textures") ||
        !triangle.ensure() || !a.create(kSide, kSide, GL_RGBA8, true, false) ||
        !b.create(kSide, kSide, GL_R8, true, false) ||
        !upload.create(kSide, kSide, GL_R8, true, false) ||
        !target.ensure(kSide, kSide, GL_RGBA8, true, false))
      return false;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    pack = buffer;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
    glBufferData(GL_PIXEL_PACK_BUFFER, kSide * kSide * 4, nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glUseProgram(program.program);
    glUniform1i(program.uniformLocation("uA"), 0);
    glUniform1i(program.uniformLocation("uB"), 1);
    glUseProgram(0);
    return true;
  }
  void release() {
    const GLuint buffer = pack;
    glDeleteBuffers(1, &buffer);
    program.release();
    triangle.release();
    a.release();
    b.release();
    upload.release();
    target.release();
  }

  void frame(bool passState) {
    for (int pass = 0; pass < kPasses; ++pass) {
      glUseProgram(program.program);
      if (passState) {
        setPassDrawState();
        bindPassTexture(0, a.name);
        bindPassTexture(1, b.name);
      } else {
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, a.name);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, b.name);
      }
      target.bind(0);
      glViewport(0, 0, kSide, kSide);
      triangle.draw();
    }
    if (passState) {
      beginPixelRead(pack);
    } else {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (passState) {
      endPixelRead();
    } else {
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    glBindTexture(GL_TEXTURE_2D, upload.name);
    if (passState) {
      beginPixelUpload();
    } else {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    if (passState) {
      endPixelUpload();
    } else {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
};

// Microseconds per frame of a batch, the GPU's part included.
template <typename Frame>
double batch(Frame&& frame) {
  glFinish();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFramesPerBatch; ++i) frame();
  glFinish();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFramesPerBatch;
}

// Milliseconds of a 1920x1080 copy of a frame, median of a few.
double copyFrameMs() {
  ShaderProgram copy;
  FullscreenTriangle triangle;
  Texture2D input;
  RenderTarget output;
  if (!buildCopyProgram(copy) || !triangle.ensure() ||
      !input.create(1920, 1080, GL_RGBA8, true, false) ||
      !output.ensure(1920, 1080, GL_RGBA8, true, false))
    return 0.0;
  const float inputMax[2] = {1.0f, 1.0f};
  std::vector<double> ms;
  for (int i = 0; i < 12; ++i) {
    glFinish();
    const Clock::time_point start = Clock::now();
    output.bind(0);
    glViewport(0, 0, 1920, 1080);
    drawCopyPass(copy, triangle, input.name, inputMax);
    glFinish();
    if (i > 1)
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  copy.release();
  triangle.release();
  input.release();
  output.release();
  return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  host::GlContext context;
  if (!context.create(4, 1)) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  std::string error;
  if (!host::loadHostGl(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Rig rig;
  if (!rig.create()) {
    std::fprintf(stderr, "cannot set up the passes\n");
    return 1;
  }
  std::vector<double> before, after;
  for (int i = 0; i < batches; ++i) {
    before.push_back(batch([&] { rig.frame(false); }));
    after.push_back(batch([&] { rig.frame(true); }));
  }
  const double copyMs = copyFrameMs();
  rig.release();

  const double cost = median(after) - median(before);
  std::printf(
      "subject stage's busiest frame, small: %.2f us without the pass state, %.2f us with it\n",
      median(before), median(after));
  std::printf("1920x1080 copy of a frame: %.3f ms\n", copyMs);
  std::printf("pass state per frame: %+.2f us (%.4f %% of the copy)\n", cost, 0.1 * cost / copyMs);
  return 0;
}
