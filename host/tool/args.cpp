// fxhost argument parsing.
#include "host/tool/args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fxhost {

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ParsedArgs::all(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

bool parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               const std::string& command, ParsedArgs* parsed, std::string* error) {
  auto validList = [&] {
    std::string list;
    for (const OptionSpec& spec : specs)
      list += (list.empty() ? "--" : ", --") + std::string(spec.name);
    return list;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "-y" is the one short option: --yes.
    const std::string& arg = args[i] == "-y" ? std::string("--yes") : args[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (arg.size() > 1 && arg[0] == '-') {
        *error = "unknown option '" + arg + "' for '" + command + "'; valid: " + validList();
        return false;
      }
      parsed->positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    bool inlineValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name) spec = &s;
    if (!spec) {
      *error = "unknown option '--" + name + "' for '" + command + "'; valid: " + validList();
      return false;
    }
    if (spec->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "option '--" + name + "' needs a value";
        return false;
      }
      value = args[++i];
    } else if (!spec->takesValue && inlineValue) {
      *error = "option '--" + name + "' takes no value";
      return false;
    }
    auto& slot = parsed->values[name];
    if (!spec->repeatable && !slot.empty()) {
      *error = "option '--" + name + "' given twice";
      return false;
    }
    slot.push_back(value);
  }
  return true;
}

bool parseNumber(const std::string& text, double* value) {
  // strtod skips leading blanks; the whole text must be the number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parseCount(const std::string& text, long* value) {
  // Digits first: strtol would skip blanks and then take a sign.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

bool parseMaxPixels(const std::string& text, long long* value) {
  long count = 0;
  if (!parseCount(text, &count) || count < 1) return false;
  *value = count;
  return true;
}

bool parseSize(const std::string& text, int* width, int* height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  long w = 0, h = 0;
  if (!parseCount(text.substr(0, x), &w) || !parseCount(text.substr(x + 1), &h)) return false;
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace fxhost
