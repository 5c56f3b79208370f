// fxhost as a program: video round trips against the host library, real-time
// pacing, time/tempo/parameter values reaching the module, failures that leave
// no output, and the contact sheet.
#include <cstdlib>
#include <regex>
#include <sstream>

#include "host/egl_context.h"
#include "host/instance.h"
#include "tests/tools/fxhost_fixture.h"

namespace fs = std::filesystem;
using namespace fxhost_test;

namespace {

// The reference: the same straight-alpha frames through the host library, one
// by one, written back as straight alpha.
std::vector<host::Image> renderWithLibrary(
    const std::vector<host::Image>& inputs,
    const std::vector<std::pair<std::string, float>>& params) {
  // The context comes first because loading GL, opening the module and creating textures all
  // depend on it. As the first local it is also destroyed last, after the instance, the texture
  // and the target.
  host::EglContext context;
  std::vector<host::Image> outputs;
  // A step that fails returns an empty list without saying why, so the caller has to compare the
  // number of outputs with the number of inputs.
  if (!context.create() || !host::loadHostGl(nullptr)) return outputs;
  std::string error;
  auto module = host::Module::open(SOLARIZE_MODULE, &error);
  if (!module || inputs.empty()) return outputs;
  // The instance and the target get the size of the first frame and keep it, so all frames of the
  // input must have that size.
  auto instance = host::Instance::create(*module, inputs[0].width, inputs[0].height, &error);
  host::InputTexture input;
  host::OutputTarget target;
  if (!instance || !target.create(inputs[0].width, inputs[0].height)) return outputs;
  for (const auto& [name, value] : params) instance->setParameter(name, value);
  for (const host::Image& frame : inputs) {
    input.upload(frame);
    instance->process(input, target);
    // One texture and one target serve the whole sequence, so each result has to be read before
    // the next frame is drawn over it.
    host::Image out = target.read();
    // The pixels read back have their colours multiplied by alpha, while the files hold straight
    // alpha. Without this step the comparison would be off wherever alpha is below 255.
    host::unpremultiply(out);
    outputs.push_back(std::move(out));
  }
  return outputs;
}

TEST_F(FxhostTest, ClipsAndSequencesMatchTheHostLibraryFrameByFrame) {
  constexpr int kFrames = 5;
  writeInputClip(kFrames, 48, 32);
  const auto inputs = loadSequence("in");
  ASSERT_EQ(inputs.size(), static_cast<std::size_t>(kFrames));
  // Palette 3 here and Palette=Ocean on the command line below must mean the same option. If the
  // order of the module's options changes, this number has to change with it.
  const auto expected = renderWithLibrary(inputs, {{"Palette", 3.0f}, {"Solarize", 0.8f}});
  // renderWithLibrary answers a failure with an empty list, so a missing GL context or module
  // shows up here, before the frames are compared by index.
  ASSERT_EQ(expected.size(), inputs.size());

  struct Case {
    const char* in;
    const char* out;
    bool lossless;
  };
  // Matroska and PNG have to give back every pixel exactly. The mp4 is lossy, so for it only the
  // number and the size of the frames are checked.
  const Case cases[] = {{"in.mkv", "out.mkv", true},
                        {"in%02d.png", "seq%02d.png", true},
                        {"in.mkv", "out.mp4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
    const RunResult r =
        fxhost({"render", SOLARIZE_MODULE, "--in", at(c.in).string(), "--out", at(c.out).string(),
                "--param", "Palette=Ocean", "--param", "Solarize=0.8", "--no-pace", "--quiet"},
               dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name(c.out);
    const bool sequence = name.find('%') != std::string::npos;
    // Cutting "out.mkv" at position 4 leaves "mkv", so the clips are decoded under the names
    // decmkv and decmp4 and the second cannot pick up frames of the first.
    const auto frames =
        sequence ? loadSequence("seq") : decodeToImages(c.out, "dec" + name.substr(4));
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(frames[i].width, 48);
      ASSERT_EQ(frames[i].height, 32);
      if (c.lossless) {
        EXPECT_EQ(host::maxChannelDifference(frames[i], expected[i]), 0) << "frame " << i;
      }
    }
  }
}

TEST_F(FxhostTest, AlphaSurvivesFormatsThatCarryIt) {
  writeInputClip(2, 32, 32);
  for (const char* out : {"alpha.mkv", "alpha.mov"}) {
    SCOPED_TRACE(out);
    const RunResult r = fxhost({"render", FAKE_EFFECT, "--in", at("in.mkv").string(), "--out",
                                at(out).string(), "--no-pace", "--quiet"},
                               dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first eight characters are "alpha.mk" and "alpha.mo", which keeps the frames of the two
    // clips apart.
    const auto frames = decodeToImages(out, std::string(out).substr(0, 8));
    ASSERT_EQ(frames.size(), 2u);
    // The fake module copies: the transparent patch of the card stays
    // transparent, the bars stay opaque.
    EXPECT_EQ(frames[0].pixel(31, 31)[3], 0);
    // Both corners are needed. A format that lost alpha would come back opaque everywhere and fail
    // on the transparent corner, while one that came back empty would fail on this one.
    EXPECT_EQ(frames[0].pixel(0, 0)[3], 255);
  }
}

// The audio streams of a clip as ffprobe reports them: "codec duration" per
// stream, one a line.
std::vector<std::pair<std::string, double>> audioStreams(const fs::path& clip,
                                                         const fs::path& dir) {
  // With these options ffprobe prints a stream as codec|duration and the duration of the whole
  // file as a bare number, so the bar tells the two kinds of line apart.
  const RunResult r =
      run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
           "stream=codec_name,duration:format=duration", "-of", "compact=p=0:nk=1", clip.string()},
          dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::pair<std::string, double>> streams;
  // The file's duration is printed after the streams, so it is kept here and filled in once all
  // the lines have been read.
  double formatDuration = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto bar = line.find('|');
    if (bar == std::string::npos) {
      formatDuration = std::atof(line.c_str());
      continue;
    }
    const std::string duration = line.substr(bar + 1);
    // A stream without a duration of its own is reported as N/A. It is marked with -1, which no
    // real duration can be, and the loop below replaces the mark.
    streams.push_back(
        {line.substr(0, bar), duration == "N/A" ? -1.0 : std::atof(duration.c_str())});
  }
  // Matroska keeps durations per file only.
  for (auto& stream : streams)
    if (stream.second < 0) stream.second = formatDuration;
  return streams;
}

// When a clip's picture starts, in seconds.
double videoStart(const fs::path& clip, const fs::path& dir) {
  const RunResult r = run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                           "-show_entries", "stream=start_time", "-of", "csv=p=0", clip.string()},
                          dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The output is a bare number and a newline, such as 0.000000, and atof stops at the newline.
  return std::atof(r.out.c_str());
}

