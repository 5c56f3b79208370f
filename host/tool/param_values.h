// Parameter values given on the command line: constants, sweeps over a clip
// and value lists for contact sheets, checked against the module's own table
// before anything renders.
#pragma once

#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module.h"

namespace fxhost {

// One --param: a constant, a linear sweep from `from` to `to` over the clip,
// a text (text and file parameters), or an event's pulse: on for the one
// frame whose time span holds `pulseAt`, off before and after.
struct ParamTrack {
  int index = -1;
  std::string name;
  float from = 0.0f, to = 0.0f;
  bool sweep = false;
  bool isText = false;
  std::string text;
  double pulseAt = -1.0;  // seconds of clip time; < 0 = no pulse

  bool isPulse() const { return pulseAt >= 0.0; }
  float valueAt(long frame, long frameCount) const;
  // A pulse's value for the frame from `time` to `time + span`.
  float pulseValue(double time, double span) const;
};

// The smallest and largest option value of an option parameter; false
// without options.
bool optionRange(const host::ParamInfo& param, float* min, float* max);

// One value of a parameter in its own units: an option name or value, on/off
// for booleans and events, a whole number for integers, a number within the
// range the module gives (FF_GET_RANGE; 0..1 without one).
bool parseParamValue(const host::ParamInfo& param, const std::string& text, float* value,
                     std::string* error);
// "Name=value", "Name=a:b", or "Name@seconds" for an event's pulse. An event
// set on with "=" pulses at the first frame.
bool parseParamTrack(const host::Module& module, const std::string& text, ParamTrack* track,
                     std::string* error);
// Every text a constant "Name=value"; a sweep is refused with the text
// sweepRefusal(text) makes (the command says why it has no time).
bool parseConstants(const host::Module& module, const std::vector<std::string>& texts,
                    std::string (*sweepRefusal)(const std::string& text),
                    std::vector<ParamTrack>* constants, std::string* error);
// Sets each constant on an instance (pulses on: a sheet has one frame).
void applyConstants(const std::vector<ParamTrack>& constants, host::Instance& instance);
// "Name=*" (every option) or "Name=v1,v2,...".
bool parseVary(const host::Module& module, const std::string& text, int* index,
               std::vector<float>* values, std::string* error);

}  // namespace fxhost
