// Person Key on video made from the test photos, frames paced at 30 a second
// on the real clock as a live host shows them, the analysis worker running:
// how the key behaves in time, and where the networks stop working.
//
//  still  one photo held for four seconds, encoded as video (so frames differ
//         by compression only): how much of the key changes from one frame to
//         the next once the first analysis is in;
//  step   the camera jumps sideways once: frames from the move to the key
//         standing where the person now is;
//  pan    the camera pans steadily: how many frames the key trails the picture;
//  wide   people cut from the test photos by this key, walking over a real
//         background photo at several heights: how much background is keyed
//         in and how much of the people is kept.
//
// Not a test: the numbers depend on the machine and its load (the worker
// shares the cores with the render thread).
// Usage: key_bench [work folder]: with one, the clips, the true mattes and
// the keys stay there as pictures; without, a temporary one is removed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/image.h"
#include "host/module.h"
#include "host/platform/gl_context.h"
#include "tests/person_key/key_stage.h"

namespace {

namespace fs = std::filesystem;
namespace Row = keytest::Row;
using Clock = std::chrono::steady_clock;
using Alpha = std::vector<std::uint8_t>;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kFps = 30.0;

fs::path workDir;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "key_bench: %s\n", why.c_str());
  std::exit(1);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

std::string shellQuoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += "'";
  return text;
}

// The frames of a clip as ffmpeg decodes it, in order.
std::vector<host::Image> framesOf(const fs::path& clip, const std::string& name) {
  const fs::path dir = workDir / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  run("ffmpeg -loglevel error -y -i " + shellQuoted(clip) + " " + shellQuoted(dir / "%04d.png"));
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<host::Image> frames(files.size());
  std::string error;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!host::loadImage(files[i].string(), &frames[i], &error)) fail(error);
  if (frames.empty()) fail("no frames in " + clip.string());
  return frames;
}

// An encoded clip (H.264, as cameras and files deliver it) from ffmpeg
// input arguments and a filter graph, then its decoded frames.
std::vector<host::Image> makeClip(const std::string& name, const std::string& inputs,
                                  const std::string& graph, int frames) {
  const fs::path clip = workDir / (name + ".mp4");
  run("ffmpeg -loglevel error -y " + inputs + " -filter_complex \"" + graph + "\" -frames:v " +
      std::to_string(frames) + " -r 30 -c:v libx264 -crf 18 -pix_fmt yuv420p " + shellQuoted(clip));
  return framesOf(clip, name);
}

Alpha alphaOf(const host::Image& picture) {
  Alpha a(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = picture.rgba[i * 4 + 3];
  return a;
}

// Keys are written as grey pictures beside the clips when the work folder is
// kept, to look at what the numbers say.
bool keepKeys = false;

void saveKeys(const std::string& name, const std::vector<Alpha>& keys) {
  const fs::path dir = workDir / (name + "-key");
  fs::create_directories(dir);
  std::string error;
  for (std::size_t n = 0; n < keys.size(); ++n) {
    host::Image grey(kWidth, kHeight);
    for (std::size_t i = 0; i < keys[n].size(); ++i) {
      std::fill_n(&grey.rgba[i * 4], 3, keys[n][i]);
      grey.rgba[i * 4 + 3] = 255;
    }
    char file[32];
    std::snprintf(file, sizeof file, "%04zu.png", n + 1);
    if (!host::savePng((dir / file).string(), grey, &error)) fail(error);
  }
}

// The key of every frame, frames submitted at their times on the real clock.
std::vector<Alpha> play(host::Module& module, const std::vector<host::Image>& frames,
                        const std::string& name) {
  keytest::Stage stage;
  std::string error;
  if (!stage.make(module, frames[0], frames[0].width, frames[0].height, &error)) fail(error);
  std::vector<Alpha> keys;
  const Clock::time_point start = Clock::now();
  for (std::size_t n = 0; n < frames.size(); ++n) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(n / kFps)));
    if (!stage.input.upload(frames[n]) || !stage.process()) fail("a frame failed");
    keys.push_back(alphaOf(stage.output.read()));
  }
  if (keepKeys) saveKeys(name, keys);
  return keys;
}

// A still photo as an endless input of 30 frames a second.
std::string photoInput(const fs::path& photo) {
  return "-loop 1 -framerate 30 -i " + shellQuoted(photo) + " ";
}

