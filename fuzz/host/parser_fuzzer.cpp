// fxhost's own parsers on arbitrary text: numbers, counts, sizes, the value
// checks of the option tables, whole command lines against each command's
// option table, parameter values and sweeps against a table of every
// parameter kind, contact-sheet value lists, and output names (sequence
// patterns, picture extensions, temporary names). The first input byte picks
// the parser (and for command lines the command); the rest is the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/temp_files.h"

namespace {

std::vector<host::ParamInfo> paramTable() {
  std::vector<host::ParamInfo> table;
  const FFUInt32 types[] = {FF_TYPE_STANDARD, FF_TYPE_OPTION, FF_TYPE_BOOLEAN, FF_TYPE_EVENT,
                            FF_TYPE_INTEGER,  FF_TYPE_TEXT,   FF_TYPE_FILE,    FF_TYPE_HUE};
  for (FFUInt32 type : types) {
    host::ParamInfo param;
    param.index = static_cast<int>(table.size());
    param.name = host::paramTypeName(type);
    param.type = type;
    if (type == FF_TYPE_OPTION)
      param.options = {{"Rainbow", 0.0f}, {"Heat Cycle", 1.0f}, {"Ocean", 4.0f}};
    table.push_back(param);
  }
  return table;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// Every value check an option table uses.
constexpr fxhost::ValueCheck kValueChecks[] = {
    fxhost::sizeValue, fxhost::countValue,     fxhost::secondsValue, fxhost::durationValue,
    fxhost::fpsValue,  fxhost::maxPixelsValue, fxhost::paramValue};

// A parsed command line holds only values its table accepts, each option
// given once unless repeatable, and reads back through the accessors.
void checkParsed(const fxhost::ParsedArgs& parsed, const fxhost::OptionTable& options) {
  for (const auto& [name, values] : parsed.values) {
    const fxhost::OptionDef* option = nullptr;
    for (const fxhost::OptionDef& o : options)
      if (o.name == name) option = &o;
    check(option && !values.empty() && (option->repeatable || values.size() == 1));
    std::string expected;
    for (const std::string& value : values) {
      check(option->takesValue() || value.empty());
      check(!option->check || option->check(value, &expected));
    }
    if (option->check == fxhost::sizeValue) {
      int width = 0, height = 0;
      check(parsed.size(name, &width, &height));
    }
    if (option->check == fxhost::countValue || option->check == fxhost::maxPixelsValue)
      check(parsed.count(name, 0) >= 1);
    if (option->check == fxhost::secondsValue || option->check == fxhost::durationValue ||
        option->check == fxhost::fpsValue)
      check(std::isfinite(parsed.number(name, -1)) && parsed.number(name, -1) >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::vector<host::ParamInfo> table = paramTable();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string error;
  switch (data[0] % 6) {
    case 0: {
      double number = 0;
      if (fxhost::parseNumber(text, &number)) check(std::isfinite(number));
      long count = 0;
      if (fxhost::parseCount(text, &count)) check(count >= 0);
      for (fxhost::ValueCheck valueCheck : kValueChecks) {
        std::string expected;
        if (!valueCheck(text, &expected)) check(!expected.empty());  // what the message says
      }
      break;
    }
    case 1: {
      int width = 0, height = 0;
      if (fxhost::parseSize(text, &width, &height))
        check(width >= 1 && height >= 1 && width <= 16384 && height <= 16384);
      break;
    }
    case 2: {
      for (const host::ParamInfo& param : table) {
        float value = 0;
        if (fxhost::parseParamValue(param, text, &value, &error))
          check(std::isfinite(value));
        else
          check(!error.empty());
      }
      break;
    }
    case 3: {
      // Command lines of one command: words split at NUL bytes.
      const auto& commands = fxhost::commands();
      const fxhost::CommandDef& command = commands[(data[0] / 6u) % commands.size()];
      check(fxhost::findCommand(command.name) == &command);
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
          args.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      const fxhost::OptionTable& options = command.options();
      fxhost::ParsedArgs parsed;
      const int status = fxhost::parseArgs(args, options, command.name, &parsed, &error);
      if (status == 0)
        checkParsed(parsed, options);
      else
        check(!error.empty());
      break;
    }
    case 4: {
      // Names and patterns as --out and --in give them.
      fxhost::isSequencePattern(text);
      fxhost::isPicturePath(text);
      const std::string folder = fxhost::outputFolder(text);
      check(!folder.empty());
      const std::string temp = fxhost::tempSibling(text, "leaf");
      check(temp.find(".fxhost-") != std::string::npos);
      break;
    }
    default: {
      // Sweeps "a:b" and sheet lists "a,b,c" through one parameter's value
      // parser each.
      const host::ParamInfo& param = table[static_cast<std::size_t>(data[0] / 6) % table.size()];
      std::size_t at = 0;
      while (at <= text.size()) {
        const std::size_t cut = text.find_first_of(",:", at);
        float value = 0;
        if (fxhost::parseParamValue(
                param, text.substr(at, cut == std::string::npos ? cut : cut - at), &value, &error))
          check(std::isfinite(value));
        if (cut == std::string::npos) break;
        at = cut + 1;
      }
      break;
    }
  }
  return 0;
}
