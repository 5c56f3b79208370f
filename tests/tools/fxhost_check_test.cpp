// fxhost check: every check fails on a fake module with its one planted
// fault, a crash or a hang fails only its own check, and the JSON report and
// exit status say the same as the human output.
#include <regex>

#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

std::string fault(const char* name) {
  return std::string(FAKE_FAULTS_DIR) + "/fake_fault_" + name + ".so";
}

std::string fake(const char* name) {
  return std::string(FAKE_FAULTS_DIR) + "/fake_effect_" + name + ".so";
}

// One behaviour a check must judge: the module (and options), the check, the
// verdict it shows and a piece of its message.
struct Verdict {
  const char* label;
  std::string module;
  std::vector<std::string> options;
  const char* check;
  const char* verdict;  // "FAILED", "WARNING" or "OK"
  const char* finding;
};

const Verdict kVerdicts[] = {
    // One planted fault per check.
    {"extra_export", fault("extra_export"), {}, "exports", "WARNING", "fakeHelperLeftVisible"},
    {"dup_name", fault("dup_name"), {}, "parameters", "FAILED", "the name is not unique"},
    {"leak", fault("leak"), {}, "lifecycle", "FAILED", "GL objects left alive"},
    {"leave_state", fault("leave_state"), {}, "gl-state", "FAILED", "after FF_PROCESS_OPENGL: "},
    {"trust_host_state",
     fault("trust_host_state"),
     {},
     "hostile-host",
     "FAILED",
     "with the host's leftovers (scissor test): "},
    {"null_crash",
     fault("null_crash"),
     {},
     "bad-input",
     "FAILED",
     "the module crashed in FF_SET_PARAMETER (signal SIGSEGV"},
    {"hang",
     fault("hang"),
     {"--timeout", "5"},
     "bad-input",
     "FAILED",
     "the module hung in FF_SET_PARAMETER: no answer within 5 s"},
    {"transparent",
     fault("transparent"),
     {},
     "output",
     "WARNING",
     "the output is fully transparent where the input is not"},
    {"nan", fault("nan"), {}, "output", "FAILED", "NaN values where the input has none"},
    {"shared_state",
     fault("shared_state"),
     {},
     "two-instances",
     "FAILED",
     "two instances on one context differ by 128"},
    {"global_gl", fault("global_gl"), {}, "two-threads", "FAILED", "cannot read the frame back"},
    {"slow_1080p",
     fault("slow_1080p"),
     {},
     "timing-1080p",
     "FAILED",
     "more than the limit of 250 ms"},
    // What modules built as published samples do.
    {"no_gl_load",
     fake("no_gl_load"),
     {},
     "output",
     "FAILED",
     "a GL entry point it never loaded: a module that does not load its own GL entry points"},
    {"no_gl_load_loaded", fake("no_gl_load"), {"--load-gl"}, "output", "OK", "output varies"},
    {"one_thread",
     fake("one_thread"),
     {},
     "two-threads",
     "FAILED",
     "FF_INSTANTIATE_GL failed in a GL context of its own on a second thread"},
    {"program_per_instance",
     fake("program_per_instance"),
     {"--cycles", "200"},
     "lifecycle",
     "OK",
     "200 cycles, heap in use"},
    {"draw_nothing",
     fake("draw_nothing"),
     {},
     "timing-1080p",
     "WARNING",
     "no frame drew anything (40 answered success"},
    {"source_output", fake("source"), {}, "output", "OK", "the source's output is not transparent"},
    {"random_source",
     fake("random_source"),
     {},
     "two-instances",
     "OK",
     "two instances of the source on one context agree"},
};

// Names the case in test lists (ctest shows each parameter).
void PrintTo(const Verdict& v, std::ostream* os) { *os << v.label; }

class ChecksJudgeEachBehaviour : public FxhostTest, public testing::WithParamInterface<Verdict> {};

