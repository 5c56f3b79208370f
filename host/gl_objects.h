// GL objects alive in the current context, counted by kind. fxhost check's
// lifecycle check, the plugMain fuzzers and the module tests count with this
// one table. Drivers differ in how they hand out names: some give the lowest
// free one, so a module's objects stay among the first names; others (Mesa)
// give each new object a name past every earlier one, so after a while a
// module's objects are far from the first names. A count therefore looks at
// both: the first names, and every name made since a mark. Needs the host's
// context current (GL loaded).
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

// The name each kind's next object would get (one made and deleted).
struct GlNameMark {
  unsigned next[LiveGlObjects::kKinds] = {};
};
GlNameMark markGlNames();

// Live objects of each kind among names 1 to `first` and among the names
// made since `since`.
LiveGlObjects countLiveGlObjects(const GlNameMark& since, unsigned first);

}  // namespace host
