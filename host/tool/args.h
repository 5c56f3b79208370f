// Command-line parsing for fxhost. Each command has one table of options
// (name, value, help text, check of the value, the exit status a bad value
// gets); the same table parses the command line, checks the values and
// writes the command's --help, so the three cannot disagree.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fxhost {

// Exit statuses every command shares (a crash of the module is
// kExitCrashed, supervisor.h).
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Whether `value` is acceptable; if not, `expected` says what it should be
// ("a whole number of at least 1").
using ValueCheck = bool (*)(const std::string& value, std::string* expected);

struct OptionDef {
  std::string name;            // without the leading dashes
  std::string argument;        // what its value is called in --help ("WxH"); empty for a flag
  std::string help;            // one paragraph, wrapped by --help
  ValueCheck check = nullptr;  // null: any text
  bool repeatable = false;
  char shortName = 0;  // 'y': "-y" stands for the option
  int badValueStatus = kExitUsage;

  bool takesValue() const { return !argument.empty(); }
};
using OptionTable = std::vector<OptionDef>;

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // flags hold one empty value

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
  // The value of an option its table has checked, or `fallback` when absent.
  double number(const std::string& name, double fallback) const;
  long count(const std::string& name, long fallback) const;
  // False when the option is absent (the sizes are left as they are).
  bool size(const std::string& name, int* width, int* height) const;
};

// Parses `args` ("--name value", "--name=value", short names) and checks
// every value against `options`. Returns 0, or the exit status of the
// failure with `error` saying why.
int parseArgs(const std::vector<std::string>& args, const OptionTable& options,
              const std::string& command, ParsedArgs* parsed, std::string* error);

// The exit status the table gives a bad value of option `name`, for values
// found bad only once they meet the module.
int badValueStatus(const OptionTable& options, const std::string& name);

// The options as --help lists them: "  --name ARG   help", wrapped.
std::string optionHelp(const OptionTable& options);
// `text` in lines of at most `width` characters, each after the first
// indented by `indent` spaces.
std::string wrapText(const std::string& text, std::size_t indent, std::size_t width);

// "1920x1080" -> 1920, 1080; both at least 1 and at most 16384.
bool parseSize(const std::string& text, int* width, int* height);
// Whole-text numbers only: "1.5" yes, "1.5x" no.
bool parseNumber(const std::string& text, double* value);
bool parseCount(const std::string& text, long* value);

// Value checks for the tables.
bool sizeValue(const std::string& value, std::string* expected);
bool countValue(const std::string& value, std::string* expected);      // 1 or more
bool secondsValue(const std::string& value, std::string* expected);    // 0 or more
bool durationValue(const std::string& value, std::string* expected);   // above 0
bool fpsValue(const std::string& value, std::string* expected);        // 0.1 to 1000
bool maxPixelsValue(const std::string& value, std::string* expected);  // 1 or more
bool paramValue(const std::string& value, std::string* expected);      // Name=..., Name@S

// Options several commands share, one wording each.
namespace options {
OptionDef log();
OptionDef loadGl();
OptionDef maxPixels();
OptionDef quiet();
OptionDef yes();
OptionDef param(const std::string& help);
OptionDef hold();
OptionDef timeout();
}  // namespace options

// How long a still picture is held at most, in seconds (--hold).
inline constexpr double kDefaultHold = 1.0;

// Frame rates fxhost takes: below one frame in ten seconds is a mistake, not
// a render.
inline constexpr double kMinFps = 0.1, kMaxFps = 1000.0;

}  // namespace fxhost
