// Command-line parsing for fxhost: one command word, positional arguments and
// --options (with "--name value" or "--name=value"), errors that list what is
// valid.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fxhost {

struct OptionSpec {
  const char* name;  // without the leading dashes
  bool takesValue;
  bool repeatable;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // flags hold one empty value

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
};

bool parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               const std::string& command, ParsedArgs* parsed, std::string* error);

// "1920x1080" -> 1920, 1080; both at least 1 and at most 16384.
bool parseSize(const std::string& text, int* width, int* height);
// Whole-text numbers only: "1.5" yes, "1.5x" no.
bool parseNumber(const std::string& text, double* value);
bool parseCount(const std::string& text, long* value);
// A pixel limit: a whole number of at least 1.
bool parseMaxPixels(const std::string& text, long long* value);

}  // namespace fxhost
