// fxhost when things go wrong: a full disk, a crashing module, a truncated
// clip, absurd rates and sizes, and a module that answers FF_FAIL where a
// pointer belongs. Nothing is lost and every failure says why.
#include <sys/resource.h>

#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

// fxhost under a file-size limit with SIGXFSZ ignored: every write past the
// limit fails with EFBIG, in fxhost and in the ffmpeg it starts, as writes on
// a full disk fail with ENOSPC.
RunResult fxhostWithFileLimit(std::vector<std::string> args, const fs::path& dir, int kilobytes) {
  // The words after the script become the shell's positional parameters: "bash" fills $0, fxhost
  // is $1 and its arguments follow. That way exec "$@" passes paths on without any quoting. The
  // ignored signal and the limit both survive exec and are inherited by child processes. bash
  // counts ulimit -f in units of 1024 bytes, so 16 allows 16384 bytes per file.
  std::vector<std::string> shell = {
      "/bin/bash", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes) + "; exec \"$@\"",
      "bash", FXHOST};
  shell.insert(shell.end(), args.begin(), args.end());
  return run(shell, dir);
}

// The error_code overload does not throw for a file it cannot read but returns the largest
// possible value, so a caller has to know that the file exists before it compares sizes.
std::size_t fileSize(const fs::path& path) {
  std::error_code ec;
  return fs::file_size(path, ec);
}

TEST_F(FxhostTest, AFullDiskFailsWithTheReasonAndKeepsWhatWasThere) {
  const std::string kOld = "the picture that was here before";
  struct Case {
    const char* out;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"out.png", {"--size", "512x512"}},
      {"out.mkv", {"--size", "256x256", "--frames", "12", "--no-pace"}},
      {"seq%02d.png", {"--size", "512x512", "--frames", "2", "--no-pace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // A pattern is not a file name, so for the sequence the old content goes into seq01.png, the
    // file its first frame would replace.
    const std::string existing =
        std::string(c.out).find('%') != std::string::npos ? "seq01.png" : c.out;
    std::ofstream(at(existing)) << kOld;
    // Without -y an existing output is refused from the start, and the run would fail for that
    // reason and not for the file limit.
    std::vector<std::string> args = {"render",  FAKE_EFFECT, "--param", "Mode=Copy",
                                     "--quiet", "-y",        "--out",   at(c.out)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = fxhostWithFileLimit(args, dir_, 16);
    EXPECT_NE(r.status, 0);
    // This is the system's text for EFBIG, so the message has to carry the error of the write that
    // failed, not just say that writing failed.
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(at(existing)), kOld);
    // Comparing the whole listing also rules out a lone seq02.png: a sequence that fails must not
    // leave some of its frames behind.
    EXPECT_EQ(listDir(dir_), std::vector<std::string>{existing}) << "temporary files left behind";
    // Without the limit the same render fits: the limit is what failed it.
    const RunResult free = fxhost(args, dir_);
    ASSERT_EQ(free.status, 0) << free.err;
    // The finished file has to be larger than the 16 * 1024 = 16384 bytes allowed before. A
    // smaller one would have fitted under the limit, and the failure above would have had another
    // cause.
    EXPECT_GT(fileSize(at(existing)), 16u * 1024);
    // The next case expects to find its own old file and nothing else, so the folder is emptied
    // here, the second frame of the sequence included.
    fs::remove(at(existing));
    for (const auto& name : listDir(dir_)) fs::remove(at(name));
  }
}

TEST_F(FxhostTest, RatesOutsideTheRangeAreRefusedAndPacingWakesForSignals) {
  // 0.09 and 1001 lie just outside the two ends of the range. nan compares false with every
  // number, so a test for "too small or too large" alone would let it through.
  for (const char* fps : {"1e-9", "0.09", "1001", "nan"}) {
    const RunResult r =
        fxhost({"render", FAKE_EFFECT, "--fps", fps, "--frames", "2", "--out", at("x.mkv")}, dir_);
    EXPECT_EQ(r.status, 2) << fps;
    EXPECT_NE(r.err.find("from 0.1 to 1000"), std::string::npos) << r.err;
  }
  // At 0.1 fps the second frame is 10 s away; a stop request ends the wait.
  // The signal goes once the module has drawn its first frame.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const Interrupt interrupt{signal};
    const RunResult r = run({FXHOST, "render", FAKE_EFFECT, "--fps", "0.1", "--frames", "3",
                             "--size", "8x8", "--realtime", "--quiet", "--out", at("slow%02d.png")},
                            dir_, nullptr, &interrupt);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    // The frames are 10 s apart, so an end within 8 s of the signal means that the wait was cut
    // short and did not run its course.
    EXPECT_LT(r.afterSignal, 8.0);
    EXPECT_TRUE(listDir(dir_).empty());
  }
}

