// fxhost: renders, inspects and measures FFGL 2 effect modules headless, the
// way a live host drives them.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/tool/commands.h"
#include "host/tool/session.h"
#include "host/tool/supervisor.h"
#include "host/tool/temp_files.h"

namespace {

void onSignal(int) { fxhost::gStopRequested = true; }

// The folder of --out, where the command's temporaries go.
std::vector<std::string> outputFolders(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size())
      folders.push_back(fxhost::outputFolder(args[i + 1]));
    if (args[i].rfind("--out=", 0) == 0) folders.push_back(fxhost::outputFolder(args[i].substr(6)));
  }
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a dying ffmpeg must not take us down
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") ||
      !std::strcmp(argv[1], "-h")) {
    std::fputs(fxhost::usageText().c_str(), argc < 2 ? stderr : stdout);
    return argc < 2 ? fxhost::kExitUsage : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("fxhost %s, a headless FFGL 2 host\n", QELFX_VERSION);
    return 0;
  }
  const fxhost::CommandDef* command = fxhost::findCommand(argv[1]);
  if (!command) {
    std::fprintf(stderr, "fxhost: unknown command '%s'; valid: %s\n\n%s", argv[1],
                 fxhost::commandNames().c_str(), fxhost::usageText().c_str());
    return fxhost::kExitUsage;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      std::fputs(fxhost::commandHelp(*command).c_str(), stdout);
      return 0;
    }
  if (!command->supervised) return command->run(args);
  // The module runs in a supervised child: its crash is reported, not ours.
  return fxhost::runSupervised([&] { return command->run(args); }, outputFolders(args));
}
