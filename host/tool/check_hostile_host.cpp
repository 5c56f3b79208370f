// The hostile-host check: clean runs against runs with the host's leftovers.
#include "host/tool/check_hostile_host.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "gl/gl_api.h"
#include "host/host_leftovers.h"
#include "host/platform/thread_settle.h"
#include "host/tool/frame_step.h"
#include "host/tool/session.h"

namespace fxhost {

namespace {

// Small, and the input smaller than the output, so that every pass samples
// between texels and a sampler object's filter shows.
constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kInputWidth = 30;
constexpr int kInputHeight = 20;
// Enough frames at 30 a second for a module with analysis to capture,
// read back, analyse and draw with the result; settled, at the same virtual
// times in every run, so the runs agree whatever the machine's speed.
constexpr int kFrames = 6;
constexpr double kFrameSeconds = 1.0 / 30.0;

constexpr int kClean = -1;

struct HostileRig {
  Session session;  // first: its context goes last
  host::InputTexture input;
  host::OutputTarget target;
  host::HostLeftovers leftovers;
  FrameStep step{false};

  ~HostileRig() {
    if (session.module) leftovers.release();
  }

  bool open(const CheckContext& context, std::string* detail) {
    host::platform::drawOnFlushingThread();
    if (!session.open(context.modulePath, context.echoLog, context.loadGl, detail)) return false;
    // Opaque, as most hosts' pictures are: a module that can take a mask
    // from the input's alpha (Person View's Auto) analyses the picture
    // instead, so its analysis passes meet the leftovers too.
    host::Image card = host::makeTestCard(kInputWidth, kInputHeight);
    for (std::size_t i = 3; i < card.rgba.size(); i += 4) card.rgba[i] = 255;
    if (!input.upload(card) || !target.create(kWidth, kHeight)) {
      *detail = "cannot create GL textures";
      return false;
    }
    // The leftover samplers have the other filter than the textures they
    // meet: the host's picture is nearest-filtered here.
    glBindTexture(GL_TEXTURE_2D, input.handle());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return leftovers.create(detail);
  }

  // Leaves `kind` (kClean: nothing, kinds(): every kind) for the next call.
  void leave(int kind) const {
    if (kind == host::HostLeftovers::kinds())
      leftovers.leaveAll();
    else if (kind != kClean)
      leftovers.leave(kind);
  }

  // A new instance drawn for kFrames frames with `kind` left before each
  // module call (instantiation and release included); its last output.
  bool run(int kind, host::Image* out, std::string* detail) {
    host::Module& module = *session.module;
    leave(kind);
    std::unique_ptr<host::Instance> instance =
        host::Instance::create(module, kWidth, kHeight, detail);
    leftovers.clear();
    if (!instance) return false;
    const std::vector<const host::InputTexture*> inputs(module.inputsToSend(0), &input);
    for (int frame = 0; frame < kFrames; ++frame) {
      target.clear();
      leave(kind);
      const bool drawn = step.draw(*instance, inputs, target, frame * kFrameSeconds);
      leftovers.clear();
      if (!drawn) return *detail = "frame " + std::to_string(frame) + " failed", false;
    }
    if (!target.read(out)) return *detail = "cannot read the frame back", false;
    leave(kind);
    instance.reset();
    leftovers.clear();
    return true;
  }
};

std::string kindName(int kind) {
  return kind == host::HostLeftovers::kinds() ? "every kind at once"
                                              : host::HostLeftovers::name(kind);
}

// Empty when the pictures agree; else how many pixels differ and the first.
std::string difference(const host::Image& clean, const host::Image& found) {
  if (clean.width != found.width || clean.height != found.height) return "another size";
  long differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < clean.rgba.size(); i += 4) {
    bool same = true;
    for (std::size_t c = 0; c < 4; ++c) same = same && clean.rgba[i + c] == found.rgba[i + c];
    if (!same && differ++ == 0) first = i;
  }
  if (differ == 0) return {};
  const auto rgba = [](const host::Image& image, std::size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", image.rgba[i], image.rgba[i + 1],
                  image.rgba[i + 2], image.rgba[i + 3]);
    return std::string(text);
  };
  const std::size_t pixel = first / 4;
  return std::to_string(differ) + " of " + std::to_string(clean.rgba.size() / 4) +
         " pixels differ from the clean run's, the first at (" +
         std::to_string(pixel % clean.width) + ", " + std::to_string(pixel / clean.width) +
         "): RGBA " + rgba(found, first) + " instead of " + rgba(clean, first);
}

}  // namespace

bool checkHostileHost(const CheckContext& context, std::string* detail) {
  HostileRig rig;
  if (!rig.open(context, detail)) return false;
  const int kinds = host::HostLeftovers::kinds();
  host::Image clean, found;
  checkProgress(0, kinds + 3);
  if (!rig.run(kClean, &clean, detail)) return *detail = "clean run: " + *detail, false;
  // Output that does not repeat on a clean context cannot show what the
  // leftovers change; say so rather than blame them.
  checkProgress(1, kinds + 3);
  if (!rig.run(kClean, &found, detail)) return *detail = "second clean run: " + *detail, false;
  if (std::string why = difference(clean, found); !why.empty())
    return *detail = "two clean runs differ, so the output cannot be compared: " + why, false;
  for (int kind = 0; kind <= kinds; ++kind) {
    checkProgress(kind + 2, kinds + 3);
    const std::string with = "with the host's leftovers (" + kindName(kind) + "): ";
    if (!rig.run(kind, &found, detail)) return *detail = with + *detail, false;
    if (std::string why = difference(clean, found); !why.empty())
      return *detail = with + why, false;
  }
  *detail = std::to_string(kinds) +
            " kinds of GL state a host leaves, alone and together: the clean run's output byte "
            "for byte";
  return true;
}

}  // namespace fxhost
