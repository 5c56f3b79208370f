// fxhost: renders, inspects and measures FFGL 2 effect modules headless, the
// way a live host drives them.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/tool/session.h"
#include "host/tool/supervisor.h"
#include "host/tool/temp_files.h"

namespace {

const char kUsage[] =
    "usage: fxhost COMMAND MODULE [options]   (fxhost COMMAND --help, fxhost --version)\n"
    "\n"
    "commands:\n"
    "  info MODULE [--json]         identity, type, inputs and parameter table\n"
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
    "  sheet MODULE --vary 'Name=*'|Name=v1,v2,... [--vary ...] --out SHEET.png\n"
    "      (quote 'Name=*' so that the shell leaves the star alone)\n"
    "      [--in PICTURE] [--param Name=value] [--size WxH (thumbnail)] [--font FILE.ttf] [-y]\n"
    "  bench MODULE [--size WxH] [--frames N] [--in PICTURE] [--param Name=value] [--json]\n"
    "                               effect and bypass (Mix 0) frames interleaved, per-frame times\n"
    "  check MODULE [--json REPORT.json] [--cycles N] [--only NAME] [--timeout S]\n"
    "                               conformance run, each check in its own process: exports, "
    "info,\n"
    "                               parameters, lifecycle (N cycles, default 1000), gl-state,\n"
    "                               bad-input, output, two-instances, two-threads, timing-1080p\n"
    "                               (a median of at most 250 ms per 1920x1080 frame);\n"
    "                               exit status 0 when every check passes, 1 otherwise\n"
    "\n"
    "every command takes --log to echo the module's log messages on stderr.\n"
    "render, sheet and bench take --max-pixels N: pictures and frames of more pixels are refused\n"
    "(default 40000000).\n"
    "\n"
    "exit status: 0 done, 1 failed (nothing written), 2 usage, 3 the module crashed (nothing "
    "written).\n"
    "OUTPUT: .png/.jpg (one frame), a video (.mp4 .mkv .mov .webm ...) or a sequence "
    "(frame%04d.png);\n"
    "'-' is standard input or output for one picture (PNG on output; reports then go to stderr).\n"
    "videos and sequences are read and written by the ffmpeg program; the first input's audio\n"
    "goes into .mkv .mp4 .mov .webm and .avi clips, copied where the container holds its codec.\n";

void onSignal(int) { fxhost::gStopRequested = true; }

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
         "exit status: 0 done, 1 failed (nothing written), 2 usage, 3 the module crashed (nothing "
         "written).\n";
}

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
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("fxhost %s, a headless FFGL 2 host\n", QELFX_VERSION);
    return 0;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      const std::string help = commandHelp(command);
      if (help.empty()) break;
      std::fputs(help.c_str(), stdout);
      return 0;
    }
  int (*run)(const std::vector<std::string>&) = command == "info"     ? fxhost::runInfo
                                                : command == "render" ? fxhost::runRender
                                                : command == "sheet"  ? fxhost::runSheet
                                                : command == "bench"  ? fxhost::runBench
                                                                      : nullptr;
  // Each check runs in a child of its own.
  if (command == "check") return fxhost::runCheck(args);
  // The module runs in a supervised child: its crash is reported, not ours.
  if (run) return fxhost::runSupervised([&] { return run(args); }, outputFolders(args));
  std::fprintf(stderr,
               "fxhost: unknown command '%s'; valid: info, render, sheet, bench, check\n\n%s",
               command.c_str(), kUsage);
  return 2;
}