// The verdict shows in the run's line, the exit status (only a failure makes
// it 1) and the JSON report's severity.
TEST_P(ChecksJudgeEachBehaviour, WithTheRightVerdictAndMessage) {
  const Verdict& v = GetParam();
  std::vector<std::string> args = {"check", v.module, "--only", v.check, "--json", at("r.json")};
  args.insert(args.end(), v.options.begin(), v.options.end());
  const RunResult r = fxhost(args, dir_);
  const std::string verdict = v.verdict;
  EXPECT_EQ(r.status, verdict == "FAILED" ? 1 : 0) << r.out;
  const std::string shown = verdict == "OK"        ? "      OK"
                            : verdict == "WARNING" ? " WARNING"
                                                   : "  FAILED";
  EXPECT_NE(r.out.find("[ " + shown + " ] " + v.check + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(v.finding), std::string::npos) << r.out;
  const std::string severity = verdict == "OK"        ? "passed"
                               : verdict == "WARNING" ? "warning"
                                                      : "failed";
  const std::string json = readFile(at("r.json"));
  EXPECT_NE(
      json.find("\"name\": \"" + std::string(v.check) + "\", \"severity\": \"" + severity + "\""),
      std::string::npos)
      << json;
}

INSTANTIATE_TEST_SUITE_P(Behaviours, ChecksJudgeEachBehaviour, testing::ValuesIn(kVerdicts),
                         [](const testing::TestParamInfo<Verdict>& info) {
                           return std::string(info.param.label);
                         });

// The run goes on past a crash or a hang: every check reports, the last one
// included (whether it passes depends on the machine's speed).
TEST_F(FxhostTest, ACheckRunGoesOnPastACrashOrAHang) {
  for (const char* module : {"null_crash", "hang"}) {
    SCOPED_TRACE(module);
    const RunResult r = fxhost({"check", fault(module), "--cycles", "20", "--timeout", "5"}, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[   FAILED ] bad-input ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] timing-1080p ("), std::string::npos) << r.out;
  }
}

// The checks that run are the ones --help names for --only, in that order.
TEST_F(FxhostTest, TheFakeModulePassesEveryCheck) {
  const RunResult r =
      fxhost({"check", FAKE_EFFECT, "--cycles", "30", "--json", at("r.json")}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("11 passed, 0 failed, 0 warnings"), std::string::npos) << r.out;
  EXPECT_NE(readFile(at("r.json")).find("\"passed\": 11,\n  \"failed\": 0,\n  \"warnings\": 0"),
            std::string::npos);
  std::string ran;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[ RUN      ] ", 0) == 0) ran += (ran.empty() ? "" : ", ") + line.substr(13);
  std::string help = fxhost({"check", "--help"}, dir_).out;
  help.erase(std::remove(help.begin(), help.end(), '\n'), help.end());
  help = std::regex_replace(help, std::regex(" +"), " ");
  EXPECT_NE(help.find("checks: " + ran + " "), std::string::npos) << ran << "\n" << help;
}

// Output that changes from run to run (this fake draws a red that every
// frame moves on) cannot show what the host's leftovers change: the
// hostile-host check says that, not that the leftovers did it.
TEST_F(FxhostTest, HostileHostNeedsOutputThatRepeats) {
  const RunResult r = fxhost({"check", fault("shared_state"), "--only", "hostile-host"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("two clean runs differ, so the output cannot be compared: "),
            std::string::npos)
      << r.out;
}

// --log echoes the module's messages from the checks' children.
TEST_F(FxhostTest, CheckEchoesTheModulesLogWhenAsked) {
  const RunResult quiet = fxhost({"check", FAKE_EFFECT, "--only", "output"}, dir_);
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.err.find("fake: instance"), std::string::npos) << quiet.err;
  const RunResult logged = fxhost({"check", FAKE_EFFECT, "--only", "output", "--log"}, dir_);
  EXPECT_EQ(logged.status, 0) << logged.out << logged.err;
  EXPECT_NE(logged.err.find("fake: instance 64x64"), std::string::npos) << logged.err;
}

// The real modules pass every check, the life cycle included: instance
// cycles leave no GL objects or heap behind (the shell waits for the GPU
// before releasing its programs, without which a software driver kept each
// deleted program's code). Person View and Person Key start and stop their
// worker in every cycle, hence the check's full 1,000 cycles. Person Key at
// its defaults keeps the person of a card that shows none: its output is
// rightly transparent, a warning. The time per 1080p frame is left to the
// benchmarks: it depends on the machine and its load, not on the modules
// alone.
TEST_F(FxhostTest, ModulesPassEveryCheck) {
  struct RealModule {
    const char* path;
    const char* summary;
  };
  const RealModule modules[] = {{SOLARIZE_MODULE, "10 passed, 0 failed, 0 warnings"},
                                {PERSON_VIEW_MODULE, "10 passed, 0 failed, 0 warnings"},
                                {PERSON_KEY_MODULE, "9 passed, 0 failed, 1 warning"}};
  for (const RealModule& module : modules) {
    SCOPED_TRACE(module.path);
    const RunResult r = fxhost({"check", module.path, "--skip", "timing-1080p"}, dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(module.summary), std::string::npos) << r.out;
  }
}

// --only and --skip take check names; an unknown one is a usage error.
TEST_F(FxhostTest, CheckChoosesChecksByName) {
  const RunResult r = fxhost(
      {"check", FAKE_EFFECT, "--only", "info", "--only", "exports", "--skip", "exports"}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[ RUN      ] info\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[ RUN      ] exports"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n1 passed, 0 failed, 0 warnings\n"), std::string::npos) << r.out;
  for (const char* option : {"--only", "--skip"}) {
    const RunResult bad = fxhost({"check", FAKE_EFFECT, option, "outputs"}, dir_);
    EXPECT_EQ(bad.status, 2) << option;
    EXPECT_NE(bad.err.find("checks: exports, info"), std::string::npos) << bad.err;
  }
}

// A missing module stops the run at once, as the other commands do.
TEST_F(FxhostTest, CheckOfAMissingModuleStopsAtOnce) {
  const RunResult r = fxhost({"check", at("missing.so").string()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("[ RUN"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing.so': no such file"), std::string::npos) << r.err;
}

// --json - puts the JSON alone on standard output (the run's lines go to
// standard error), figures as numbers; --junit writes a testcase per check,
// a failure as <failure>, a warning passed with its word in <system-out>.
TEST_F(FxhostTest, CheckReportsAsJsonAndJunit) {
  const RunResult r = fxhost({"check", fault("transparent"), "--only", "output", "--only",
                              "lifecycle", "--cycles", "20", "--json", "-", "--junit", at("r.xml")},
                             dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n  \"tool\": \"fxhost\",\n  \"version\": \"", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("[ RUN"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[ RUN      ] lifecycle"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 passed, 0 failed, 1 warning"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"passed\": 1,\n  \"failed\": 0,\n  \"warnings\": 1,"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex(R"("name": "lifecycle", "severity": "passed", "passed": true, "ms": [0-9.]+, )"
                 R"("figures": \{"cycles": 20, "gl_objects_left": 0, "heap_growth_kb": -?[0-9]+, )"
                 R"("resident_growth_kb": -?[0-9]+\})")))
      << r.out;
  EXPECT_NE(r.out.find("\"name\": \"output\", \"severity\": \"warning\", \"passed\": true"),
            std::string::npos)
      << r.out;
  const std::string xml = readFile(at("r.xml"));
  EXPECT_NE(xml.find("<testsuite name=\"" + fault("transparent") +
                     "\" tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"0\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<system-out>warning: the output is fully transparent"), std::string::npos)
      << xml;

  const RunResult failed =
      fxhost({"check", fault("leave_state"), "--only", "gl-state", "--junit", at("f.xml")}, dir_);
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_TRUE(std::regex_search(
      readFile(at("f.xml")),
      std::regex(R"(<testcase classname="fxhost.check" name="gl-state" time="[0-9.]+">\n)"
                 R"( *<failure message="after FF_PROCESS_OPENGL: blend on"/>)")))
      << readFile(at("f.xml"));
}

}  // namespace
