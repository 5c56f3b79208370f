// Frames through the Solarize module on the headless context: the effect path
// against the bypass copy path (Mix 0.002) in the same run, median ms per
// frame with glFinish, and their ratio. A second table draws the shipped
// effect body and the straightforward reference body through the effect
// layer in the same frames, with the largest channel difference of their
// pictures. Usage: module_bench [module path or ""] [frames per size].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/module/reference_body.h"
#include "effect/pass_effect.h"
#include "gl/copy_pass.h"
#include "gl/gl_api.h"
#include "gl/gl_state.h"
#include "gl/render_target.h"
#include "gl/texture_2d.h"
#include "host/egl_context.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "shell/effect_descriptor.h"

namespace {

constexpr int kMixIndex = 7;

struct Look {
  const char* label;
  float params[7];
};

const Look kLooks[] = {
    {"default", {0, 0.25f, 0, 0, 0, 0.35f, 0.7f}},
    {"cycling", {3, 0.6f, 0.2f, 0.5f, 0.5f, 0.5f, 1.0f}},
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Milliseconds of the work with the GPU's part included (glFinish).
template <typename Work>
double timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  glFinish();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double timeFrame(host::Instance& instance, const host::InputTexture& input,
                 const host::OutputTarget& output) {
  return timed([&] { instance.process(input, output); });
}

class ReferenceSolarize : public fx::PassEffect {
 public:
  ReferenceSolarize() : fx::PassEffect(kReferenceSolarizeBody) {}
};

template <typename Draw>
double timeDraw(Draw&& draw) {
  return timed([&] {
    draw();
    resetGlState();
  });
}

std::vector<unsigned char> readTarget(const RenderTarget& target) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(target.texture.width) *
                                    target.texture.height * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glReadPixels(0, 0, target.texture.width, target.texture.height, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// Copy pass, reference body and shipped body, frame by frame in turn.
bool compareBodies(int w, int h, int n) {
  const host::Image card = host::makeTestCard(w, h);
  Texture2D input;
  RenderTarget output;
  ShaderProgram copy;
  FullscreenTriangle triangle;
  ReferenceSolarize reference;
  std::unique_ptr<fx::Effect> shipped(makeEffect(kEffectDescriptor));
  // The card's rows are top-down; orientation does not matter for timing.
  bool ok = input.create(w, h, GL_RGBA8, true, false, card.rgba.data()) &&
            output.ensure(w, h, GL_RGBA8, false, false) && buildCopyProgram(copy) &&
            triangle.ensure() && reference.initGL() && shipped && shipped->initGL();
  if (ok) {
    const SceneInfo scene;
    for (const Look& look : kLooks) {
      EffectFrame frame;
      frame.width = w;
      frame.height = h;
      frame.time = 1.5;
      frame.inputTexture = input.name;
      frame.scene = &scene;
      frame.outputFbo = output.framebuffer;
      frame.params = look.params;
      frame.mix = 1.0f;
      auto drawCopy = [&] {
        output.bind(0);
        glViewport(0, 0, w, h);
        drawCopyPass(copy, triangle, input.name, frame.inputMax);
      };
      timeDraw([&] { reference.render(frame); });
      const std::vector<unsigned char> referencePicture = readTarget(output);
      timeDraw([&] { shipped->render(frame); });
      const std::vector<unsigned char> shippedPicture = readTarget(output);
      int maxDiff = 0;
      for (std::size_t i = 0; i < shippedPicture.size(); ++i) {
        maxDiff = std::max(maxDiff, std::abs(shippedPicture[i] - referencePicture[i]));
      }
      std::vector<double> copyMs, referenceMs, shippedMs;
      for (int i = 0; i < n; ++i) {
        copyMs.push_back(timeDraw(drawCopy));
        referenceMs.push_back(timeDraw([&] { reference.render(frame); }));
        shippedMs.push_back(timeDraw([&] { shipped->render(frame); }));
      }
      const double c = median(copyMs), r = median(referenceMs), e = median(shippedMs);
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", w, h);
      std::printf("%-10s %-8s %9.2f %11.2f %7.2f %9.2f %7.2f %9d\n", label, look.label, c, r, r / c,
                  e, e / c, maxDiff);
      std::fflush(stdout);
    }
  }
  if (shipped) shipped->releaseGL();
  reference.releaseGL();
  triangle.release();
  copy.release();
  output.release();
  input.release();
  resetGlState();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 && argv[1][0] ? argv[1] : QELFX_SOLARIZE_MODULE;
  const int frames = argc > 2 ? std::max(3, std::atoi(argv[2])) : 12;

  host::EglContext context;
  if (!context.create(4, 1)) {
    std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
    return 1;
  }
  std::string error;
  if (!host::loadHostGl(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto module = host::Module::open(path, &error);
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  std::printf("%-10s %-8s %12s %12s %8s\n", "size", "look", "effect ms", "bypass ms", "ratio");

  const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    host::InputTexture input;
    if (!input.upload(host::makeTestCard(w, h))) return 1;
    host::OutputTarget output;
    if (!output.create(w, h)) return 1;
    auto instance = host::Instance::create(*module, w, h, &error);
    if (!instance) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const int n = w > 2000 ? std::max(3, frames / 2) : frames;
    for (const Look& look : kLooks) {
      for (int i = 0; i < 7; ++i) instance->setParameter(i, look.params[i]);
      std::vector<double> effect, bypass;
      // Warm both paths (uniform caches, first-frame set-up).
      for (float mix : {1.0f, 0.002f}) {
        instance->setParameter(kMixIndex, mix);
        timeFrame(*instance, input, output);
      }
      // Alternate the paths frame by frame so changes in machine load hit
      // both alike.
      for (int i = 0; i < n; ++i) {
        instance->setParameter(kMixIndex, 1.0f);
        effect.push_back(timeFrame(*instance, input, output));
        instance->setParameter(kMixIndex, 0.002f);
        bypass.push_back(timeFrame(*instance, input, output));
      }
      const double e = median(effect), b = median(bypass);
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", w, h);
      std::printf("%-10s %-8s %12.2f %12.2f %8.2f\n", label, look.label, e, b, e / b);
      std::fflush(stdout);
    }
  }

  std::printf("\nbodies through the effect layer (ms per frame, ratio to the copy pass)\n");
  std::printf("%-10s %-8s %9s %11s %7s %9s %7s %9s\n", "size", "look", "copy", "reference", "ratio",
              "shipped", "ratio", "max diff");
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    if (!compareBodies(w, h, w > 2000 ? std::max(3, frames / 2) : frames)) {
      std::fprintf(stderr, "cannot set up the body comparison at %dx%d\n", w, h);
      return 1;
    }
  }
  return 0;
}
