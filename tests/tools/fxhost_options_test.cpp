// fxhost's option tables: every command's --help lists exactly the options
// of its table, the parser takes each of them, and a bad value of any option
// is a usage error (exit status 2) in every command.
#include <regex>
#include <set>

#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

// The option names a --help text lists: lines that start with "--name" or
// "-x, --name" after their indentation.
std::set<std::string> listedOptions(const std::string& help) {
  std::set<std::string> names;
  static const std::regex line(R"(^ +(?:-[a-z], )?--([a-z0-9-]+))");
  std::istringstream lines(help);
  for (std::string text; std::getline(lines, text);)
    if (std::smatch m; std::regex_search(text, m, line)) names.insert(m[1]);
  return names;
}

TEST_F(FxhostTest, EachCommandsHelpListsItsOptionTableAndTheParserTakesEveryOption) {
  for (const fxhost::CommandDef& command : fxhost::commands()) {
    SCOPED_TRACE(command.name);
    const fxhost::OptionTable& table = command.options();
    std::set<std::string> names;
    for (const fxhost::OptionDef& option : table) names.insert(option.name);
    const RunResult help = fxhost_test::fxhost({command.name, "--help"}, dir_);
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(listedOptions(help.out), names) << help.out;
    for (const fxhost::OptionDef& option : table) {
      SCOPED_TRACE(option.name);
      std::vector<std::vector<std::string>> spellings = {{"--" + option.name}};
      if (option.shortName) spellings.push_back({std::string("-") + option.shortName});
      for (std::vector<std::string> args : spellings) {
        if (option.takesValue()) args.push_back("1");
        fxhost::ParsedArgs parsed;
        std::string error;
        fxhost::parseArgs(args, table, command.name, &parsed, &error);
        // A value the option does not take is fine here; an unknown option not.
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
        EXPECT_EQ(error.find("needs a value"), std::string::npos) << error;
        EXPECT_EQ(error.find("takes no value"), std::string::npos) << error;
      }
    }
  }
}

// Every command takes the module's log and its GL loading.
TEST_F(FxhostTest, EveryCommandTakesLogAndLoadGl) {
  for (const fxhost::CommandDef& command : fxhost::commands()) {
    std::set<std::string> names;
    for (const fxhost::OptionDef& option : command.options()) names.insert(option.name);
    EXPECT_TRUE(names.count("log")) << command.name;
    EXPECT_TRUE(names.count("load-gl")) << command.name;
  }
}

// An empty value fails every check a table holds: each such option, in each
// command, is refused before the module loads, with status 2.
TEST_F(FxhostTest, ABadValueOfAnyOptionIsAUsageErrorInEveryCommand) {
  int checked = 0;
  for (const fxhost::CommandDef& command : fxhost::commands())
    for (const fxhost::OptionDef& option : command.options()) {
      if (!option.check) continue;
      SCOPED_TRACE(std::string(command.name) + " --" + option.name);
      const RunResult r =
          fxhost_test::fxhost({command.name, FAKE_EFFECT, "--" + option.name, ""}, dir_);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("--" + option.name + " '' is not "), std::string::npos) << r.err;
      ++checked;
    }
  EXPECT_GT(checked, 10);
  // Values that only the module can judge get the same status.
  const std::string out = at("o.png").string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"render", FAKE_EFFECT, "--param", "Nothing=1", "--out", out},
           {"bench", FAKE_EFFECT, "--param", "Red=7", "--frames", "1"},
           {"sheet", FAKE_EFFECT, "--vary", "Red=*", "--out", out}}) {
    const RunResult r = fxhost_test::fxhost(args, dir_);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
  }
}

}  // namespace
