// Checking command-line parameter values against the module's table.
#include "host/tool/param_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/tool/args.h"

namespace fxhost {

namespace {

// Option names joined for the "valid:" part of an error message. "(none)" stands in when the table
// is empty, so the message never ends in a bare colon.
std::string optionList(const host::ParamInfo& param) {
  std::string list;
  for (const host::ParamOption& option : param.options)
    list += (list.empty() ? "" : ", ") + option.name;
  return list.empty() ? "(none)" : list;
}

std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Between the smallest and the largest option value; false without options.
bool withinOptionValues(const host::ParamInfo& param, double number) {
  float lo = 0, hi = 0;
  // optionRange comes first in the chain, so the zeros in lo and hi are never compared when the
  // parameter has no options.
  return optionRange(param, &lo, &hi) && number >= lo && number <= hi;
}

// Shared front half of parseParamTrack and parseVary: cuts the text at its first '=' and looks the
// name up. Later '=' signs stay in the value, so "Title=a=b" gives the name "Title" and the rest
// "a=b". A text starting with '=' is refused for want of a name, but an empty value passes and is
// left to the caller. `rest` is written only on success.
const host::ParamInfo* findOrExplain(const host::Module& module, const std::string& text,
                                     std::string* rest, std::string* error) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "expected Name=value, got '" + text + "'; parameters: " + module.paramNameList();
    return nullptr;
  }
  const std::string name = text.substr(0, eq);
  const host::ParamInfo* param = module.findParam(name);
  if (!param) {
    *error = "unknown parameter '" + name + "'; valid: " + module.paramNameList();
    return nullptr;
  }
  *rest = text.substr(eq + 1);
  return param;
}

}  // namespace

// Compares values, not table positions, so the options may stand in any order. `min` and `max`
// stay untouched when the result is false.
bool optionRange(const host::ParamInfo& param, float* min, float* max) {
  if (param.options.empty()) return false;
  const auto [lo, hi] = std::minmax_element(
      param.options.begin(), param.options.end(),
      [](const host::ParamOption& a, const host::ParamOption& b) { return a.value < b.value; });
  *min = lo->value;
  *max = hi->value;
  return true;
}

float ParamTrack::pulseValue(double time, double span) const {
  // Half a span of slack on the left: a pulse at a frame's own time lands on
  // that frame despite rounding.
  const double eps = span * 1e-6;
  // The interval is half open and both ends shift left by the same eps, so frames that follow on
  // without a gap share their borders and a pulse lands on one of them. With a span of 0.04 and a
  // pulse at 0.08, the frame at 0.04 ends just short of it and gives 0, while the frame at 0.08
  // gives 1.
  return pulseAt >= time - eps && pulseAt < time + span - eps ? 1.0f : 0.0f;
}

// Divides by frameCount - 1 so that the last frame reaches `to` exactly: a sweep 0:1 over 5 frames
// gives 0.5 at frame 2 and 1 at frame 4. A clip of one frame, or of unknown length (-1), stays at
// `from`, which also avoids dividing by zero. Frames outside the clip take the value of the nearer
// end.
float ParamTrack::valueAt(long frame, long frameCount) const {
  if (!sweep || frameCount <= 1) return from;
  const double f = static_cast<double>(std::clamp(frame, 0L, frameCount - 1)) /
                   static_cast<double>(frameCount - 1);
  return static_cast<float>(from + (to - from) * f);
}

bool parseParamValue(const host::ParamInfo& param, const std::string& text, float* value,
                     std::string* error) {
  double number = 0.0;
  // Parsed once for all types; a failure is no error yet, since an option name or "on" is not a
  // number either.
  const bool isNumber = parseNumber(text, &number);
  switch (param.type) {
    case FF_TYPE_TEXT:
    case FF_TYPE_FILE:
      *error = "parameter '" + param.name + "' is a " + host::paramTypeName(param.type) +
               " parameter: give it as Name=text";
      return false;
    case FF_TYPE_BUFFER:
      *error = "parameter '" + param.name +
               "' is a buffer parameter, which cannot be given on the command line";
      return false;
    case FF_TYPE_OPTION: {
      // The option lookup goes before the number, so a text that findOption accepts is never read
      // as a plain value.
      if (const host::ParamOption* option = param.findOption(text)) {
        *value = option->value;
        return true;
      }
      // Tests the range only, not membership: with options valued 0, 1 and 3, "2" is accepted as
      // well.
      if (isNumber && withinOptionValues(param, number)) {
        *value = static_cast<float>(number);
        return true;
      }
      *error =
          "unknown option '" + text + "' for '" + param.name + "'; valid: " + optionList(param);
      return false;
    }
    case FF_TYPE_BOOLEAN:
    case FF_TYPE_EVENT:
      if (text == "on" || text == "true") {
        *value = 1.0f;
        return true;
      }
      if (text == "off" || text == "false") {
        *value = 0.0f;
        return true;
      }
      // Any other text, such as "1" or "0.5", is checked as a number against the parameter's
      // range.
      [[fallthrough]];
    default: {
      const std::string range = numberText(param.min) + ".." + numberText(param.max);
      if (!isNumber) {
        *error = "value '" + text + "' for '" + param.name + "' is not a number; valid: " + range;
        return false;
      }
      // Both ends of the range are allowed. The test runs on the double, before the value is
      // narrowed to float.
      if (number < param.min || number > param.max) {
        *error = "value " + numberText(number) + " for '" + param.name + "' is outside " + range;
        return false;
      }
      if (param.isWhole() && number != std::floor(number)) {
        *error = "value " + numberText(number) + " for '" + param.name + "' is not a whole number";
        return false;
      }
      *value = static_cast<float>(number);
      return true;
    }
  }
}

