// fxhost argument parsing, value checks and the options' help.
#include "host/tool/args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fxhost {

namespace {

// Help text starts in this column and lines end before the next.
constexpr std::size_t kHelpColumn = 30, kHelpWidth = 100;

// The pointer returned points into `options`, so the table must outlive its use. Null when no long
// name matches exactly.
const OptionDef* findOption(const OptionTable& options, const std::string& name) {
  for (const OptionDef& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

std::string validList(const OptionTable& options) {
  std::string list;
  for (const OptionDef& option : options) list += (list.empty() ? "--" : ", --") + option.name;
  return list;
}

}  // namespace

// Fills each line greedily. With width 10, "one two three" breaks before "three", since 7 + 1 + 5
// is 13. `width` does not include the indent, and a single word longer than it gets a line of its
// own, uncut. The result has no newline at the end; optionHelp adds it.
std::string wrapText(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line;
}

// The last one given wins when a repeatable option occurs several times; all() returns them in
// command-line order.
std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ParsedArgs::all(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

double ParsedArgs::number(const std::string& name, double fallback) const {
  double v = fallback;
  // parseNumber writes only on success, so text that does not parse leaves the fallback in place.
  // count() relies on parseCount in the same way.
  if (auto text = value(name)) parseNumber(*text, &v);
  return v;
}

long ParsedArgs::count(const std::string& name, long fallback) const {
  long v = fallback;
  if (auto text = value(name)) parseCount(*text, &v);
  return v;
}

bool ParsedArgs::size(const std::string& name, int* width, int* height) const {
  auto text = value(name);
  return text && parseSize(*text, width, height);
}

// Works left to right and stops at the first error, leaving in `parsed` what was read before it. A
// lone "-" counts as positional; "--" alone and grouped short names such as "-ab" are refused as
// unknown.
int parseArgs(const std::vector<std::string>& args, const OptionTable& options,
              const std::string& command, ParsedArgs* parsed, std::string* error) {
  const auto unknown = [&](const std::string& arg) {
    *error = "unknown option '" + arg + "' for '" + command + "'; valid: " + validList(options);
    return kExitUsage;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionDef* option = nullptr;
    std::string value;
    bool inlineValue = false;
    if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      for (const OptionDef& o : options)
        if (o.shortName == arg[1]) option = &o;
      if (!option) return unknown(arg);
    } else if (arg.size() >= 3 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      // Split at the first '=' only, so "--param=Mix=0.5" gives the name "param" and the value
      // "Mix=0.5".
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
      }
      option = findOption(options, name);
      if (!option) return unknown("--" + name);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return unknown(arg);
    } else {
      parsed->positional.push_back(arg);
      continue;
    }
    const std::string dashed = "--" + option->name;
    if (option->takesValue() && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "option '" + dashed + "' needs a value (" + option->argument + ")";
        return kExitUsage;
      }
      // The next argument is taken whatever it looks like: in "--hold -1" the value is "-1", which
      // the check then refuses. Advancing `i` keeps it from being read again as an option.
      value = args[++i];
    } else if (!option->takesValue() && inlineValue) {
      *error = "option '" + dashed + "' takes no value";
      return kExitUsage;
    }
    std::string expected;
    // Checked before the test for duplicates, so a bad second value gets the option's own
    // bad-value status, not the one for usage.
    if (option->check && !option->check(value, &expected)) {
      *error = dashed + " '" + value + "' is not " + expected;
      return option->badValueStatus;
    }
    // Keyed by the long name, so "-y" and "--yes" share a slot and giving both counts as twice. A
    // flag stores its empty value here, which is what makes has() true.
    auto& slot = parsed->values[option->name];
    if (!option->repeatable && !slot.empty()) {
      *error = "option '" + dashed + "' given twice";
      return kExitUsage;
    }
    slot.push_back(value);
  }
  return 0;
}

int badValueStatus(const OptionTable& options, const std::string& name) {
  const OptionDef* option = findOption(options, name);
  return option ? option->badValueStatus : kExitUsage;
}

std::string optionHelp(const OptionTable& options) {
  std::string help;
  for (const OptionDef& option : options) {
    std::string head = "  ";
    if (option.shortName) head += std::string("-") + option.shortName + ", ";
    head += "--" + option.name;
    if (option.takesValue()) head += " " + option.argument;
    // At least two spaces must separate the option from its help. "  --size WxH" is 12 characters
    // and gets 18 spaces; a head of more than 28 stands on its own line and the help starts below
    // it, in the same column.
    head = head.size() + 2 <= kHelpColumn ? head + std::string(kHelpColumn - head.size(), ' ')
                                          : head + "\n" + std::string(kHelpColumn, ' ');
    help += head + wrapText(option.help, kHelpColumn, kHelpWidth - kHelpColumn) + "\n";
  }
  return help;
}

