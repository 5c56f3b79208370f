// The thread list the fuzzers and module tests judge a module's threads by:
// the driver's own threads are left out by their names, any other thread is
// in it, and a joined thread is waited for until the system has ended it.
#include "host/module_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

namespace {

std::size_t listed(const char* name) {
  std::size_t count = 0;
  for (const host::ThreadEntry& t : host::threadsBesidesDriver()) count += t.name == name;
  return count;
}

TEST(ModuleThreads, LeavesOutTheDriversThreadsAndWaitsForJoinedOnes) {
  struct Case {
    const char* name;  // at most 15 characters, as the system keeps them
    bool listed;
  };
  const Case cases[] = {
      {"fuzzer:disk$2", false},  // a shader cache writer
      {"llvmpipe-3", false},     // a rasterizer
      {"analysis", true},
      {"fuzzer:other1", true},  // a queue the driver is not known to start
  };
  const std::size_t before = host::threadsBesidesDriver().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> named{false}, stop{false};
    std::thread thread([&] {
      pthread_setname_np(pthread_self(), c.name);
      named = true;
      while (!stop) std::this_thread::yield();
    });
    while (!named) std::this_thread::yield();
    EXPECT_EQ(listed(c.name), c.listed ? 1u : 0u);
    EXPECT_EQ(host::threadsBesidesDriver().size(), before + (c.listed ? 1 : 0));
    stop = true;
    thread.join();
    EXPECT_EQ(host::threadsBesidesDriverOnceDownTo(before).size(), before);
  }
}

TEST(ModuleThreads, NamesEachThreadWithItsId) {
  const std::vector<host::ThreadEntry> threads = {{12, "main"}, {15, "analysis"}};
  EXPECT_EQ(host::threadText(threads), "main (12), analysis (15)");
}

}  // namespace
