// fxhost's commands: one row each (name, synopsis, option table, entry),
// from which main dispatches and --help is written.
#pragma once

#include <string>
#include <vector>

#include "host/tool/args.h"

namespace fxhost {

struct CommandDef {
  const char* name;
  const char* synopsis;  // what follows "fxhost NAME" in the usage line
  const char* summary;   // one line
  const OptionTable& (*options)();
  int (*run)(const std::vector<std::string>& args);
  // Runs in a watched child (check starts a child per check itself).
  bool supervised;
};

const std::vector<CommandDef>& commands();
const CommandDef* findCommand(const std::string& name);
// "info, render, ..." for messages.
std::string commandNames();

// fxhost --help: every command with its options.
std::string usageText();
// fxhost COMMAND --help.
std::string commandHelp(const CommandDef& command);

// Each command's option table, beside its code.
const OptionTable& infoOptions();
const OptionTable& renderOptions();
const OptionTable& sheetOptions();
const OptionTable& benchOptions();
const OptionTable& checkOptions();

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runSheet(const std::vector<std::string>& args);
int runBench(const std::vector<std::string>& args);
int runCheck(const std::vector<std::string>& args);

}  // namespace fxhost