// The audio packets of a clip, as one MD5 over their bytes.
std::string audioPacketsMd5(const fs::path& clip, const fs::path& dir) {
  // "-c copy" hands the packets on without decoding them, and the sum covers their bytes, not the
  // container around them. So an mp4 and an mkv give equal sums when the sound was copied, while
  // encoding it again would give different ones.
  const RunResult r = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", clip.string(),
                           "-map", "0:a", "-c", "copy", "-f", "md5", "-"},
                          dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A clip's sound goes into the rendered clip: copied where the container
// holds its codec, re-encoded where not, from the same start and as long as
// the picture; clips without sound and sequences render as before.
TEST_F(FxhostTest, AudioPassesThroughIntoClips) {
  // Picture and tone are both generated, 2 s long each, and the picture has 2 * 10 = 20 frames, so
  // the durations expected below can be worked out by hand.
  const RunResult made = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                              "testsrc2=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", at("tone.mp4").string()},
                             dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(audioStreams(at("tone.mp4"), dir_).size(), 1u);
  struct Case {
    const char* out;
    const char* start;
    const char* codec;
    double seconds;
  };
  // Starting 0.5 s into a clip of 2 s leaves 1.5 s. WebM does not take AAC, so that case has to
  // come out as Vorbis. The codec name alone cannot tell a copy from a new AAC encoding, so
  // outputs whose names begin with "copied" have their packets compared as well; a renamed case
  // has to keep that beginning.
  const Case cases[] = {{"copied.mp4", "0", "aac", 2.0},
                        {"copied.mkv", "0", "aac", 2.0},
                        {"encoded.webm", "0", "vorbis", 2.0},
                        {"late.mov", "0.5", "aac", 1.5},
                        {"late.mkv", "0.5", "aac", 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const RunResult r = fxhost({"render", SOLARIZE_MODULE, "--in", at("tone.mp4").string(), "--out",
                                at(c.out).string(), "--start", c.start, "--no-pace", "--quiet"},
                               dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto streams = audioStreams(at(c.out), dir_);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].first, c.codec);
    // Sound comes in whole packets, for AAC 1024 samples or about 23 ms at 44100 Hz, and encoders
    // add some padding, so its length can only be near that of the picture.
    EXPECT_NEAR(streams[0].second, c.seconds, 0.15);
    // The picture starts the file (give or take the sound's encoder delay),
    // however the container stores the sound.
    EXPECT_LT(videoStart(at(c.out), dir_), 0.05);
    // Copied from the start: the very packets of the input.
    if (std::string(c.out).rfind("copied", 0) == 0) {
      EXPECT_EQ(audioPacketsMd5(at(c.out), dir_), audioPacketsMd5(at("tone.mp4"), dir_));
    }
  }
  // --frames shortens the sound with the picture.
  RunResult r = fxhost({"render", SOLARIZE_MODULE, "--in", at("tone.mp4").string(), "--out",
                        at("short.mkv").string(), "--frames", "5", "--no-pace", "--quiet"},
                       dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  auto streams = audioStreams(at("short.mkv"), dir_);
  ASSERT_EQ(streams.size(), 1u);
  // 5 frames at the clip's 10 fps last 0.5 s; sound copied in full would measure 2 s and fail.
  EXPECT_NEAR(streams[0].second, 0.5, 0.15);
  // Silent clips and frame sequences.
  writeInputClip(3, 32, 32);
  r = fxhost({"render", SOLARIZE_MODULE, "--in", at("in.mkv").string(), "--out",
              at("silent.mp4").string(), "--no-pace", "--quiet"},
             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // A silent input has to give a file without an audio stream, not one with an empty stream.
  EXPECT_TRUE(audioStreams(at("silent.mp4"), dir_).empty());
  r = fxhost({"render", SOLARIZE_MODULE, "--in", at("tone.mp4").string(), "--out",
              at("seq%02d.png").string(), "--frames", "3", "--no-pace", "--quiet"},
             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The input has sound and pictures have no place for it: the run must drop it and still write
  // its three frames.
  EXPECT_EQ(loadSequence("seq").size(), 3u);
}

// The fake module's "Clock" mode draws fract(own time x Speed) as grey, read
// from steady_clock when it draws.
TEST_F(FxhostTest, TheModuleClockReadsEachFramesTimeHoweverSlowTheMachine) {
  // The runs share one command line and differ in the module, the output name and the extra
  // options, so any difference in their results comes from those.
  auto render = [&](const char* module, const std::string& out,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render",  module,    "--frames", "12",      "--fps",
                                     "20",      "--size",  "8x8",      "--param", "Mode=Clock",
                                     "--param", "Speed=1", "--quiet",  "--out",   at(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return fxhost(args, dir_);
  };
  const RunResult fast = render(FAKE_EFFECT, "a%02d.png");
  ASSERT_EQ(fast.status, 0) << fast.err;
  // 40 ms per frame on a machine that takes its time: the same frames.
  const RunResult slow = render(FAKE_EFFECT_SLOW, "b%02d.png");
  ASSERT_EQ(slow.status, 0) << slow.err;
  const auto a = loadSequence("a"), b = loadSequence("b");
  ASSERT_EQ(a.size(), 12u);
  ASSERT_EQ(b.size(), 12u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(host::maxChannelDifference(a[i], b[i]), 0) << "frame " << i;
    // At 20 fps the frames are 0.05 s apart and Speed is 1, so frame i is grey i * 0.05 * 255:
    // 38.25 for frame 3 and 140.25 for frame 11. The last frame is at 0.55 s, so fract never wraps
    // within the run, and the tolerance of 1 takes up the rounding.
    EXPECT_NEAR(a[i].pixel(0, 0)[0], i * 0.05 * 255, 1) << "frame " << i;
  }
  // In real time the frames are submitted at their timestamps.
  const RunResult paced = render(FAKE_EFFECT, "c%02d.png", {"--realtime"});
  ASSERT_EQ(paced.status, 0) << paced.err;
  // Twelve frames have eleven gaps of 1/20 s between them, so the last one is not due before 0.55
  // s. There is no upper bound, as a busy machine may need longer.
  EXPECT_GE(paced.seconds, 11 / 20.0);
  const RunResult contradiction = render(FAKE_EFFECT, "d%02d.png", {"--realtime", "--no-pace"});
  EXPECT_EQ(contradiction.status, 2);
  EXPECT_NE(contradiction.err.find("contradict"), std::string::npos) << contradiction.err;
}

TEST_F(FxhostTest, TimeTempoSweepsAndOptionNamesReachTheModule) {
  const RunResult r = fxhost({"render", FAKE_EFFECT, "--frames", "5", "--fps", "10", "--size",
                              "4x4", "--bpm", "120", "--param", "Red=0:1", "--param", "Mode=Flat",
                              "--no-pace", "--trace", "--quiet", "--out", at("f%02d.png").string()},
                             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> trace;
  for (std::string line; std::getline(lines, line);) trace.push_back(line);
  ASSERT_EQ(trace.size(), 5u) << r.out;
  // 120 bpm, 4 beats to the bar: 2 s per bar.
  EXPECT_EQ(trace[0], "frame 0 time 0.000000 phase 0.000000 | Red=0 (0 %) | Mode=0 Flat (Flat)");
  // Frame 2 is at 2 / 10 = 0.2 s, which is 0.2 / 2 = 0.1 of a bar. The sweep from 0 to 1 reaches
  // its end on the last of the five frames, so it moves by 1 / 4 per frame and stands at 0.5 here.
  EXPECT_EQ(trace[2], "frame 2 time 0.200000 phase 0.100000 | Red=0.5 (50 %) | Mode=0 Flat (Flat)");
  EXPECT_EQ(trace[4], "frame 4 time 0.400000 phase 0.200000 | Red=1 (100 %) | Mode=0 Flat (Flat)");
  const auto frames = loadSequence("f");
  ASSERT_EQ(frames.size(), 5u);
  // The same sweep seen in the pixels: 0.25 * 255 = 63.75 gives 64, 0.5 * 255 = 127.5 gives 128,
  // and 0.75 * 255 = 191.25 gives 191.
  const int reds[] = {0, 64, 128, 191, 255};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(frames[i].pixel(1, 1)[0], reds[i], 1) << "frame " << i;

  // The module's own record of FF_SET_TIME and FF_SET_BEATINFO, read back
  // through FF_GET_PARAMETER (the fake reports them as parameters).
  const RunResult host = fxhost({"render",  FAKE_EFFECT,   "--frames",
                                 "3",       "--fps",       "4",
                                 "--size",  "4x4",         "--bpm",
                                 "90",      "--param",     "Host Time=0",
                                 "--param", "Bar Phase=0", "--param",
                                 "BPM=0",   "--no-pace",   "--trace",
                                 "--quiet", "--out",       at("g%02d.png").string()},
                                dir_);
  ASSERT_EQ(host.status, 0) << host.err;
  // At 4 fps frame 2 is at 0.5 s. At 90 bpm a beat lasts 60 / 90 s and a bar of four beats 2.667
  // s, so the phase is 0.5 / 2.667 = 0.1875.
  EXPECT_NE(host.out.find("frame 2 time 0.500000 phase 0.187500 | Host Time=0.5 (0.500) | Bar "
                          "Phase=0.1875 (0.188) | "
                          "BPM=90 (90.000)"),
            std::string::npos)
      << host.out;
}

TEST_F(FxhostTest, SolarizeOptionNamesAndSweepsReadBack) {
  const RunResult r = fxhost({"render", SOLARIZE_MODULE, "--frames", "3", "--size", "16x16",
                              "--param", "Palette=Candy", "--param", "Solarize=1:0", "--no-pace",
                              "--trace", "--quiet", "--out", at("s%02d.png").string()},
                             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("frame 0 time 0.000000 | Palette=4 Candy (4.00) | Solarize=1 (100 %)"),
            std::string::npos)
      << r.out;
  // No --fps is given, and 2 / 30 = 0.066667 shows that the default is 30 fps. Without --bpm the
  // line has no phase. A sweep may also run downwards: 1:0 reaches 0 on the last of the three
  // frames.
  EXPECT_NE(r.out.find("frame 2 time 0.066667 | Palette=4 Candy (4.00) | Solarize=0 (0 %)"),
            std::string::npos)
      << r.out;
}

TEST_F(FxhostTest, BadInputFailsBeforeWritingAnything) {
  writeInputClip(2, 16, 16);
  std::ofstream(at("garbage.mp4")) << "this is not a video";
  fs::create_directories(at("folder.mp4"));
  // The listing is taken once the inputs are in place, so it contains them. After each case the
  // folder must look just like this again.
  const auto before = listDir(dir_);
  struct Case {
    std::vector<std::string> args;
    std::string message;
    const char* path = nullptr;  // PATH for the run
  };
  const std::string out = at("out.mkv").string(), png = at("out.png").string();
  // Two rows carry a PATH on which no helper program is found: reading a clip asks for ffprobe
  // first, while writing one without an input gets as far as ffmpeg. Width 13 is refused by the
  // module itself, whose own words have to reach the user. Functions such as strtod skip white
  // space at the start, "\v" included, so " 30" and "\v-8x8" check that such text is still
  // refused.
  const Case cases[] = {
      {{"render", FAKE_EFFECT, "--in", at("missing.mp4").string(), "--out", out}, "input '"},
      {{"render", FAKE_EFFECT, "--in", at("garbage.mp4").string(), "--out", out},
       "cannot read input"},
      {{"render", FAKE_EFFECT, "--in", at("folder.mp4").string(), "--out", out},
       "cannot read input"},
      {{"render", FAKE_EFFECT_NO_ENTRY, "--out", png}, "exports no plugMain"},
      {{"render", FAKE_EFFECT_API1, "--out", png}, "only API 2 is supported"},
      {{"render", FAKE_EFFECT_SOURCE, "--in", at("in01.png").string(), "--out", png},
       "'Fake Effect' (source) takes no input, but 1 --in was given"},
      {{"render", FAKE_EFFECT, "--size", "13x8", "--out", png}, "fake: refusing width 13"},
      {{"render", FAKE_EFFECT, "--param", "Green=1", "--out", png},
       "unknown parameter 'Green'; valid: Red, Mode"},
      {{"render", FAKE_EFFECT, "--param", "Red=1.5", "--out", png},
       "value 1.5 for 'Red' is outside 0..1"},
      {{"render", FAKE_EFFECT, "--param", "Red=0:2", "--out", png},
       "value 2 for 'Red' is outside 0..1"},
      {{"render", FAKE_EFFECT, "--param", "Mode=Fast", "--out", png},
       "unknown option 'Fast' for 'Mode'; valid: Flat, Copy, Clock"},
      {{"render", FAKE_EFFECT, "--frames", "3", "--out", png}, "holds one picture"},
      {{"render", FAKE_EFFECT, "--size", "15x9", "--out", at("odd.mp4").string()},
       "needs an even width and height"},
      {{"render", FAKE_EFFECT, "--frames", "2", "--no-pace", "--out",
        at("out.unknownformat").string()},
       "format for '" + at("out.unknownformat").string() + "'"},
      {{"render", FAKE_EFFECT, "--in", at("in.mkv").string(), "--out", out},
       "'ffprobe' not found on PATH",
       "/nonexistent"},
      {{"render", FAKE_EFFECT, "--frames", "2", "--out", out},
       "'ffmpeg' not found on PATH",
       "/nonexistent"},
      {{"render", FAKE_EFFECT, "--out", at("nodir/out.png").string()}, "output directory"},
      {{"render", FAKE_EFFECT, "--wrong", "--out", png},
       "unknown option '--wrong' for 'render'; valid: --in"},
      {{"render", FAKE_EFFECT, "--frames", "0", "--out", png}, "--frames '0'"},
      {{"sheet", FAKE_EFFECT, "--vary", "Red=*", "--out", png},
       "'Red=*' needs an option parameter"},
      {{"sheet", FAKE_EFFECT, "--vary", "Mode=*", "--font", "/nonexistent.ttf", "--out", png},
       "cannot read font"},
      {{"bench", FAKE_EFFECT, "--size", "big"}, "--size 'big' is not WIDTHxHEIGHT"},
      {{"bench", FAKE_EFFECT, "--size", "\v-8x8"}, "is not WIDTHxHEIGHT"},
      {{"render", FAKE_EFFECT, "--fps", " 30", "--out", png}, "--fps ' 30' is not a rate"},
      {{"explode", FAKE_EFFECT},
       "unknown command 'explode'; valid: info, render, sheet, bench, check"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), FXHOST);
    const RunResult r = run(args, dir_, c.path);
    SCOPED_TRACE(args[1] + " " + args[2] + " ... expecting: " + c.message);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Output is first written under a name that begins with .fxhost-, and an error passed on from
    // a helper program could quote it. Users must see only the name they gave.
    EXPECT_EQ(r.err.find(".fxhost-"), std::string::npos) << "a temporary name shown: " << r.err;
    EXPECT_EQ(listDir(dir_), before) << "output or temporary files left behind";
  }
}

// The rate the progress line ends on is the rate the summary gives.
TEST_F(FxhostTest, TheProgressLineAndTheSummaryGiveOneRate) {
  const RunResult r = fxhostOnTerminal(
      {"render", FAKE_EFFECT, "--frames", "40", "--size", "64x64", "--out", at("p.mkv")}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The iterators below keep a pointer to this regex, so it has to be a named object that outlives
  // the loop. The matches in turn point into r.err and r.out, which r keeps alive.
  const std::regex rate(R"(([0-9.]+) fps )");
  std::smatch summary;
  std::string shown;  // the last progress line's
  // The progress line is drawn again and again, so the text holds many rates. Each match
  // overwrites the one before, and the last one stays.
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), rate);
       it != std::sregex_iterator(); ++it)
    shown = (*it)[1];
  ASSERT_FALSE(shown.empty()) << r.err;
  ASSERT_TRUE(std::regex_search(r.out, summary, std::regex(R"(\(([0-9.]+) frames per second\))")))
      << r.out;
  // The rates are compared as text, not as numbers, so the two places must also agree on rounding
  // and on the number of digits.
  EXPECT_EQ(shown, summary[1].str()) << r.err << "\n" << r.out;
}

TEST_F(FxhostTest, InterruptedRenderLeavesNoOutput) {
  // In real time 200 frames at 20 fps take about 10 s, so there is plenty of run left when the
  // signal arrives.
  const RunResult r =
      run({FXHOST, "render", FAKE_EFFECT, "--frames", "200", "--fps", "20", "--size", "8x8",
           "--quiet", "--realtime", "--out", at("long.mkv").string()},
          dir_, nullptr, SIGINT);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_TRUE(listDir(dir_).empty());
}

TEST_F(FxhostTest, ContactSheetGridAndLabelsFollowTheModule) {
  const RunResult r =
      fxhost({"sheet", FAKE_EFFECT, "--vary", "Mode=Flat,Clock", "--vary", "Red=0,0.5,1", "--param",
              "Speed=0", "--size", "40x20", "--out", at("sheet.png").string()},
             dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image sheet;
  ASSERT_TRUE(host::loadImage(at("sheet.png"), &sheet, nullptr));
  // 3 columns (the last --vary) of 40 px with 8 px margins; 2 rows.
  EXPECT_EQ(sheet.width, 8 + 3 * (40 + 8));
  // The height of the labels depends on the font, so the height of a cell is worked out from the
  // sheet: the top margin is taken off and the rest is shared by two rows. The next check makes
  // sure that it divides evenly, as the pixel positions below rely on it.
  const int cellHeight = (sheet.height - 8) / 2;
  EXPECT_EQ((sheet.height - 8) % 2, 0);
  EXPECT_GT(cellHeight, 20 + 8 + 2 * 10);  // room for two label lines

  // Labels: the display texts an instance reports for the same values.
  host::EglContext context;
  ASSERT_TRUE(context.create() && host::loadHostGl(nullptr));
  std::string error;
  auto module = host::Module::open(FAKE_EFFECT, &error);
  ASSERT_TRUE(module) << error;
  auto instance = host::Instance::create(*module, 4, 4, &error);
  ASSERT_TRUE(instance) << error;
  // The values are option values, not row numbers: Clock is 2, because Copy, which the sheet
  // leaves out, is 1.
  const float modes[] = {0.0f, 2.0f}, reds[] = {0.0f, 0.5f, 1.0f};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) {
      instance->setParameter("Mode", modes[row]);
      instance->setParameter("Red", reds[column]);
      // display takes the index of a parameter, 1 for Mode and 0 for Red. Mode is named first
      // because the labels follow the order of the --vary options, the first choosing the row and
      // the last the column.
      const std::string line = "cell " + std::to_string(row) + "," + std::to_string(column) +
                               ": Mode: " + instance->display(1) +
                               " | Red: " + instance->display(0) + "\n";
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
      // The thumbnail itself: flat colour with the red of its column, or the
      // clock's black at time 0.
      const int x = 8 + column * 48 + 20, y = 8 + row * cellHeight + 10;
      // The point is the middle of the 40x20 thumbnail: in column 1, x = 8 + 48 + 20 = 76, between
      // 56 and 95. In the second row Speed=0 makes the clock's value 0 at any time, so the
      // expected red is 0 in every column.
      EXPECT_NEAR(sheet.pixel(x, y)[0], row == 0 ? reds[column] * 255 : 0, 1);
      // Text was drawn under the thumbnail: bright pixels in the label band.
      int bright = 0;
      // The band begins 22 px below the top of the thumbnail, which is 20 px high, and ends 8 px
      // above the next row. No thumbnail pixel may fall inside it, as a red of 255 would count as
      // text.
      for (int ly = y + 12; ly < 8 + (row + 1) * cellHeight - 8; ++ly)
        for (int lx = x - 20; lx < x + 20; ++lx) bright += sheet.pixel(lx, ly)[0] > 150;
      EXPECT_GT(bright, 10) << "no label text in cell " << row << "," << column;
    }
}

TEST_F(FxhostTest, HelpVersionUsageAndOverwriting) {
  const RunResult version = fxhost({"--version"}, dir_);
  EXPECT_EQ(version.status, 0);
  // With a start position of 0, rfind can match only at the very beginning, so this tests how the
  // text starts.
  EXPECT_EQ(version.out.rfind("fxhost 1.0", 0), 0u) << version.out;
  for (const char* command : {"info", "render", "sheet", "bench", "check"}) {
    const RunResult help = fxhost({command, "--help"}, dir_);
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: fxhost ") + command, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("exit status"), std::string::npos) << help.out;
  }
  EXPECT_NE(fxhost({"render", "--help"}, dir_).out.find("--realtime"), std::string::npos);
  EXPECT_EQ(fxhost({"render", FAKE_EFFECT, "--wrong"}, dir_).status, 2);
  // An existing output stays unless -y says otherwise.
  std::ofstream(at("out.png")) << "keep";
  // Frames are numbered from 1, so this is the file that a run of one frame with seq%04d.png would
  // write. An existing file must be noticed behind a pattern too.
  std::ofstream(at("seq0001.png")) << "keep";
  for (const char* out : {"out.png", "seq%04d.png"}) {
    const RunResult kept =
        fxhost({"render", FAKE_EFFECT, "--size", "4x4", "--frames", "1", "--out", at(out)}, dir_);
    EXPECT_EQ(kept.status, 2);
    EXPECT_NE(kept.err.find("exists; give -y to replace it"), std::string::npos) << kept.err;
  }
  EXPECT_EQ(readFile(at("out.png")), "keep");
  const RunResult replaced =
      fxhost({"render", FAKE_EFFECT, "--size", "4x4", "-y", "--out", at("out.png")}, dir_);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(readFile(at("out.png")), "keep");
}

TEST_F(FxhostTest, FitKeepsTheInputsAspect) {
  ASSERT_TRUE(host::savePng(at("wide.png"), host::makeTestCard(400, 100), nullptr));
  const RunResult r = fxhost(
      {"render", FAKE_EFFECT, "--in", at("wide.png"), "--fit", "120x120", "--out", at("o.png")},
      dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image image;
  ASSERT_TRUE(host::loadImage(at("o.png"), &image, nullptr));
  EXPECT_EQ(image.width, 120);
  // The scale is the smaller of 120 / 400 = 0.3 and 120 / 100 = 1.2, so the height becomes 100 *
  // 0.3 = 30.
  EXPECT_EQ(image.height, 30);
  const RunResult both =
      fxhost({"render", FAKE_EFFECT, "--fit", "8x8", "--size", "8x8", "--out", at("p.png")}, dir_);
  // Both options set the size of the output, so giving them together is refused even though they
  // ask for the same size here.
  EXPECT_EQ(both.status, 2);
}

// "-" reads a picture from standard input and writes one to standard output.
TEST_F(FxhostTest, PicturesThroughStandardInputAndOutput) {
  ASSERT_TRUE(host::savePng(at("in.png"), host::makeTestCard(24, 12), nullptr));
  // The redirections need a shell. The single quotes protect spaces in the paths, so the paths
  // themselves must not contain a single quote.
  const std::string command = std::string("'") + FXHOST + "' render '" + FAKE_EFFECT +
                              "' --in - --out - --trace < '" + at("in.png").string() + "' > '" +
                              at("out.png").string() + "'";
  const RunResult r = run({"/bin/bash", "-c", command}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The trace and the summary are read from standard error here, not from standard output as in
  // the other tests: standard output carries the picture, and a line of text in it would spoil the
  // file.
  EXPECT_NE(r.err.find("frame 0 time 0.000000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("wrote standard output: 1 frame, 24x12"), std::string::npos) << r.err;
  host::Image in, out;
  ASSERT_TRUE(host::loadImage(at("in.png"), &in, nullptr));
  ASSERT_TRUE(host::loadImage(at("out.png"), &out, nullptr)) << "not a picture on stdout";
  EXPECT_EQ(host::maxChannelDifference(in, out), 0);  // the fake copies by default
  // Standard output has no pattern that could number the frames, so a second frame is refused just
  // as it is for a plain .png name.
  const RunResult many = fxhost({"render", FAKE_EFFECT, "--frames", "2", "--out", "-"}, dir_);
  EXPECT_NE(many.err.find("holds one picture"), std::string::npos) << many.err;
}

TEST_F(FxhostTest, InfoAndBenchReportTheModule) {
  const RunResult info = fxhost({"info", FAKE_EFFECT}, dir_);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Fake Effect"), std::string::npos);
  EXPECT_NE(info.out.find("code        FAKE"), std::string::npos);
  // The default appears twice, as the number 1.000 and as the option name Copy. Both must agree
  // with the list of options at the end of the line.
  EXPECT_NE(
      info.out.find("1   Mode       option    Look    1.000    Copy     Flat=0, Copy=1, Clock=2"),
      std::string::npos)
      << info.out;
  const RunResult bench = fxhost({"bench", FAKE_EFFECT, "--size", "32x32", "--frames", "5"}, dir_);
  ASSERT_EQ(bench.status, 0) << bench.err;
  // Only the labels are matched, since the times differ from machine to machine and from run to
  // run.
  EXPECT_NE(bench.out.find("effect  median"), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("bypass  median"), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("ratio   effect/bypass"), std::string::npos) << bench.out;
}

}  // namespace