TEST_F(FxhostTest, AModuleAnsweringFailForPointersIsShownWithoutThem) {
  const RunResult info = fxhost({"info", FAKE_EFFECT_FAIL_POINTERS}, dir_);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Fake Effect"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("version     0.0"), std::string::npos) << info.out;
  const RunResult render =
      fxhost({"render", FAKE_EFFECT_FAIL_POINTERS, "--size", "8x8", "--out", at("out.png")}, dir_);
  EXPECT_EQ(render.status, 0) << render.err;
}

TEST_F(FxhostTest, ATruncatedClipFailsUnlessAShortInputIsAllowed) {
  writeInputClip(10, 64, 64);
  // Cut the clip after the first frames: its header still announces ten.
  fs::resize_file(at("in.mkv"), fileSize(at("in.mkv")) / 2);
  const RunResult r = fxhost(
      {"render", FAKE_EFFECT, "--in", at("in.mkv"), "--no-pace", "--quiet", "--out", at("out.mkv")},
      dir_);
  EXPECT_EQ(r.status, 1);
  // The number of frames that could be read is left out of the match, because it depends on where
  // the cut falls in the compressed data. The ten announced frames are fixed.
  EXPECT_NE(r.err.find(" of the 10 frames that '"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--allow-short"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("out.mkv")));
  // This run leaves out --quiet, and the note about the short input is then looked for in its
  // standard output.
  const RunResult allowed = fxhost({"render", FAKE_EFFECT, "--in", at("in.mkv"), "--no-pace",
                                    "--allow-short", "--out", at("out.mkv")},
                                   dir_);
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.out.find("short input: read "), std::string::npos) << allowed.out;
  EXPECT_TRUE(fs::exists(at("out.mkv")));
}

TEST_F(FxhostTest, AModuleCrashIsReportedWithItsCallAndFrameAndLeavesNothing) {
  for (const char* out : {"clip.mkv", "seq%02d.png"}) {
    SCOPED_TRACE(out);
    const RunResult r = fxhost({"render", FAKE_EFFECT_CRASH, "--frames", "6", "--size", "16x16",
                                "--no-pace", "--quiet", "--out", at(out)},
                               dir_);
    // Status 3 stands for a failure inside the module, apart from 1 for a run that failed
    // otherwise and 2 for refused arguments.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("the module crashed in FF_PROCESS_OPENGL on frame 3 (signal SIGILL"),
              std::string::npos)
        << r.err;
    // The crash comes on frame 3, after earlier frames have been drawn, so neither finished
    // pictures of the sequence nor the beginning of a clip may stay.
    EXPECT_TRUE(listDir(dir_).empty()) << "temporary files left behind";
  }
}

// fxhost's own GL entry points are private: a module that never loads its
// own crashes, and the report says why (a live host has usually loaded them
// already); --load-gl loads them for it.
TEST_F(FxhostTest, AModuleThatDoesNotLoadItsGlEntryPointsFailsAsInALiveHost) {
  const RunResult r =
      fxhost({"render", FAKE_EFFECT_NO_GL_LOAD, "--size", "8x8", "--out", at("o.png")}, dir_);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the module crashed in FF_INSTANTIATE_GL"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a GL entry point it never loaded"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--load-gl loads them"), std::string::npos) << r.err;
  EXPECT_TRUE(listDir(dir_).empty());
  // The command is the same but for --load-gl, so its success shows that the entry points were all
  // that was wrong.
  const RunResult loaded = fxhost(
      {"render", FAKE_EFFECT_NO_GL_LOAD, "--size", "8x8", "--load-gl", "--out", at("o.png")}, dir_);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
}

