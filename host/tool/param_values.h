// Parameter values given on the command line: constants, sweeps over a clip
// and value lists for contact sheets, checked against the module's own table
// before anything renders.
#pragma once

#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module.h"

namespace fxhost {

// One --param: a constant, or a linear sweep from `from` to `to` over the clip.
struct ParamTrack {
  int index = -1;
  std::string name;
  float from = 0.0f, to = 0.0f;
  bool sweep = false;

  float valueAt(long frame, long frameCount) const;
};

// One value of a parameter: an option name, or a number (0..1, or an option's
// value for option parameters).
bool parseParamValue(const host::ParamInfo& param, const std::string& text, float* value, std::string* error);
// "Name=value" or "Name=a:b".
bool parseParamTrack(const host::Module& module, const std::string& text, ParamTrack* track, std::string* error);
// Every text a constant "Name=value"; a sweep is refused with the text
// sweepRefusal(text) makes (the command says why it has no time).
bool parseConstants(const host::Module& module, const std::vector<std::string>& texts,
                    std::string (*sweepRefusal)(const std::string& text), std::vector<ParamTrack>* constants,
                    std::string* error);
// Sets each constant on an instance.
void applyConstants(const std::vector<ParamTrack>& constants, host::Instance& instance);
// "Name=*" (every option) or "Name=v1,v2,...".
bool parseVary(const host::Module& module, const std::string& text, int* index, std::vector<float>* values,
               std::string* error);

}  // namespace fxhost
