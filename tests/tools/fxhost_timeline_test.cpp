// fxhost and time: settled frames (the same frames whatever the machine's
// speed and load, worker threads included), still pictures held on the
// module's clock, and parts of a clip that join into the whole render.
#include <cmath>

#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

// Processes that keep every core busy while they live.
class CpuBurners {
 public:
  explicit CpuBurners(int count) {
    for (int i = 0; i < count; ++i) {
      char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                      const_cast<char*>("while :; do :; done"), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~CpuBurners() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The MD5 of each decoded picture of a clip, in order.
std::vector<std::string> frameHashes(const fs::path& clip, const fs::path& dir) {
  const RunResult r = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", clip.string(),
                           "-map", "0:v", "-pix_fmt", "rgba", "-f", "framemd5", "-"},
                          dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> hashes;
  for (const std::string& line : lines(r.out))
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A frame hands its number to the module's worker thread, which works on it
// far longer than the frame takes to draw; the next frame shows the
// worker's answer only when fxhost waited for it.
TEST_F(FxhostTest, EachFrameWaitsForTheModulesThreads) {
  const RunResult r = fxhost({"render", FAKE_EFFECT_WORKER, "--frames", "10", "--size", "8x8",
                              "--quiet", "--out", at("w%02d.png")},
                             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = loadSequence("w");
  ASSERT_EQ(frames.size(), 10u);
  for (int n = 0; n < 10; ++n)
    EXPECT_EQ(frames[n].pixel(4, 4)[0], std::lround(std::min(1.0, n / 16.0) * 255)) << n;
}

// Person View analyses frames on a worker thread: a clip of a photo renders
// to the same frames with every core busy as on a quiet machine.
TEST_F(FxhostTest, APersonViewClipRendersTheSameUnderLoad) {
  const RunResult made = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-loop", "1", "-i",
                              std::string(TEST_DATA_DIR) + "/astronaut.jpg", "-t", "1", "-r", "30",
                              "-vf", "scale=256:256", "-c:v", "ffv1", at("photo.mkv").string()},
                             dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string said;  // what fxhost said, shown when the frames differ
  const auto render = [&](const std::string& prefix) {
    const RunResult r = fxhost({"render", PERSON_VIEW_MODULE, "--in", at("photo.mkv"), "--quiet",
                                "--out", at(prefix + "%02d.png")},
                               dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    said += prefix + ": " + r.err + "\n";
  };
  render("quiet");
  {
    const CpuBurners burners(4);
    ASSERT_EQ(burners.size(), 4u);
    render("loaded");
  }
  for (int i = 1; i <= 30; ++i) {
    char quiet[32], loaded[32];
    std::snprintf(quiet, sizeof quiet, "quiet%02d.png", i);
    std::snprintf(loaded, sizeof loaded, "loaded%02d.png", i);
    ASSERT_TRUE(fs::exists(at(quiet)) && fs::exists(at(loaded))) << i;
    EXPECT_TRUE(fileBytes(at(quiet)) == fileBytes(at(loaded))) << "frame " << i << "\n" << said;
  }
}

// A thread that never stops running is named once; the render goes on.
TEST_F(FxhostTest, AThreadThatNeverSettlesIsNamedOnceAndTheRenderGoesOn) {
  const RunResult r = fxhost({"render", FAKE_EFFECT_SPIN, "--frames", "3", "--size", "8x8",
                              "--quiet", "--out", at("s%02d.png")},
                             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(loadSequence("s").size(), 3u);
  const auto first = r.err.find("fake-spinner");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("fake-spinner", first + 1), std::string::npos) << r.err;
}

// A still picture is drawn again on the module's clock until its output has
// not changed for half a second, or --hold seconds have passed.
TEST_F(FxhostTest, AStillIsHeldUntilItsOutputStopsChanging) {
  struct Case {
    std::vector<std::string> extra;
    std::size_t framesDrawn;
    int grey;  // the last frame's red, -1 = not checked
  };
  const Case cases[] = {
      {{"--param", "Mode=Flat"}, 16, -1},                          // still from the start
      {{"--param", "Mode=Clock", "--param", "Speed=1"}, 31, 255},  // moves: to the default 1 s
      {{"--param", "Mode=Clock", "--param", "Speed=1", "--hold", "0.5"}, 16, 128},
      {{"--param", "Mode=Clock", "--param", "Speed=1", "--hold", "0"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.back());
    std::vector<std::string> args = {"render",  FAKE_EFFECT, "--size", "8x8",
                                     "--trace", "-y",        "--out",  at("o.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = fxhost(args, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t drawn = 0;
    for (const std::string& line : lines(r.out)) drawn += line.rfind("frame ", 0) == 0;
    EXPECT_EQ(drawn, c.framesDrawn) << r.out;
    host::Image image;
    ASSERT_TRUE(host::loadImage(at("o.png"), &image, nullptr));
    // fract(1 s x Speed 1) wraps to 0: the last frame at one second.
    if (c.grey >= 0) {
      EXPECT_NEAR(image.pixel(4, 4)[0], c.grey == 255 ? 0 : c.grey, 1);
    }
  }
}

// A photo through Person View shows what the analysis found, as the same
// photo held for a second in a live host does: the person box, the head
// ring, the face box and the mask's tint.
TEST_F(FxhostTest, APhotoThroughPersonViewShowsTheAnalysis) {
  const std::string photo = std::string(TEST_DATA_DIR) + "/astronaut.jpg";
  const RunResult held = fxhost(
      {"render", PERSON_VIEW_MODULE, "--in", photo, "--quiet", "--out", at("held.png")}, dir_);
  ASSERT_EQ(held.status, 0) << held.err;
  const RunResult first = fxhost({"render", PERSON_VIEW_MODULE, "--in", photo, "--hold", "0",
                                  "--quiet", "--out", at("first.png")},
                                 dir_);
  ASSERT_EQ(first.status, 0) << first.err;
  host::Image a, b;
  ASSERT_TRUE(host::loadImage(at("held.png"), &a, nullptr));
  ASSERT_TRUE(host::loadImage(at("first.png"), &b, nullptr));
  // The overlay colours of Person View: box, head and face.
  const int colours[3][3] = {{255, 217, 25}, {25, 204, 255}, {255, 51, 204}};
  for (const auto& colour : colours) {
    const auto count = [&](const host::Image& image) {
      long n = 0;
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          const std::uint8_t* p = image.pixel(x, y);
          n += std::abs(p[0] - colour[0]) <= 2 && std::abs(p[1] - colour[1]) <= 2 &&
               std::abs(p[2] - colour[2]) <= 2;
        }
      return n;
    };
    EXPECT_GT(count(a), 300) << colour[0] << "," << colour[1] << "," << colour[2];
    EXPECT_EQ(count(b), 0);
  }
  long tinted = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) tinted += a.pixel(x, y)[1] > b.pixel(x, y)[1] + 20;
  EXPECT_GT(tinted, a.width * a.height / 5);
}

// A clip rendered whole and as three parts joined by ffmpeg's concat
// demuxer: the same frames, with a look that moves with the module's time
// (Speed) and a parameter swept over the clip, at the input's rate and
// resampled.
TEST_F(FxhostTest, PartsOfAClipJoinIntoTheWholeRender) {
  // A lossless clip, and one in H.264 with sound (which starts before the
  // picture) whose seeks land on its one key frame.
  RunResult made = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        "testsrc2=size=96x64:rate=30:duration=3", "-c:v", "ffv1", "-pix_fmt",
                        "bgra", at("clip.mkv").string()},
                       dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  made = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
              "testsrc2=size=96x64:rate=30:duration=3", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "libx264", "-pix_fmt",
              "yuv420p", "-c:a", "aac", at("clip.mp4").string()},
             dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* in;
    const char* fps;
    std::vector<std::vector<std::string>> parts;
    std::size_t frames;
  };
  const Case cases[] = {
      {"clip.mkv",
       "30",
       {{"--frames", "30"},
        {"--start", "1", "--frames", "30", "--preroll", "0.5"},
        {"--start", "2"}},
       90},
      {"clip.mkv",
       "24",
       {{"--frames", "25"}, {"--start", "1.0417", "--frames", "24"}, {"--start", "2.0417"}},
       72},
      {"clip.mp4",
       "30",
       {{"--frames", "40"}, {"--start", "1.3333", "--frames", "40"}, {"--start", "2.6667"}},
       90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " --fps " + c.fps);
    const std::vector<std::string> common = {"render",  SOLARIZE_MODULE, "--in",    at(c.in),
                                             "--param", "Speed=0.6",     "--param", "Shift=0:1",
                                             "--fps",   c.fps,           "--quiet", "-y"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--out", at("whole.mkv")});
    RunResult r = fxhost(args, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream list(at("parts.txt"));
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const std::string part = "part" + std::to_string(i) + ".mkv";
      args = common;
      args.insert(args.end(), c.parts[i].begin(), c.parts[i].end());
      args.insert(args.end(), {"--out", at(part)});
      r = fxhost(args, dir_);
      ASSERT_EQ(r.status, 0) << r.err;
      list << "file '" << part << "'\n";
    }
    list.close();
    r = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
             at("parts.txt").string(), "-c", "copy", at("joined.mkv").string()},
            dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto whole = frameHashes(at("whole.mkv"), dir_);
    EXPECT_EQ(whole.size(), c.frames);
    EXPECT_EQ(frameHashes(at("joined.mkv"), dir_), whole);
  }
}

// The test card and sources have no timeline of their own: --start moves
// the clip's time, which the module's clock and FF_SET_TIME read.
TEST_F(FxhostTest, AStartShiftsTheClipTimeOfTheCardAndOfSources) {
  for (const char* module : {FAKE_EFFECT, FAKE_EFFECT_SOURCE}) {
    SCOPED_TRACE(module);
    const RunResult r = fxhost({"render", module, "--size", "8x8", "--start", "2", "--frames", "2",
                                "--param", "Host Time=0", "--param", "Mode=Clock", "--param",
                                "Speed=0.1", "--trace", "--quiet", "--out", at("t%02d.png")},
                               dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frame 60 time 2.000000 | Host Time=2 (2.000)"), std::string::npos)
        << r.out;
    const auto frames = loadSequence("t");
    ASSERT_EQ(frames.size(), 2u);
    // The module's own time: fract(2 s x 0.1).
    if (std::string(module) == FAKE_EFFECT) {
      EXPECT_NEAR(frames[0].pixel(4, 4)[0], 51, 1);
    }
    for (const auto& name : listDir(dir_)) fs::remove(at(name));
  }
}

}  // namespace