// Such a module can be inspected, measured and checked as well as rendered:
// every command takes --load-gl (check loads GL in each check's child).
TEST_F(FxhostTest, EveryCommandLoadsGlForAModuleThatDoesNotWhenAsked) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", FAKE_EFFECT_NO_GL_LOAD},
      {"sheet", FAKE_EFFECT_NO_GL_LOAD, "--vary", "Mode=*", "--size", "16x8", "--out", at("s.png")},
      {"bench", FAKE_EFFECT_NO_GL_LOAD, "--size", "16x16", "--frames", "2"},
      {"check", FAKE_EFFECT_NO_GL_LOAD, "--only", "output", "--only", "two-threads"},
  };
  // The list is taken by value because --load-gl is appended to it below. The two runs then differ
  // in that one option.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    const RunResult without = fxhost(args, dir_);
    // The commands do not share one status for a crash: render gives 3, while check counts it as a
    // failed check and gives 1. So the test asks only for something other than 0.
    EXPECT_NE(without.status, 0) << without.out;
    args.push_back("--load-gl");
    const RunResult with = fxhost(args, dir_);
    EXPECT_EQ(with.status, 0) << with.out << with.err;
  }
}

TEST_F(FxhostTest, TemporariesOfKilledRunsGoWithTheNextRunInTheFolder) {
  // A process id that no longer runs: a finished child's.
  pid_t dead = 0;
  {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    // The child has to be reaped before its id counts as gone. Until then it stays in the process
    // table as a zombie, and kill(pid, 0) would still find it.
    waitpid(pid, nullptr, 0);
    dead = pid;
  }
  // The process id in the name tells the leftovers of a dead run from the files of a live one. The
  // test's own id serves as the live one, as this process keeps running until the check is done.
  const std::string stale = ".fxhost-" + std::to_string(dead) + "-";
  const std::string alive = ".fxhost-" + std::to_string(getpid()) + "-busy.mkv";
  std::ofstream(at(stale + "clip.mkv")) << "half a clip";
  // A leftover can also be a folder with frames in it, so the cleanup has to remove it together
  // with its contents.
  fs::create_directories(at(stale + "frames"));
  std::ofstream(at(stale + "frames/f01.png")) << "half a frame";
  std::ofstream(at(alive)) << "a run still going";
  const RunResult r =
      fxhost({"render", FAKE_EFFECT, "--size", "8x8", "--quiet", "--out", at("out.png")}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listDir(dir_), (std::vector<std::string>{alive, "out.png"}));
}

