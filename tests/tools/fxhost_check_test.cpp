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

struct PlantedFault {
  const char* module;
  const char* check;
  const char* finding;
};

const PlantedFault kPlantedFaults[] = {
    {"extra_export", "exports", "fakeHelperLeftVisible"},
    {"dup_name", "parameters", "the name is not unique"},
    {"leak", "lifecycle", "GL objects left alive"},
    {"leave_state", "gl-state", "after FF_PROCESS_OPENGL: "},
    {"trust_host_state", "hostile-host", "with the host's leftovers (scissor test): "},
    {"null_crash", "bad-input", "the module crashed in FF_SET_PARAMETER (signal SIGSEGV"},
    {"hang", "bad-input", "the module hung in FF_SET_PARAMETER: no answer within 5 s"},
    {"transparent", "output", "fully transparent"},
    {"nan", "output", "NaN values where the input has none"},
    {"shared_state", "two-instances", "two instances on one context differ"},
    {"global_gl", "two-threads", "cannot read the frame back"},
    {"slow_1080p", "timing-1080p", "more than the limit of 250 ms"},
};

// Names the case in test lists (ctest shows each parameter).
void PrintTo(const PlantedFault& fault, std::ostream* os) { *os << fault.module; }

// One test per fault, each a whole check run: under the sanitizers on a busy
// machine a run takes a while, and eleven in one test outlasted its timeout.
class EveryCheckFailsOnItsPlantedFault : public FxhostTest,
                                         public testing::WithParamInterface<PlantedFault> {};

TEST_P(EveryCheckFailsOnItsPlantedFault, AndTheRunGoesOn) {
  const PlantedFault& c = GetParam();
  std::vector<std::string> args = {"check", fault(c.module), "--cycles",
                                   "20",    "--json",        at("r.json")};
  // Only the hang needs a short limit; a check that is merely slow on a busy
  // machine keeps its own, so it fails for its fault and not for the time.
  if (std::string(c.module) == "hang") args.insert(args.end(), {"--timeout", "5"});
  const RunResult r = fxhost(args, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(std::string("[   FAILED ] ") + c.check + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
  // The run goes on past a crash or a hang: every check reports, the last
  // one included (whether it passes depends on the machine's speed).
  EXPECT_NE(r.out.find("] timing-1080p ("), std::string::npos) << r.out;
  const std::string json = readFile(at("r.json"));
  EXPECT_NE(json.find("\"name\": \"" + std::string(c.check) + "\", \"passed\": false"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"failed\": "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryCheckFailsOnItsPlantedFault,
                         testing::ValuesIn(kPlantedFaults),
                         [](const testing::TestParamInfo<PlantedFault>& info) {
                           return std::string(info.param.module);
                         });

// The checks that run are the ones --help names for --only, in that order.
TEST_F(FxhostTest, TheFakeModulePassesEveryCheck) {
  const RunResult r =
      fxhost({"check", FAKE_EFFECT, "--cycles", "30", "--json", at("r.json")}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("11 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_NE(readFile(at("r.json")).find("\"passed\": 11,\n  \"failed\": 0"), std::string::npos);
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
// cycles leave no GL objects, heap or resident memory behind (the shell waits
// for the GPU before releasing its programs, without which a software driver
// kept each deleted program's code). Person View and Person Key start and
// stop their worker in every cycle; the heap stays flat, and resident memory
// grows by about a kilobyte per cycle after a fixed start, hence the check's
// full 1,000 cycles. The time per 1080p frame is left to the benchmarks: it
// depends on the machine and its load, not on the modules alone.
TEST_F(FxhostTest, ModulesPassEveryCheck) {
  const std::vector<std::string> untimed = {
      "exports",   "info",   "parameters",    "lifecycle",   "gl-state",
      "bad-input", "output", "two-instances", "two-threads", "hostile-host"};
  struct RealModule {
    const char* path;
    const char* exempt;  // a check whose rule does not fit the module, or null
  };
  // Person Key at its defaults keeps the person of a card that shows none,
  // so its output is rightly transparent: the output check's rule for
  // effects that forget alpha.
  const RealModule modules[] = {
      {SOLARIZE_MODULE, nullptr}, {PERSON_VIEW_MODULE, nullptr}, {PERSON_KEY_MODULE, "output"}};
  for (const RealModule& module : modules) {
    SCOPED_TRACE(module.path);
    std::vector<std::string> args = {"check", module.path};
    std::size_t count = 0;
    for (const std::string& check : untimed) {
      if (module.exempt && check == module.exempt) continue;
      args.push_back("--only");
      args.push_back(check);
      ++count;
    }
    const RunResult r = fxhost(args, dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::to_string(count) + " passed, 0 failed"), std::string::npos) << r.out;
  }
}

}  // namespace
