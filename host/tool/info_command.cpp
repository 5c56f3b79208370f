// fxhost info: identity and parameter table of a module.
#include <cmath>
#include <cstdio>

#include "host/tool/args.h"
#include "host/tool/check_runner.h"
#include "host/tool/commands.h"
#include "host/tool/param_values.h"
#include "host/tool/session.h"
#include "host/tool/supervisor.h"

namespace fxhost {

namespace {

// Width counts bytes. Text that already fills it comes back whole, never cut, and testing this
// first keeps the unsigned subtraction from wrapping: "ab" at width 4 gains two spaces.
std::string pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Nine significant digits carry a float without loss (0.1f prints as 0.100000001). JSON has no
// form for infinity or NaN, so those become null.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return std::isfinite(value) ? text : "null";
}

// The same as the table, for programs.
int printInfoJson(Session& session) {
  const host::Module& module = *session.module;
  std::string error;
  // Only the display texts need an instance. When none can be made each display is null, the rest
  // is still printed and the status stays 0.
  auto instance = host::Instance::create(*session.module, 64, 64, &error);
  std::string params;
  for (const host::ParamInfo& p : module.params()) {
    // An option parameter ranges over its option values, whatever
    // FF_GET_RANGE says (hosts keep 0..1 for it).
    float min = p.min, max = p.max;
    if (p.isOption()) optionRange(p, &min, &max);
    std::string options;
    for (const host::ParamOption& o : p.options)
      options += std::string(options.empty() ? "" : ", ") + "{\"name\": " + jsonString(o.name) +
                 ", \"value\": " + number(o.value) + "}";
    // The separator goes before every entry but the first, because JSON allows no comma after the
    // last.
    params += std::string(params.empty() ? "" : ",\n") +
              "    {\"index\": " + std::to_string(p.index) + ", \"name\": " + jsonString(p.name) +
              ", \"type\": " + jsonString(host::paramTypeName(p.type)) +
              ", \"group\": " + jsonString(p.group) + ", \"default\": " +
              (p.isText() ? jsonString(p.defaultText) : number(p.defaultValue)) +
              ", \"min\": " + number(min) + ", \"max\": " + number(max) + ", \"display\": " +
              (instance ? jsonString(instance->display(p.index)) : std::string("null")) +
              ", \"options\": [" + options + "]}";
  }
  // The %s fields stand without quotes here because jsonString supplies them along with the
  // escapes.
  std::printf(
      "{\n  \"name\": %s,\n  \"code\": %s,\n  \"api\": \"%u.%u\",\n  \"type\": %s,\n"
      "  \"version\": \"%u.%u\",\n  \"description\": %s,\n  \"about\": %s,\n"
      "  \"inputs\": {\"min\": %u, \"max\": %u},\n  \"file\": %s,\n  \"parameters\": [\n%s\n  "
      "]\n}\n",
      jsonString(module.name()).c_str(), jsonString(module.code()).c_str(), module.apiMajor(),
      module.apiMinor(), jsonString(module.typeName()).c_str(), module.versionMajor(),
      module.versionMinor(), jsonString(module.description()).c_str(),
      jsonString(module.about()).c_str(), module.minInputs(), module.maxInputs(),
      jsonString(module.path()).c_str(), params.c_str());
  return 0;
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const OptionTable& infoOptions() {
  static const OptionTable table = {
      {.name = "json", .help = "the same as JSON on standard output"},
      options::loadGl(),
      options::log(),
      options::timeout(),
  };
  return table;
}

int runInfo(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  // A nonzero result is the exit status itself, handed on with its message.
  if (int status = parseArgs(args, infoOptions(), "info", &parsed, &error))
    return failWith(status, error);
  if (parsed.positional.size() != 1) return usageError("usage: fxhost info MODULE [options]");
  // Set before the module is opened, so that the calls made while loading it already fall under
  // the limit.
  limitModuleCalls(parsed.number("timeout", 0));
  Session session;
  if (!session.open(parsed.positional[0], parsed.has("log"), parsed.has("load-gl"), &error))
    return fail(error);
  const host::Module& module = *session.module;
  // Leaves before any of the table is printed, so that standard output holds one JSON document and
  // nothing else.
  if (parsed.has("json")) return printInfoJson(session);

  std::printf("%s\n", module.name().c_str());
  std::printf("  code        %s\n", module.code().c_str());
  std::printf("  FFGL API    %u.%u\n", module.apiMajor(), module.apiMinor());
  std::printf("  type        %s\n", module.typeName().c_str());
  std::printf("  version     %u.%u\n", module.versionMajor(), module.versionMinor());
  if (!module.description().empty())
    std::printf("  description %s\n", module.description().c_str());
  if (!module.about().empty()) std::printf("  about       %s\n", module.about().c_str());
  if (module.minInputs() == module.maxInputs())
    std::printf("  inputs      %u\n", module.minInputs());
  else
    std::printf("  inputs      %u to %u\n", module.minInputs(), module.maxInputs());
  std::printf("  file        %s\n", module.path().c_str());

  // Display texts come from an instance holding the defaults.
  auto instance = host::Instance::create(*session.module, 64, 64, &error);
  // Not fatal: the table follows with "-" in the display column, and the command still succeeds.
  if (!instance) std::printf("  (no instance: %s; displays not shown)\n", error.c_str());

  // Cells are collected as text first, since a column's width is known only after the last row.
  struct Row {
    std::string index, name, type, group, defaultValue, display, options;
  };
  // The heading is row 0, so it counts towards the widths and is printed by the same loop.
  std::vector<Row> rows = {{"#", "name", "type", "group", "default", "display", "options"}};
  for (const host::ParamInfo& param : module.params()) {
    Row row;
    row.index = std::to_string(param.index);
    row.name = param.name;
    row.type = host::paramTypeName(param.type);
    row.group = param.group.empty() ? "-" : param.group;
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", param.defaultValue);
    // Text defaults are text: never the number a pointer's bits make.
    row.defaultValue = param.isText() ? "\"" + host::escapeText(param.defaultText) + "\"" : value;
    row.display = instance ? host::escapeText(instance->display(param.index)) : "-";
    // A "-" keeps an empty cell from looking like a missing column.
    if (row.display.empty()) row.display = "-";
    // The usual 0..1 goes unmentioned; a parameter from 0 to 10 shows "range 0..10". Options list
    // their values instead, and text has no range.
    if (!param.isOption() && !param.isText() && (param.min != 0.0f || param.max != 1.0f)) {
      char range[64];
      std::snprintf(range, sizeof range, "range %g..%g", param.min, param.max);
      row.options = range;
    }
    // Joined to a range already there: "range 0..10; name shown escaped".
    if (param.nameEscaped)
      row.options += std::string(row.options.empty() ? "" : "; ") + "name shown escaped";
    // Reuses the buffer of the default value, which has been copied into its cell by now. Two
    // options read like "Low=0, High=1".
    for (const host::ParamOption& option : param.options) {
      std::snprintf(value, sizeof value, "%g", option.value);
      row.options += (row.options.empty() ? "" : ", ") + option.name + "=" + value;
    }
    rows.push_back(row);
  }
  // Six widths for seven columns: the options come last and need no padding.
  std::size_t widths[6] = {};
  for (const Row& row : rows) {
    const std::string* cells[6] = {&row.index, &row.name,         &row.type,
                                   &row.group, &row.defaultValue, &row.display};
    for (int c = 0; c < 6; ++c) widths[c] = std::max(widths[c], cells[c]->size());
  }
  // Counted from the module, as rows also holds the heading.
  std::printf("\nParameters (%zu)\n", module.params().size());
  for (const Row& row : rows) {
    // With an empty options cell the line ends in padding, which is stripped before printing.
    std::string line = "  " + pad(row.index, widths[0]) + "  " + pad(row.name, widths[1]) + "  " +
                       pad(row.type, widths[2]) + "  " + pad(row.group, widths[3]) + "  " +
                       pad(row.defaultValue, widths[4]) + "  " + pad(row.display, widths[5]) +
                       "  " + row.options;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace fxhost