// The keys of a clip made by makeClip.
std::vector<Alpha> keysOf(host::Module& module, const std::string& name, const std::string& inputs,
                          const std::string& graph, int frames) {
  return play(module, makeClip(name, inputs, graph, frames), name);
}

int firstKeyed(const std::vector<Alpha>& keys) {
  for (std::size_t n = 0; n < keys.size(); ++n)
    if (std::any_of(keys[n].begin(), keys[n].end(), [](std::uint8_t a) { return a > 0; }))
      return static_cast<int>(n);
  return -1;
}

// Share of pixels whose kept-or-not (alpha above half) differs, a within the
// part of b shifted right by dx pixels that stays in the frame.
double disagreement(const Alpha& a, const Alpha& b, int dx = 0) {
  long differ = 0, total = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = std::max(0, dx); x < std::min(kWidth, kWidth + dx); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      differ += (a[i] > 127) != (b[i - dx] > 127);
      ++total;
    }
  return total > 0 ? static_cast<double>(differ) / static_cast<double>(total) : 0.0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---------------------------------------------------------------------------
// The scenes

const std::string kAstronaut = keytest::dataPath("astronaut.jpg");
// The astronaut at 720 x 720 seen through a 640 x 360 window from y = 40:
// head and shoulders, as a webcam frames a person.
constexpr int kSceneSide = 720;
constexpr int kWindowY = 40;

double still(host::Module& module) {
  const int frames = 120;
  const std::vector<Alpha> keys = keysOf(
      module, "still", photoInput(kAstronaut),
      "[0]scale=" + std::to_string(kSceneSide) + ":-1,crop=640:360:40:" + std::to_string(kWindowY),
      frames);
  const int first = firstKeyed(keys);
  if (first < 0) fail("still: nothing was ever keyed");
  std::vector<double> changes;
  double worst = 0.0, largestSinceFirst = 0.0;
  int changedFrames = 0;
  for (std::size_t n = static_cast<std::size_t>(first) + 1; n < keys.size(); ++n) {
    long moved = 0;
    for (std::size_t i = 0; i < keys[n].size(); ++i)
      moved += std::abs(keys[n][i] - keys[n - 1][i]) > 2;
    const double share = static_cast<double>(moved) / static_cast<double>(keys[n].size());
    changes.push_back(share);
    worst = std::max(worst, share);
    changedFrames += moved > 0;
    largestSinceFirst = std::max(largestSinceFirst, disagreement(keys[n], keys[first]));
  }
  std::printf("still  first key at frame %d (%.0f ms); over the %zu frames after it:\n", first,
              first * 1000.0 / kFps, changes.size());
  std::printf(
      "       frames whose key changed at all: %d; pixels changed by more than 2/255 "
      "per frame: median %.4f %%, largest %.4f %%\n",
      changedFrames, 100.0 * median(changes), 100.0 * worst);
  std::printf("       kept-or-not differing from the first key, largest: %.4f %% of the frame\n",
              100.0 * largestSinceFirst);
  return largestSinceFirst;
}

void step(host::Module& module, double noise) {
  const int moveAt = 60, frames = 150, shift = 80;
  char graph[256];
  std::snprintf(graph, sizeof graph, "[0]scale=%d:-1,crop=640:360:'if(lt(n,%d),0,%d)':%d",
                kSceneSide, moveAt, shift, kWindowY);
  const std::vector<Alpha> keys = keysOf(module, "step", photoInput(kAstronaut), graph, frames);
  const Alpha& before = keys[moveAt - 1];
  const Alpha& after = keys.back();
  // Followed: as close to the key the new view settles to as the still
  // shot's own frame-to-frame noise allows.
  const double near = std::max(0.002, 2.0 * noise);
  int followed = -1;
  for (int n = moveAt; n < frames && followed < 0; ++n)
    if (disagreement(keys[n], after) <= near) followed = n - moveAt;
  std::printf(
      "step   camera jumps %d px (%.0f %% of the width) at frame %d; the key before and "
      "after differ on %.2f %% of the frame\n",
      shift, 100.0 * shift / kWidth, moveAt, 100.0 * disagreement(before, after));
  if (followed < 0)
    std::printf("       the key never settled to the new view\n");
  else
    std::printf("       key follows after %d frames (%.0f ms at 30 fps)\n", followed,
                followed * 1000.0 / kFps);
}

