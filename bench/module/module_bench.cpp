// Frames through the Solarize module on the headless context: the effect path
// against the bypass copy path (Mix 0.002) in the same run, median ms per
// frame with glFinish, and their ratio. A second table draws the shipped
// effect body, the straightforward reference body and the uniform floor (the
// source fetch and the uniform reads alone) through the effect layer in the
// same frames, with how far each picture is from the shipped one. Bodies read
// from files are drawn beside them, so a change to an effect's shader can be
// timed before it ships. Last, what the pass state costs a frame (the state
// every pass sets before it draws, because hosts leave theirs behind), as a
// share of the 1080p effect frame.
// Usage: module_bench [module path or ""] [frames per size] [body file...].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/module/reference_body.h"
#include "effect/pass_effect.h"
#include "gl/copy_pass.h"
#include "gl/gl_api.h"
#include "gl/gl_state.h"
#include "gl/pass_state.h"
#include "gl/render_target.h"
#include "gl/texture_2d.h"
#include "host/gl_targets.h"
#include "host/host_leftovers.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "host/platform/gl_context.h"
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

// A body drawn through the effect layer; the text must outlive the effect.
class BodyEffect : public fx::PassEffect {
 public:
  explicit BodyEffect(const char* text) : fx::PassEffect(text) {}
};

struct Body {
  std::string label;
  std::string text;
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

// The copy pass, the shipped body and each other body, frame by frame in turn;
// one row per body with its ratio to the copy, its largest channel difference
// from the shipped body's picture and how many channels differ by more than 2.
bool compareBodies(int w, int h, int n, const std::vector<Body>& bodies) {
  const host::Image card = host::makeTestCard(w, h);
  Texture2D input;
  RenderTarget output;
  ShaderProgram copy;
  FullscreenTriangle triangle;
  std::unique_ptr<fx::Effect> shipped(makeEffect(kEffectDescriptor));
  std::vector<std::unique_ptr<fx::Effect>> others;
  // The card's rows are top-down; orientation does not matter for timing.
  bool ok = input.create(w, h, GL_RGBA8, true, false, card.rgba.data()) &&
            output.ensure(w, h, GL_RGBA8, false, false) && buildCopyProgram(copy) &&
            triangle.ensure() && shipped && shipped->initGL();
  for (const Body& body : bodies) {
    if (!ok) break;
    others.push_back(std::make_unique<BodyEffect>(body.text.c_str()));
    // The shipped effect's name and parameter count, so uP carries the look.
    others.back()->describe(kEffectDescriptor.displayName, kEffectDescriptor.paramCount,
                            paramNamesOf(kEffectDescriptor));
    ok = others.back()->initGL();
    if (!ok) std::fprintf(stderr, "body %s does not build\n", body.label.c_str());
  }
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
      timeDraw([&] { shipped->render(frame); });
      const std::vector<unsigned char> shippedPicture = readTarget(output);
      std::vector<int> maxDiff(others.size(), 0);
      std::vector<long> offByMore(others.size(), 0);
      for (std::size_t b = 0; b < others.size(); ++b) {
        timeDraw([&] { others[b]->render(frame); });
        const std::vector<unsigned char> picture = readTarget(output);
        for (std::size_t i = 0; i < picture.size(); ++i) {
          const int diff = std::abs(picture[i] - shippedPicture[i]);
          maxDiff[b] = std::max(maxDiff[b], diff);
          offByMore[b] += diff > 2;
        }
      }
      std::vector<double> copyMs, shippedMs;
      std::vector<std::vector<double>> otherMs(others.size());
      for (int i = 0; i < n; ++i) {
        copyMs.push_back(timeDraw(drawCopy));
        shippedMs.push_back(timeDraw([&] { shipped->render(frame); }));
        for (std::size_t b = 0; b < others.size(); ++b) {
          otherMs[b].push_back(timeDraw([&] { others[b]->render(frame); }));
        }
      }
      const double c = median(copyMs);
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", w, h);
      auto row = [&](const char* body, double ms, int diff, long off) {
        std::printf("%-10s %-8s %-12s %9.2f %9.2f %7.2f %9d %9ld\n", label, look.label, body, c, ms,
                    ms / c, diff, off);
      };
      row("shipped", median(shippedMs), 0, 0);
      for (std::size_t b = 0; b < others.size(); ++b) {
        row(bodies[b].label.c_str(), median(otherMs[b]), maxDiff[b], offByMore[b]);
      }
      std::fflush(stdout);
    }
  }
  for (auto& other : others) other->releaseGL();
  if (shipped) shipped->releaseGL();
  triangle.release();
  copy.release();
  output.release();
  input.release();
  resetGlState();
  return ok;
}

