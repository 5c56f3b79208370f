// Frames through the Solarize module on the headless context: the effect path
// against the bypass copy path (Mix 0.002) in the same run, median ms per
// frame with glFinish, and their ratio. Usage: module_bench [module path]
// [frames per size].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "host/egl_context.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"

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

double timeFrame(host::Instance& instance, const host::InputTexture& input,
                 const host::OutputTarget& output) {
  const auto start = std::chrono::steady_clock::now();
  instance.process(input, output);
  glFinish();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : QELFX_SOLARIZE_MODULE;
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
      // Warm both paths (program caches, first-frame set-up), then alternate
      // short blocks so drift in machine load hits both alike.
      for (float mix : {1.0f, 0.002f}) {
        instance->setParameter(kMixIndex, mix);
        timeFrame(*instance, input, output);
      }
      for (int block = 0; block < n; block += 3) {
        instance->setParameter(kMixIndex, 1.0f);
        for (int i = block; i < std::min(n, block + 3); ++i)
          effect.push_back(timeFrame(*instance, input, output));
        instance->setParameter(kMixIndex, 0.002f);
        for (int i = block; i < std::min(n, block + 3); ++i)
          bypass.push_back(timeFrame(*instance, input, output));
      }
      const double e = median(effect), b = median(bypass);
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", w, h);
      std::printf("%-10s %-8s %12.2f %12.2f %8.2f\n", label, look.label, e, b, e / b);
      std::fflush(stdout);
    }
  }
  return 0;
}