void pan(host::Module& module) {
  const int holdFrames = 45, panFrames = 60, frames = 135;
  const double speed = 2.0;  // pixels a frame
  char graph[256];
  std::snprintf(graph, sizeof graph, "[0]scale=%d:-1,crop=640:360:'min(max(n-%d,0)*%.1f,%d)':%d",
                kSceneSide, holdFrames, speed, static_cast<int>(speed * panFrames), kWindowY);
  const std::vector<Alpha> keys = keysOf(module, "pan", photoInput(kAstronaut), graph, frames);
  // The key of the held view, moved by the window's offset k frames ago:
  // the lag is the k that fits the key best.
  const Alpha& held = keys[holdFrames - 1];
  auto offset = [&](int n) {
    return static_cast<int>(std::min(std::max(n - holdFrames, 0) * speed, speed * panFrames));
  };
  std::vector<double> lags;
  for (int n = holdFrames + 10; n < holdFrames + panFrames; ++n) {
    int best = 0;
    double bestFit = 2.0;
    for (int k = 0; k <= 30; ++k) {
      const double fit = disagreement(keys[n], held, -offset(n - k));
      if (fit < bestFit) bestFit = fit, best = k;
    }
    lags.push_back(best);
  }
  std::sort(lags.begin(), lags.end());
  std::printf(
      "pan    camera pans %.0f px a frame (%.0f px a second): the key trails by %.0f "
      "frames (median; %.0f to %.0f), %.0f ms\n",
      speed, speed * kFps, median(lags), lags.front(), lags.back(), median(lags) * 1000.0 / kFps);
}

