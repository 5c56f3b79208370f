// The command table and the help texts written from it.
#include "host/tool/commands.h"

namespace fxhost {

namespace {

// Closes both the general usage text and each command's help.
const char kExitStatus[] =
    "exit status: 0 done, 1 failed or interrupted (nothing written), 2 wrong command line, 3 the\n"
    "module crashed or hung (nothing written).\n";

// The %04d is plain text for the reader: these notes are appended to strings, not used as a printf
// format.
const char kMediaNotes[] =
    "OUTPUT: .png/.jpg (one frame), a video (.mp4 .mkv .mov .webm ...) or a sequence "
    "(frame%04d.png);\n"
    "'-' is standard input or output for one picture (PNG on output; reports then go to stderr).\n"
    "videos are read and written by the ffmpeg program, and so are sequences of formats other\n"
    "than PNG, JPEG, BMP and TGA; the first input's audio\n"
    "goes into .mkv .mp4 .mov .webm and .avi clips, copied where the container holds its codec.\n";

std::string usageLine(const CommandDef& command) {
  return std::string("fxhost ") + command.name + " " + command.synopsis;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. Its order is the order of the usage text and of commandNames.
const std::vector<CommandDef>& commands() {
  static const std::vector<CommandDef> table = {
      {"info", "MODULE [options]", "identity, type, inputs and parameter table", infoOptions,
       runInfo, true},
      {"render", "MODULE --out OUTPUT [options]",
       "render frames through the module: the test card, pictures, videos or sequences in; a "
       "picture, video or sequence out",
       renderOptions, runRender, true},
      {"sheet", "MODULE --vary 'Name=*'|Name=v1,v2,... [--vary ...] --out SHEET.png [options]",
       "a contact sheet of thumbnails over parameter values, labelled with the module's display "
       "texts (quote 'Name=*' so that the shell leaves the star alone)",
       sheetOptions, runSheet, true},
      {"bench", "MODULE [options]",
       "milliseconds per frame, effect and bypass (Mix 0) frames interleaved", benchOptions,
       runBench, true},
      {"check", "MODULE [options]",
       "conformance run, each check in its own process; exit status 0 when no check fails "
       "(warnings fail nothing), 1 otherwise",
       checkOptions, runCheck, false},
  };
  return table;
}

// The name must match exactly, case included; an unknown one gives null. The result points into
// the static table, so the caller must not delete it.
const CommandDef* findCommand(const std::string& name) {
  for (const CommandDef& command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

// Gives "info, render, sheet, bench, check" with the present table.
std::string commandNames() {
  std::string names;
  for (const CommandDef& command : commands())
    names += (names.empty() ? "" : ", ") + std::string(command.name);
  return names;
}

std::string usageText() {
  std::string text =
      "usage: fxhost COMMAND MODULE [options]   (fxhost COMMAND --help, fxhost --version)\n\n"
      "commands:\n";
  // The 6 given to wrapText matches the six spaces written before the summary; commandHelp pairs 2
  // with two spaces. Change both together.
  for (const CommandDef& command : commands())
    text += "\n  " + usageLine(command) + "\n      " + wrapText(command.summary, 6, 94) + "\n" +
            optionHelp(command.options());
  return text + "\n" + kMediaNotes + "\n" + kExitStatus;
}

// The option table, not the command's name, decides whether the media notes appear: an option must
// be named exactly "out". The loop does not stop at a match, so the notes appear once per such
// option.
std::string commandHelp(const CommandDef& command) {
  std::string text = "usage: " + usageLine(command) + "\n  " + wrapText(command.summary, 2, 98) +
                     "\n\noptions:\n" + optionHelp(command.options());
  // What outputs can be, for the commands that write one.
  for (const OptionDef& option : command.options())
    if (option.name == "out") text += std::string("\n") + kMediaNotes;
  return text + "\n" + kExitStatus;
}

}  // namespace fxhost
