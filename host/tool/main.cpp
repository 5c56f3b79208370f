// fxhost: renders, inspects and measures FFGL 2 effect modules headless, the
// way a live host drives them.
#include <cstdio>

#include "host/platform/process_setup.h"
#include "host/tool/commands.h"
#include "host/tool/session.h"
#include "host/tool/supervisor.h"

namespace {

void onStop() { fxhost::gStopRequested = true; }

// What the supervised child runs: a command line, the command word first.
int runCommandInChild(const std::vector<std::string>& commandLine) {
  const fxhost::CommandDef* command =
      commandLine.empty() ? nullptr : fxhost::findCommand(commandLine[0]);
  if (!command) return fxhost::kExitUsage;
  return command->run(std::vector<std::string>(commandLine.begin() + 1, commandLine.end()));
}
const fxhost::ChildEntryName kCommandEntry(fxhost::kCommandEntry, runCommandInChild);

}  // namespace

int main(int argc, char** argv) {
  fxhost::setUpProcess(onStop);
  const std::vector<std::string> all = fxhost::commandLineArguments(argc, argv);
  if (all.size() > 1 && all[1].rfind(fxhost::kChildFlag, 0) == 0)
    return fxhost::runAsChild(std::vector<std::string>(all.begin() + 1, all.end()));
  if (all.size() < 2 || all[1] == "help" || all[1] == "--help" || all[1] == "-h") {
    std::fputs(fxhost::usageText().c_str(), all.size() < 2 ? stderr : stdout);
    return all.size() < 2 ? fxhost::kExitUsage : 0;
  }
  if (all[1] == "--version") {
    std::printf("fxhost %s, a headless FFGL 2 host\n", QELFX_VERSION);
    return 0;
  }
  const fxhost::CommandDef* command = fxhost::findCommand(all[1]);
  if (!command) {
    std::fprintf(stderr, "fxhost: unknown command '%s'; valid: %s\n\n%s", all[1].c_str(),
                 fxhost::commandNames().c_str(), fxhost::usageText().c_str());
    return fxhost::kExitUsage;
  }
  const std::vector<std::string> args(all.begin() + 2, all.end());
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      std::fputs(fxhost::commandHelp(*command).c_str(), stdout);
      return 0;
    }
  if (!command->supervised) return command->run(args);
  // The module runs in a supervised child: its crash is reported, not ours.
  return fxhost::runSupervised(std::vector<std::string>(all.begin() + 1, all.end()),
                               fxhost::outputFolders(args));
}
