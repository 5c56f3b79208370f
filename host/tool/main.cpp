// fxhost: renders, inspects and measures FFGL 2 effect modules headless, the
// way a live host drives them.
#include <cstdio>
#include <cstring>

#include "host/platform/process_setup.h"
#include "host/tool/session.h"
#include "host/tool/supervisor.h"

namespace {

const char kUsage[] =
    "usage: fxhost COMMAND MODULE [options]   (fxhost COMMAND --help, fxhost --version)\n"
    "\n"
    "commands:\n"
    "  info MODULE [--json] [--timeout S]\n"
    "                               identity, type, inputs and parameter table\n"
    "  render MODULE --out OUTPUT   render frames through the module\n"
    "      --in INPUT               picture, video or sequence (frame%04d.png); default: the test "
    "card\n"
    "                               for an effect, nothing for a source; a mixer takes one --in "
    "per\n"
    "                               input, in order\n"
    "      --param Name=value       constant in the parameter's own units (its range, a whole "
    "number\n"
    "                               for integers, on/off, an option name: Palette=Ocean, or text)\n"
    "      --param Name=a:b         linear sweep over the clip\n"
    "      --param Name@S           an event's pulse: on for the one frame at S seconds\n"
    "      --size WxH               output size (default: the input's, or 1280x720)\n"
    "      --fit WxH                the largest output size within WxH in the input's aspect\n"
    "      --frames N  --fps F      length and rate, 0.1 to 1000 fps (default: the input's, or 1 "
    "frame at 30 fps)\n"
    "      --start S                skip S seconds of the input\n"
    "      --bpm B                  send tempo B and the bar phase of the clip time (4 beats to "
    "the bar)\n"
    "      --realtime               submit frames at their timestamps on the real clock; by "
    "default\n"
    "                               the module's clock reads each frame's time (n / fps), so\n"
    "                               renders repeat exactly however fast the machine is\n"
    "      --allow-short            accept an input that ends before the length it announces\n"
    "      --load-gl                load the GL entry points of the shared GLEW for the module (a\n"
    "                               live host does not: off by default)\n"
    "      --quiet                  no progress line or summary\n"
    "      -y, --yes                replace an existing output (refused otherwise)\n"
    "      --trace                  print each frame's time and the parameter values read back\n"
    "      --timeout S              a module call that has not answered after S seconds has "
    "hung:\n"
    "                               the run stops (exit status 3); info takes it too (default: "
    "no limit)\n"
    "  sheet MODULE --vary 'Name=*'|Name=v1,v2,... [--vary ...] --out SHEET.png\n"
    "      (quote 'Name=*' so that the shell leaves the star alone)\n"
    "      [--in PICTURE] [--param Name=value] [--size WxH (thumbnail)] [--font FILE.ttf] [-y]\n"
    "  bench MODULE [--size WxH] [--frames N] [--in PICTURE] [--param Name=value] [--json]\n"
    "                               effect and bypass (Mix 0) frames interleaved, per-frame times\n"
    "  check MODULE [--json REPORT.json] [--cycles N] [--only NAME] [--timeout S] [--limit S]\n"
    "                               conformance run, each check in its own process: exports, "
    "info,\n"
    "                               parameters, lifecycle (N cycles, default 1000), gl-state,\n"
    "                               bad-input, output, two-instances, two-threads, timing-1080p\n"
    "                               (a median of at most 250 ms per 1920x1080 frame); a module "
    "call\n"
    "                               unanswered after --timeout S (default 20) has hung; a check "
    "still\n"
    "                               running after --limit S (default: its own, 1 to 10 minutes) "
    "is\n"
    "                               slow; exit status 0 when every check passes, 1 otherwise\n"
    "\n"
    "every command takes --log to echo the module's log messages on stderr.\n"
    "render, sheet and bench take --max-pixels N: pictures and frames of more pixels are refused\n"
    "(default 40000000).\n"
    "\n"
    "exit status: 0 done, 1 failed or interrupted (nothing written), 2 usage, 3 the module "
    "crashed or\n"
    "hung (nothing written).\n"
    "OUTPUT: .png/.jpg (one frame), a video (.mp4 .mkv .mov .webm ...) or a sequence "
    "(frame%04d.png);\n"
    "'-' is standard input or output for one picture (PNG on output; reports then go to stderr).\n"
    "videos and sequences are read and written by the ffmpeg program; the first input's audio\n"
    "goes into .mkv .mp4 .mov .webm and .avi clips, copied where the container holds its codec.\n";

void onStop() { fxhost::gStopRequested = true; }

using Command = int (*)(const std::vector<std::string>&);

Command findCommand(const std::string& name) {
  return name == "info"     ? fxhost::runInfo
         : name == "render" ? fxhost::runRender
         : name == "sheet"  ? fxhost::runSheet
         : name == "bench"  ? fxhost::runBench
                            : nullptr;
}

// What the supervised child runs: the command line after the command word.
int runCommandInChild(const std::vector<std::string>& commandLine) {
  const Command run = commandLine.empty() ? nullptr : findCommand(commandLine[0]);
  if (!run) return 2;
  return run(std::vector<std::string>(commandLine.begin() + 1, commandLine.end()));
}
const fxhost::ChildEntryName kCommandEntry(fxhost::kCommandEntry, runCommandInChild);

// The lines of the usage text about one command, and what holds for all.
std::string commandHelp(const std::string& command) {
  std::string help, line;
  bool inside = false;
  const std::string start = "  " + command + " ";
  for (const char* c = kUsage; *c; ++c) {
    line += *c;
    if (*c != '\n') continue;
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
      inside = line.rfind(start, 0) == 0;
    else if (line.rfind("  ", 0) != 0)
      inside = false;
    if (inside) help += line;
    line.clear();
  }
  if (help.empty()) return help;
  return "usage: fxhost " + help.substr(2) +
         "\nevery command takes --log to echo the module's log messages on stderr.\n"
         "exit status: 0 done, 1 failed or interrupted (nothing written), 2 usage, 3 the module "
         "crashed or\n"
         "hung (nothing written).\n";
}

}  // namespace

int main(int argc, char** argv) {
  fxhost::setUpProcess(onStop);
  const std::vector<std::string> all = fxhost::commandLineArguments(argc, argv);
  if (argc > 1 && all[1].rfind(fxhost::kChildFlag, 0) == 0)
    return fxhost::runAsChild(std::vector<std::string>(all.begin() + 1, all.end()));
  if (argc < 2 || all[1] == "help" || all[1] == "--help" || all[1] == "-h") {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (all[1] == "--version") {
    std::printf("fxhost %s, a headless FFGL 2 host\n", QELFX_VERSION);
    return 0;
  }
  const std::string command = all[1];
  const std::vector<std::string> args(all.begin() + 2, all.end());
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      const std::string help = commandHelp(command);
      if (help.empty()) break;
      std::fputs(help.c_str(), stdout);
      return 0;
    }
  // Each check runs in a child of its own.
  if (command == "check") return fxhost::runCheck(args);
  // The module runs in a supervised child: its crash is reported, not ours.
  if (findCommand(command))
    return fxhost::runSupervised(std::vector<std::string>(all.begin() + 1, all.end()),
                                 fxhost::outputFolders(args));
  std::fprintf(stderr,
               "fxhost: unknown command '%s'; valid: info, render, sheet, bench, check\n\n%s",
               command.c_str(), kUsage);
  return 2;
}
