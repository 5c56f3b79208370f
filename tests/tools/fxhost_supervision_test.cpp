// The watch over module code: every command stops promptly on a signal,
// children included, even with the module stuck in a call; a call that hangs
// ends the run when the command has a --timeout; a check tells a slow module
// from a hung one and shows its progress. Signals go out once the module has
// marked that it is busy, never after a fixed time.
#include <poll.h>
#include <pty.h>

#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

TEST_F(FxhostTest, ACheckCrashNamesTheCallAndTheFrame) {
  const RunResult r = fxhost({"check", FAKE_EFFECT_CRASH, "--only", "two-instances"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("[   FAILED ] two-instances ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the module crashed in FF_PROCESS_OPENGL on frame 3 (signal SIGILL"),
            std::string::npos)
      << r.out;
  const RunResult gl = fxhost({"check", FAKE_EFFECT_NO_GL_LOAD, "--only", "output"}, dir_);
  EXPECT_NE(gl.out.find("the module crashed in FF_INSTANTIATE_GL (signal SIGSEGV"),
            std::string::npos)
      << gl.out;
  EXPECT_NE(gl.out.find("a GL entry point it never loaded"), std::string::npos) << gl.out;
  EXPECT_NE(gl.out.find("--load-gl loads them"), std::string::npos) << gl.out;
}

// Interrupted inside a call that never returns: each command ends soon after
// the signal with status 1, the process running the module goes too, and
// nothing is written (no report, no output, no "passed").
TEST_F(FxhostTest, EveryCommandStopsOnASignalWithTheModuleStuckInACall) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"check", FAKE_FAULT_HANG, "--timeout", "600", "--json", at("r.json")},
       "interrupted; the remaining checks did not run and no report was written"},
      {{"info", FAKE_EFFECT_HANG_INSTANCE},
       "interrupted while the module was in FF_INSTANTIATE_GL"},
      {{"render", FAKE_EFFECT_HANG_INSTANCE, "--size", "8x8", "--out", at("o.mkv")},
       "interrupted while the module was in FF_INSTANTIATE_GL"},
  };
  for (const Case& c : cases)
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.args[0] + " " + std::to_string(signal));
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), FXHOST);
      const Interrupt interrupt{signal};
      const RunResult r = run(args, dir_, nullptr, &interrupt);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("passed,"), std::string::npos) << r.out;
      EXPECT_TRUE(waitGone(r.markedPid)) << "the process running the module outlived fxhost";
      EXPECT_TRUE(listDir(dir_).empty()) << "output or temporary files left behind";
    }
}

// Killed outright, fxhost cannot stop its children itself: they go with it.
TEST_F(FxhostTest, ChildrenGoWhenFxhostIsKilled) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{FXHOST, "check", FAKE_FAULT_HANG, "--only", "bad-input"},
        std::vector<std::string>{FXHOST, "info", FAKE_EFFECT_HANG_INSTANCE}}) {
    SCOPED_TRACE(args[1]);
    const Interrupt kill{SIGKILL};
    const RunResult r = run(args, dir_, nullptr, &kill);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_TRUE(waitGone(r.markedPid)) << "the process running the module outlived fxhost";
  }
}

TEST_F(FxhostTest, AHungCallEndsARunThatHasATimeout) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", FAKE_EFFECT_HANG_INSTANCE, "--timeout", "1"},
        std::vector<std::string>{"render", FAKE_EFFECT_HANG_INSTANCE, "--timeout", "1", "--out",
                                 at("o.png")}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = fxhost(args, dir_);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the module hung in FF_INSTANTIATE_GL: no answer within 1 s"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(listDir(dir_).empty());
  }
  const RunResult bad = fxhost({"info", FAKE_EFFECT, "--timeout", "0"}, dir_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--timeout '0' is not a number of seconds above 0"), std::string::npos);
}

// A module that takes 300 ms per instance keeps answering: when the check's
// limit runs out it is slow, with how far it got, never hung.
TEST_F(FxhostTest, ASlowModuleIsNotAHungOne) {
  const RunResult r =
      fxhost({"check", FAKE_EFFECT_SLOW_INSTANCE, "--only", "lifecycle", "--limit", "3"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("[   FAILED ] lifecycle ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("slow: not finished within 3 s, though the module kept answering"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" of 1000 steps done"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("the module hung"), std::string::npos) << r.out;
}

// On a terminal the check under way shows how far it is.
TEST_F(FxhostTest, ChecksShowTheirProgressOnATerminal) {
  int terminal = -1, side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, side, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, terminal);
  const char* argv[] = {
      FXHOST, "check", FAKE_EFFECT_SLOW_INSTANCE, "--only", "lifecycle", "--limit", "2", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, FXHOST, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(side);
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd fd{terminal, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // the other side closed: fxhost ended
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  waitpid(pid, nullptr, 0);
  EXPECT_NE(shown.find("lifecycle: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" module calls, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 1000 steps"), std::string::npos) << shown;
}

}  // namespace
