// GL objects alive in the current context, counted by kind among the first
// names: drivers hand out the lowest free name, so objects a module leaves
// behind show up there. fxhost check's lifecycle check and the plugMain
// fuzzers count with this one table. Needs the host's context current (GL
// loaded).
#pragma once

#include <string>

namespace host {

struct LiveGlObjects {
  static constexpr int kKinds = 7;  // textures, buffers, ... shaders
  int alive[kKinds] = {};

  int total() const;
  // "2 textures, 0 buffers, ..., 0 shaders"
  std::string text() const;
  bool operator==(const LiveGlObjects& other) const;
};

// Asks GL about names 1 to `names` of each kind.
LiveGlObjects countLiveGlObjects(unsigned names);

}  // namespace host
