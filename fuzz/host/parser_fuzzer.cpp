// fxhost's own parsers on arbitrary text: numbers, counts, sizes, pixel
// limits, option lists, parameter values and sweeps against a table of every
// parameter kind, contact-sheet value lists, and output names (sequence
// patterns, picture extensions, temporary names). The first input byte picks
// the parser; the rest is the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/tool/args.h"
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
      long long pixels = 0;
      if (fxhost::parseMaxPixels(text, &pixels)) check(pixels >= 1);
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
      // Command lines: words split at NUL bytes.
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
          args.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      fxhost::ParsedArgs parsed;
      const std::vector<fxhost::OptionSpec> specs = {
          {"in", true, false}, {"param", true, true}, {"quiet", false, false}};
      if (!fxhost::parseArgs(args, specs, "render", &parsed, &error)) check(!error.empty());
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