bool parseParamTrack(const host::Module& module, const std::string& text, ParamTrack* track,
                     std::string* error) {
  // "Trigger@2.5": the name ends at the last '@' before any '='.
  const auto at = text.rfind('@', text.find('='));
  // An '=' anywhere rules the pulse form out, so "Title=me@home" stays a plain value. "@2" has no
  // name before the '@' and goes on to findOrExplain, which explains the expected form.
  if (at != std::string::npos && at > 0 && text.find('=') == std::string::npos) {
    const host::ParamInfo* param = module.findParam(text.substr(0, at));
    if (!param) {
      *error = "unknown parameter '" + text.substr(0, at) + "'; valid: " + module.paramNameList();
      return false;
    }
    double seconds = 0.0;
    if (!param->isEvent()) {
      *error = "'" + text + "' pulses, but '" + param->name + "' is a " +
               host::paramTypeName(param->type) + " parameter, not an event";
      return false;
    }
    if (!parseNumber(text.substr(at + 1), &seconds) || seconds < 0) {
      *error = "'" + text + "': the time of a pulse is seconds of clip time (0 or more)";
      return false;
    }
    *track = ParamTrack{};
    track->index = param->index;
    track->name = param->name;
    track->pulseAt = seconds;
    return true;
  }
  std::string rest;
  const host::ParamInfo* param = findOrExplain(module, text, &rest, error);
  if (!param) return false;
  // From here only the fields in use are set, over whatever `track` holds, so a caller passes a
  // fresh ParamTrack as parseConstants does.
  track->index = param->index;
  track->name = param->name;
  // Text is taken whole before any ':' is looked for, so a path or sentence with a colon is not
  // split into a sweep.
  if (param->isText()) {
    track->isText = true;
    track->text = rest;
    return true;
  }
  std::string whole;
  // The whole text is tried as one value first, so an option name containing ':' is not cut in
  // two. Its error goes to `whole` and is reported only if there is no colon to split at. "0:1"
  // fails here as a number, then gives from 0 and to 1 below.
  if (parseParamValue(*param, rest, &track->from, &whole)) {
    track->to = track->from;
    track->sweep = false;
    // Events are pulses, never held: on means one pulse at the start.
    if (param->isEvent() && track->from > 0.0f) track->pulseAt = 0.0;
    return true;
  }
  const auto colon = rest.find(':');
  if (colon == std::string::npos) {
    *error = whole;
    return false;
  }
  if (!parseParamValue(*param, rest.substr(0, colon), &track->from, error) ||
      !parseParamValue(*param, rest.substr(colon + 1), &track->to, error))
    return false;
  track->sweep = true;
  return true;
}

// Stops at the first bad text, leaving the tracks before it in `constants`. A parameter named
// twice is kept twice, and applyConstants sets both in the order given.
bool parseConstants(const host::Module& module, const std::vector<std::string>& texts,
                    std::string (*sweepRefusal)(const std::string& text),
                    std::vector<ParamTrack>* constants, std::string* error) {
  constants->clear();
  for (const std::string& text : texts) {
    ParamTrack track;
    if (!parseParamTrack(module, text, &track, error)) return false;
    if (track.sweep) {
      *error = sweepRefusal(text);
      return false;
    }
    constants->push_back(track);
  }
  return true;
}

void applyConstants(const std::vector<ParamTrack>& constants, host::Instance& instance) {
  for (const ParamTrack& track : constants) {
    if (track.isText)
      instance.setText(track.index, track.text);
    else
      instance.setParameter(track.index, track.isPulse() ? 1.0f : track.from);
  }
}

bool parseVary(const host::Module& module, const std::string& text, int* index,
               std::vector<float>* values, std::string* error) {
  std::string rest;
  const host::ParamInfo* param = findOrExplain(module, text, &rest, error);
  if (!param) return false;
  *index = param->index;
  values->clear();
  // `index` is already set and `values` emptied by now, so both have changed even when the
  // parameter is refused.
  if (param->isText() || param->isEvent()) {
    *error = "'" + param->name + "' is a " + host::paramTypeName(param->type) +
             " parameter; a sheet varies numbers and options";
    return false;
  }
  if (rest == "*") {
    if (!param->isOption() || param->options.empty()) {
      *error = "'" + param->name + "=*' needs an option parameter; list values instead, e.g. " +
               param->name + "=0,0.5,1";
      return false;
    }
    // Values come in the order of the module's table, not sorted.
    for (const host::ParamOption& option : param->options) values->push_back(option.value);
    return true;
  }
  std::size_t start = 0;
  // The test is <= so that an empty last item is still checked rather than dropped: "0,1," hands
  // "" to parseParamValue as its third item. For "0,0.5,1" the items start at 0, 2 and 6, and the
  // missing comma after the last one ends the loop.
  while (start <= rest.size()) {
    const auto comma = rest.find(',', start);
    const std::string item =
        rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    float value = 0.0f;
    if (!parseParamValue(*param, item, &value, error)) return false;
    values->push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace fxhost
