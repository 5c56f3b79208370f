// fxhost check: every check fails on a fake module with its one planted
// fault, a crash or a hang fails only its own check, and the JSON report and
// exit status say the same as the human output.
#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

std::string fault(const char* name) {
  return std::string(FAKE_FAULTS_DIR) + "/fake_fault_" + name + ".so";
}

TEST_F(FxhostTest, EveryCheckFailsOnItsPlantedFault) {
  struct Case {
    const char* module;
    const char* check;
    const char* finding;
  };
  const Case cases[] = {
      {"extra_export", "exports", "fakeHelperLeftVisible"},
      {"dup_name", "parameters", "the name is not unique"},
      {"leak", "lifecycle", "GL objects left alive"},
      {"leave_state", "gl-state", "after FF_PROCESS_OPENGL: "},
      {"null_crash", "bad-input", "crashed (signal 11"},
      {"hang", "bad-input", "hung: no answer within 5 s"},
      {"transparent", "output", "fully transparent"},
      {"nan", "output", "NaN values where the input has none"},
      {"shared_state", "two-instances", "two instances on one context differ"},
      {"global_gl", "two-threads", "cannot read the frame back"},
      {"slow_1080p", "timing-1080p", "more than the limit of 250 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const RunResult r = fxhost(
        {"check", fault(c.module), "--cycles", "20", "--timeout", "5", "--json", at("r.json")},
        dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("[   FAILED ] ") + c.check + " ("), std::string::npos)
        << r.out;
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
}

TEST_F(FxhostTest, TheFakeModulePassesEveryCheck) {
  const RunResult r =
      fxhost({"check", FAKE_EFFECT, "--cycles", "30", "--json", at("r.json")}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("10 passed, 0 failed"), std::string::npos) << r.out;
  EXPECT_NE(readFile(at("r.json")).find("\"passed\": 10,\n  \"failed\": 0"), std::string::npos);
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
  const std::vector<std::string> untimed = {"exports",   "info",          "parameters",
                                            "lifecycle", "gl-state",      "bad-input",
                                            "output",    "two-instances", "two-threads"};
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