TEST_F(FxhostTest, HugePicturesAreRefusedBeforeTheirPixelsAreDecoded) {
  // A 1x1 PNG whose header claims 8000x8000.
  host::Image one(1, 1);
  ASSERT_TRUE(host::savePng(at("small.png"), one, nullptr));
  std::string bytes = readFile(at("small.png"));
  // A PNG begins with 8 signature bytes and the 8 bytes of length and type of its header chunk, so
  // width and height follow at byte 16 as big-endian 32-bit numbers. 0x1F40 is 31 * 256 + 64 =
  // 8000. The rest of the file still belongs to the 1x1 picture, so the size has to be judged from
  // the header alone.
  const unsigned char size[8] = {0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40};
  bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
  std::ofstream(at("huge.png"), std::ios::binary) << bytes;
  // The call provides both in.mkv and in01.png, which the cases below use as a clip and as a
  // picture of 64x64.
  writeInputClip(1, 64, 64);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // 8000 * 8000 = 64000000 is above the default limit, 100 * 100 = 10000 is one above 9999, and 64
  // * 64 = 4096 is above 4000. In the fourth case the input fits with its 4096 pixels and only the
  // output is too large. For the sheet each cell of 10000 pixels fits into 20000, but the three
  // modes together do not, so the finished sheet is what counts.
  const Case cases[] = {
      {{"render", FAKE_EFFECT, "--in", at("huge.png"), "--out", at("o.png")},
       "is 8000x8000, more than the limit of 40000000 pixels"},
      {{"render", FAKE_EFFECT, "--size", "100x100", "--max-pixels", "9999", "--out", at("o.png")},
       "the test card at 100x100 is more than the limit of 9999 pixels"},
      {{"render", FAKE_EFFECT, "--in", at("in.mkv"), "--max-pixels", "4000", "--out", at("o.png")},
       "at 64x64 is more than the limit of 4000 pixels"},
      {{"render", FAKE_EFFECT, "--in", at("in01.png"), "--size", "100x100", "--max-pixels", "9999",
        "--out", at("o.png")},
       "output '"},
      {{"sheet", FAKE_EFFECT, "--vary", "Mode=*", "--size", "100x100", "--max-pixels", "20000",
        "--out", at("o.png")},
       "output '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = fxhost(c.args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("o.png")));
  }
  // 10000 pixels against a limit of 10000: a picture that just reaches the limit is still allowed.
  const RunResult raised = fxhost(
      {"render", FAKE_EFFECT, "--size", "100x100", "--max-pixels", "10000", "--out", at("o.png")},
      dir_);
  EXPECT_EQ(raised.status, 0) << raised.err;
}

TEST_F(FxhostTest, ErrorsCarryTheReason) {
  std::ofstream(at("garbage.png")) << "not a picture";
  fs::create_directories(at("taken.png"));
  fs::create_directories(at("folder.png"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // In the last row the output path is a folder. -y takes the run past the question of replacing
  // an existing output, so the reason has to come from the system, whose text for EISDIR is
  // matched.
  const Case cases[] = {
      {{"render", FAKE_EFFECT, "--in", at("garbage.png"), "--out", at("o.png")},
       "cannot read picture '"},
      {{"render", FAKE_EFFECT, "--in", at("folder.png"), "--out", at("o.png")},
       "cannot read input '"},
      {{"render", FAKE_EFFECT, "--size", "8x8", "-y", "--out", at("taken.png")}, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = fxhost(c.args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Every message ends with a reason, never with a bare colon.
    std::string text = r.err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Only the last character is looked at, which is why the newlines are removed first. A message
    // whose reason is empty would end in "name: " or "name:", and these two checks catch both
    // forms.
    EXPECT_NE(text.back(), ' ') << r.err;
    EXPECT_NE(text.back(), ':') << r.err;
  }
}

// Sources draw without input at the size asked for; mixers get one --in per
// input, in order; too few or too many say how many the module takes.
TEST_F(FxhostTest, SourcesEffectsAndMixersGetTheInputsTheyTake) {
  host::Image left(16, 8), right(16, 8);
  // Apart from alpha the two colours share no channel that is not 0, so reading one channel of one
  // pixel tells which input it came from.
  const std::uint8_t red[4] = {200, 0, 0, 255}, blue[4] = {0, 0, 200, 255};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      std::copy_n(red, 4, left.pixel(x, y));
      std::copy_n(blue, 4, right.pixel(x, y));
    }
  ASSERT_TRUE(host::savePng(at("left.png"), left, nullptr));
  ASSERT_TRUE(host::savePng(at("right.png"), right, nullptr));

  const RunResult source = fxhost({"render", FAKE_EFFECT_SOURCE, "--size", "12x6", "--param",
                                   "Red=1", "--quiet", "--out", at("source.png")},
                                  dir_);
  ASSERT_EQ(source.status, 0) << source.err;
  host::Image image;
  ASSERT_TRUE(host::loadImage(at("source.png"), &image, nullptr));
  EXPECT_EQ(image.width, 12);
  // Red=1 is the top of the parameter's range and has to arrive as a full 255 in the picture the
  // source draws.
  EXPECT_EQ(image.pixel(5, 3)[0], 255);

  const RunResult mixer =
      fxhost({"render", FAKE_EFFECT_MIXER, "--in", at("left.png"), "--in", at("right.png"),
              "--param", "Mode=Copy", "--quiet", "--out", at("mixed.png")},
             dir_);
  ASSERT_EQ(mixer.status, 0) << mixer.err;
  ASSERT_TRUE(host::loadImage(at("mixed.png"), &image, nullptr));
  // With the inputs swapped both checks would read 0, since the blue picture has no red and the
  // red one no blue.
  EXPECT_EQ(image.pixel(2, 4)[0], 200);   // first input on the left
  EXPECT_EQ(image.pixel(13, 4)[2], 200);  // second on the right

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // An effect without --in is given the test card, but a mixer is refused, as the second row
  // shows. The first row holds the full sentence, so the second needs only its start.
  const Case cases[] = {
      {{"render", FAKE_EFFECT_MIXER, "--in", at("left.png"), "--out", at("o.png")},
       "'Fake Effect' (mixer) needs 2 inputs, one --in for each in order (--in A --in B ...), but "
       "1 was given"},
      {{"render", FAKE_EFFECT_MIXER, "--out", at("o.png")}, "needs 2 inputs"},
      {{"render", FAKE_EFFECT, "--in", at("left.png"), "--in", at("right.png"), "--out",
        at("o.png")},
       "'Fake Effect' (effect) takes at most 1 input, but 2 --in were given"},
  };
  for (const Case& c : cases) {
    const RunResult r = fxhost(c.args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const RunResult info = fxhost({"info", FAKE_EFFECT_MIXER}, dir_);
  // The spaces before the label and the newline after the value make these matches cover the whole
  // line: "inputs 20" could not pass for 2.
  EXPECT_NE(info.out.find("  type        mixer\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  inputs      2\n"), std::string::npos) << info.out;
}

}  // namespace