// A photo's person, cut out by the module itself (Keep Person, transparent)
// and cropped to what is kept, written as a straight-alpha PNG.
fs::path cutOut(host::Module& module, const std::string& photoName) {
  std::string error;
  const host::Image photo = keytest::loadPhoto(photoName, &error);
  keytest::Stage stage;
  if (photo.empty() || !stage.make(module, photo, photo.width, photo.height, &error)) fail(error);
  if (!stage.driveUntil(keytest::anyAlpha)) fail("no person in " + photoName);
  const host::Image keyed = stage.output.read();
  int x0 = keyed.width, y0 = keyed.height, x1 = 0, y1 = 0;
  for (int y = 0; y < keyed.height; ++y)
    for (int x = 0; x < keyed.width; ++x)
      if (keyed.pixel(x, y)[3] > 25) {
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
  host::Image cut(x1 - x0, y1 - y0);
  cut.premultiplied = keyed.premultiplied;
  for (int y = y0; y < y1; ++y)
    std::copy_n(keyed.pixel(x0, y), cut.width * 4, cut.pixel(0, y - y0));
  const fs::path path = workDir / ("cut-" + photoName + ".png");
  if (!host::savePng(path.string(), cut, &error)) fail(error);
  return path;
}

// People walking to and fro across the rocket's launch site, always whole in
// the frame. In the true matte each walker is drawn in its own colour
// channel over black, so what is kept of each is counted apart.
struct Walker {
  int input;      // 1 the astronaut, 2 the camera man
  bool mirrored;  // walks the other way
  int scalePercent;
  const char* x;  // ffmpeg expression of t
  int lift;       // pixels above the bottom
  int channel;    // of the matte
};
constexpr Walker kWalkers[] = {
    {2, true, 75, "20+(W-w-40)*(0.5-0.5*sin(t*0.3))", 30, 2},    // him, mirrored, further back
    {1, false, 100, "20+(W-w-40)*(0.5-0.5*cos(t*0.5))", 6, 0},   // the astronaut
    {2, false, 100, "20+(W-w-40)*(0.5+0.5*cos(t*0.4))", 12, 1},  // the camera man
};
constexpr int kAstronautWalker = 1;
constexpr int kCameraManWalker = 2;

// The walkers whose bit is set in `who`, `height` pixels tall, over the
// background or, for the matte, over black.
std::string walkGraph(int height, unsigned who, bool matte) {
  static const char* const kPaint[] = {"lutrgb=r=255:g=0:b=0", "lutrgb=r=0:g=255:b=0",
                                       "lutrgb=r=0:g=0:b=255"};
  std::string graph = "[0]scale=640:360:force_original_aspect_ratio=increase,crop=640:360";
  if (matte) graph += ",drawbox=c=black:t=fill";
  graph += "[v0]";
  // "[v3]" and the like, built by appending: GCC 12 mistakes "[" + string
  // for an overlapping copy.
  auto pad = [](const char* kind, int index) {
    std::string name(1, '[');
    name += kind;
    name += std::to_string(index);
    name += ']';
    return name;
  };
  int layer = 0;
  for (int w = 0; w < 3; ++w) {
    if (!(who & (1u << w))) continue;
    const Walker& k = kWalkers[w];
    graph += ';';
    graph += pad("", k.input);
    graph += k.mirrored ? "hflip," : "";
    graph += "scale=-1:" + std::to_string(height * k.scalePercent / 100);
    if (matte) graph += std::string(",") + kPaint[k.channel];
    graph += pad("p", w) + ";" + pad("v", layer) + pad("p", w) + "overlay=x='" + k.x + "':y=H-h-" +
             std::to_string(k.lift) + pad("v", layer + 1);
    ++layer;
  }
  graph += ";" + pad("v", layer) + "null";
  return graph;
}

void wide(host::Module& module) {
  const fs::path astronaut = cutOut(module, "astronaut.jpg");
  const fs::path cameraMan = cutOut(module, "camera.png");
  const std::string inputs =
      photoInput(keytest::dataPath("rocket.jpg")) + photoInput(astronaut) + photoInput(cameraMan);
  const int frames = 150, warmUp = 30;
  std::printf(
      "wide   people walking over the launch site, 640 x 360; kept-or-not from frame %d "
      "on, against the true matte:\n",
      warmUp);
  std::printf("       %-8s %-16s %10s %10s %10s %12s %6s\n", "walkers", "height", "astronaut",
              "camera man", "mirrored", "background", "first");
  struct Scene {
    const char* label;
    unsigned who;
  };
  for (const Scene scene : {Scene{"her", 1u << kAstronautWalker},
                            Scene{"him", 1u << kCameraManWalker}, Scene{"three", 7u}}) {
    for (int height : {300, 160, 90, 45}) {
      const std::string name = std::string("wide-") + scene.label + std::to_string(height);
      const std::vector<Alpha> keys =
          keysOf(module, name, inputs, walkGraph(height, scene.who, false), frames);
      const fs::path matteDir = workDir / (name + "-matte");
      fs::remove_all(matteDir);
      fs::create_directories(matteDir);
      run("ffmpeg -loglevel error -y " + inputs + " -filter_complex \"" +
          walkGraph(height, scene.who, true) + "\" -frames:v " + std::to_string(frames) + " " +
          shellQuoted(matteDir / "%04d.png"));
      long person[3] = {}, kept[3] = {}, background = 0, keyed = 0;
      for (int n = warmUp; n < frames; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "%04d.png", n + 1);
        host::Image matte;
        std::string error;
        if (!host::loadImage((matteDir / file).string(), &matte, &error)) fail(error);
        for (std::size_t i = 0; i < keys[n].size(); ++i) {
          const std::uint8_t* truth = &matte.rgba[i * 4];
          const bool on = keys[n][i] > 127;
          for (int c = 0; c < 3; ++c)
            if (truth[c] > 229) ++person[c], kept[c] += on;
          if (std::max({truth[0], truth[1], truth[2]}) < 13) ++background, keyed += on;
        }
      }
      std::printf("       %-8s %4d px (%3.0f %%)", scene.label, height, 100.0 * height / kHeight);
      for (int c = 0; c < 3; ++c) {
        if (person[c] > 0)
          std::printf(" %9.1f%%", 100.0 * kept[c] / person[c]);
        else
          std::printf(" %10s", "-");
      }
      std::printf(" %11.2f%% %6d\n", 100.0 * keyed / std::max(background, 1L), firstKeyed(keys));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  workDir = argc > 1
                ? fs::path(argv[1])
                : fs::temp_directory_path() / ("qelfx-key-bench-" + std::to_string(::getpid()));
  keepKeys = argc > 1;
  fs::create_directories(workDir);
  host::GlContext context;
  std::string error;
  if (!context.create(4, 1)) fail(context.error());
  if (!host::loadHostGl(&error)) fail(error);
  std::unique_ptr<host::Module> module = host::Module::open(QELFX_PERSON_KEY_MODULE, &error);
  if (!module) fail(error);
  std::printf("Person Key, frames paced at 30 a second, 640 x 360 (the analysis at 256 x 144)\n");
  const double noise = still(*module);
  step(*module, noise);
  pan(*module);
  wide(*module);
  module.reset();
  if (!keepKeys) fs::remove_all(workDir);
  return 0;
}
