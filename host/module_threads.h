// The threads of this process that a module could have started: every
// thread but the GL driver's (Linux: read from /proc/self/task). The
// plugMain fuzzers and the module tests check with these that a module's
// threads end with its instances. Mesa starts threads of its own as it goes
// and keeps them: its shader cache adds writers, up to four, whenever their
// queue backs up (they run at the lowest priority, so on a busy machine that
// can be in any frame that compiles something new).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

struct ThreadEntry {
  long id = 0;
  std::string name;
};

std::vector<ThreadEntry> threadsBesidesDriver();

// A thread that has been joined can still be listed for a moment while the
// system ends it: samples again until at most `count` are listed, for ten
// seconds at most, and returns the last sample.
std::vector<ThreadEntry> threadsBesidesDriverOnceDownTo(std::size_t count);

// "name (id), name (id), ..." for reports.
std::string threadText(const std::vector<ThreadEntry>& threads);

}  // namespace host