// Microseconds per frame of the state the effect pass sets before its draw
// (setPassDrawState, its two textures): on a clean context, and after a host
// left every kind of state each frame. The second counts the leftovers' own
// changes too (batches of leftovers alone are the baseline, but after the
// first they change nothing), so it is an upper bound. Batches alternate.
struct PassStateCost {
  double clean = 0.0;
  double afterLeftovers = 0.0;
};

PassStateCost measurePassState(int batches) {
  constexpr int kFrames = 500;
  host::HostLeftovers host;
  std::string error;
  if (!host.create(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  Texture2D input, mask;
  input.create(16, 16, GL_RGBA8, false, false);
  mask.create(16, 16, GL_R8, true, false);
  auto passState = [&] {
    setPassDrawState();
    bindPassTexture(0, input.name);
    bindPassTexture(1, mask.name);
  };
  auto batch = [&](auto&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / kFrames;
  };
  std::vector<double> clean, leftovers, leftoversAlone;
  for (int b = 0; b < batches; ++b) {
    clean.push_back(batch(passState));
    leftovers.push_back(batch([&] {
      host.leaveAll();
      passState();
    }));
    leftoversAlone.push_back(batch([&] { host.leaveAll(); }));
    host.clear();
  }
  input.release();
  mask.release();
  host.release();
  resetGlState();
  return {median(clean), std::max(0.0, median(leftovers) - median(leftoversAlone))};
}

bool readBody(const char* path, Body* body) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  const std::string name = path;
  body->label = name.substr(name.find_last_of('/') + 1);
  body->text = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 && argv[1][0] ? argv[1] : QELFX_SOLARIZE_MODULE;
  const int frames = argc > 2 ? std::max(3, std::atoi(argv[2])) : 12;

  host::GlContext context;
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
  double fullHdEffectMs = 0.0;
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
      if (w == 1920 && fullHdEffectMs == 0.0) fullHdEffectMs = e;
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", w, h);
      std::printf("%-10s %-8s %12.2f %12.2f %8.2f\n", label, look.label, e, b, e / b);
      std::fflush(stdout);
    }
  }

  std::vector<Body> bodies = {{"reference", kReferenceSolarizeBody},
                              {"uniforms", kUniformFloorBody}};
  for (int i = 3; i < argc; ++i) {
    bodies.emplace_back();
    if (!readBody(argv[i], &bodies.back())) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("\nbodies through the effect layer (ms per frame, ratio to the copy pass)\n");
  std::printf("%-10s %-8s %-12s %9s %9s %7s %9s %9s\n", "size", "look", "body", "copy", "body",
              "ratio", "max diff", "off by >2");
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    if (!compareBodies(w, h, w > 2000 ? std::max(3, frames / 2) : frames, bodies)) {
      std::fprintf(stderr, "cannot set up the body comparison at %dx%d\n", w, h);
      return 1;
    }
  }
  const PassStateCost cost = measurePassState(15);
  std::printf(
      "\npass state per frame: %.2f us on a clean context (%.4f %% of the 1920x1080 "
      "effect frame), at most %.2f us after a host's leftovers (%.4f %%)\n",
      cost.clean, 0.1 * cost.clean / fullHdEffectMs, cost.afterLeftovers,
      0.1 * cost.afterLeftovers / fullHdEffectMs);
  return 0;
}