bool parseNumber(const std::string& text, double* value) {
  // strtod skips leading blanks; the whole text must be the number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Each test catches something different: errno "1e999", the end pointer "1.5x", and isfinite
  // "inf" and "nan", which strtod accepts.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parseCount(const std::string& text, long* value) {
  // Digits first: strtol would skip blanks and then take a sign.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // long has 32 bits on Windows, so there a count above 2147483647 sets errno and is refused, not
  // clipped.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

bool parseSize(const std::string& text, int* width, int* height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  long w = 0, h = 0;
  // A second 'x' ends up in the height and fails there: "1920x1080x2" leaves "1080x2". Both
  // outputs stay untouched unless the whole text is good.
  if (!parseCount(text.substr(0, x), &w) || !parseCount(text.substr(x + 1), &h)) return false;
  // The upper bound also makes the narrowing to int lossless.
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Like the other checks, fills `expected` even when the value is good; parseArgs reads it only
// after a refusal.
bool sizeValue(const std::string& value, std::string* expected) {
  int w = 0, h = 0;
  *expected = "WIDTHxHEIGHT, each from 1 to 16384 (for example 1280x720)";
  return parseSize(value, &w, &h);
}

bool countValue(const std::string& value, std::string* expected) {
  long n = 0;
  *expected = "a whole number of at least 1";
  return parseCount(value, &n) && n >= 1;
}

bool secondsValue(const std::string& value, std::string* expected) {
  double s = 0;
  *expected = "a time in seconds (0 or more)";
  return parseNumber(value, &s) && s >= 0;
}

bool durationValue(const std::string& value, std::string* expected) {
  double s = 0;
  *expected = "a number of seconds above 0";
  return parseNumber(value, &s) && s > 0;
}

bool fpsValue(const std::string& value, std::string* expected) {
  double fps = 0;
  *expected = "a rate in frames per second from 0.1 to 1000";
  // Both ends are allowed.
  return parseNumber(value, &fps) && fps >= kMinFps && fps <= kMaxFps;
}

bool maxPixelsValue(const std::string& value, std::string* expected) {
  long n = 0;
  *expected = "a whole number of pixels of at least 1";
  return parseCount(value, &n) && n >= 1;
}

bool paramValue(const std::string& value, std::string* expected) {
  // The name and value are checked against the module's table later.
  *expected = "Name=value, Name=a:b or Name@seconds";
  // Something must stand before the first mark: "Mix=0.5" has it at 3 and passes, "=0.5" has it at
  // 0 and does not. An empty value, "Mix=", passes this check.
  const auto mark = value.find_first_of("=@");
  return mark != std::string::npos && mark > 0;
}

namespace options {

OptionDef log() { return {.name = "log", .help = "echo the module's log messages on stderr"}; }

OptionDef loadGl() {
  return {.name = "load-gl",
          .help =
              "load the GL entry points of the shared GLEW for the module, as a plug-in built "
              "for Linux with the public SDK expects (a live host whose own GL loader is that GLEW "
              "has in effect done so; off by default, so such a module's reliance shows)"};
}

// The default named in the help is text only. The command supplies the real one when the option is
// absent, as runBench does with kDefaultMaxPixels, so the two must be changed together.
OptionDef maxPixels() {
  return {.name = "max-pixels",
          .argument = "N",
          .help = "refuse pictures and frames of more pixels (default 40000000)",
          .check = maxPixelsValue};
}

OptionDef quiet() { return {.name = "quiet", .help = "no progress line or summary"}; }

OptionDef yes() {
  return {
      .name = "yes", .help = "replace an existing output (refused otherwise)", .shortName = 'y'};
}

// The help comes from the caller because commands differ in the forms they take: bench accepts
// constants only, although paramValue also lets sweeps through.
OptionDef param(const std::string& help) {
  return {.name = "param",
          .argument = "Name=VALUE",
          .help = help,
          .check = paramValue,
          .repeatable = true};
}

// durationValue refuses 0, so "no limit" is asked for by leaving the option out.
OptionDef timeout() {
  return {.name = "timeout",
          .argument = "S",
          .help =
              "a module call that has not answered after S seconds has hung: the run stops, "
              "names the call and exits with status 3 (default: no limit)",
          .check = durationValue};
}

// Uses secondsValue, not durationValue, because 0 has a meaning here. The "default 1" in the text
// has to be kept equal to kDefaultHold by hand.
OptionDef hold() {
  return {.name = "hold",
          .argument = "S",
          .help =
              "a still picture is drawn again on the module's clock until the output stops "
              "changing, as a picture held in a live host, for at most S seconds (default 1; "
              "0 draws one frame); the last frame is written",
          .check = secondsValue};
}

}  // namespace options

}  // namespace fxhost
