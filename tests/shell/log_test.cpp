// Log channel: delivery only on the log thread, the queue of 32, order, the
// 2047-character cut, and no lock held while the host's callback runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_testing.h"

namespace {

// Drives the log channel through SetLogCallback, logMessage and flushLog, and checks what reaches
// the callback. The callbacks append each text and the calling thread to one shared list, which
// the tests read directly or through texts(). The fixture resets the channel before each test, so
// a test must call flushLog on its own thread before logMessage there delivers at once. Messages
// from other threads wait for the next flush. The list has no lock: callbacks run on the flushing
// thread, and the tests join other threads before reading it.
struct Delivery {
  std::string text;
  std::thread::id thread;
};

std::vector<Delivery>& deliveries() {
  static std::vector<Delivery> list;
  return list;
}

// Copies the text into a std::string, so an entry stays valid whatever happens to the buffer after
// the callback returns.
void FF_CALL record(char* text) { deliveries().push_back({text, std::this_thread::get_id()}); }

class LogChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logtesting::resetLogChannel();
    deliveries().clear();
  }
  void TearDown() override { logtesting::resetLogChannel(); }

  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Delivery& d : deliveries()) out.push_back(d.text);
    return out;
  }
};

// Joins before returning, so the caller can check the queue without racing the worker.
void logFromWorker(int first, int count) {
  std::thread worker([=] {
    for (int i = first; i < first + count; ++i) logMessage("worker %d", i);
  });
  worker.join();
}

TEST_F(LogChannelTest, WithoutCallbackOnLogThreadNothingIsSeenOrQueued) {
  // Makes this thread the log thread. Without this flush the message below would be queued, and
  // the count would be 1.
  flushLog();
  logMessage("dropped %d", 1);
  EXPECT_EQ(logtesting::queuedLogCount(), 0);
  SetLogCallback(record);
  flushLog();
  EXPECT_TRUE(deliveries().empty());
}

TEST_F(LogChannelTest, LogThreadDeliversAtOnceWithoutTrailingNewline) {
  SetLogCallback(record);
  flushLog();
  logMessage("shader '%s' (%s) failed: %s", "copy", "fs", "0:1: error");
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].text, "shader 'copy' (fs) failed: 0:1: error");
  EXPECT_EQ(deliveries()[0].thread, std::this_thread::get_id());
}

TEST_F(LogChannelTest, LongMessageIsCutTo2047Characters) {
  SetLogCallback(record);
  flushLog();
  // 953 characters over the limit, so the delivered text has to be an exact prefix.
  const std::string longText(3000, 'x');
  logMessage("%s", longText.c_str());
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].text, longText.substr(0, 2047));
}

TEST_F(LogChannelTest, WorkerMessagesWaitForFlushAndOnly32Survive) {
  SetLogCallback(record);
  flushLog();
  // Overfills the queue: worker 0 to 31 are kept and the newest, 32 to 39, are dropped.
  logFromWorker(0, 40);
  EXPECT_TRUE(deliveries().empty()) << "a worker thread must never call the host";
  EXPECT_EQ(logtesting::queuedLogCount(), 32);
  flushLog();
  std::vector<std::string> expected;
  for (int i = 0; i < 32; ++i) expected.push_back("worker " + std::to_string(i));
  EXPECT_EQ(texts(), expected);
  for (const Delivery& d : deliveries()) EXPECT_EQ(d.thread, std::this_thread::get_id());
  // The dropped 8 are gone for good; the queue has room again.
  deliveries().clear();
  flushLog();
  EXPECT_TRUE(deliveries().empty());
  logFromWorker(100, 1);
  flushLog();
  EXPECT_EQ(texts(), std::vector<std::string>{"worker 100"});
}

TEST_F(LogChannelTest, MessagesBeforeTheFirstFlushAreQueuedEvenOnTheHostThread) {
  SetLogCallback(record);
  // No flush has happened yet, so this thread doesn't count as the log thread, even though it is
  // the one that flushes later.
  logMessage("early %d", 1);
  logMessage("early %d", 2);
  EXPECT_TRUE(deliveries().empty());
  flushLog();
  EXPECT_EQ(texts(), (std::vector<std::string>{"early 1", "early 2"}));
}

TEST_F(LogChannelTest, LogThreadMessageOvertakesQueuedOnes) {
  SetLogCallback(record);
  flushLog();
  logFromWorker(0, 2);
  // Delivered at once while the two worker messages still wait, so order holds within the queue
  // but not between queued and direct messages.
  logMessage("direct");
  flushLog();
  EXPECT_EQ(texts(), (std::vector<std::string>{"direct", "worker 0", "worker 1"}));
}

TEST_F(LogChannelTest, LogThreadFollowsTheThreadThatFlushes) {
  SetLogCallback(record);
  flushLog();
  std::thread::id otherId;
  std::thread other([&otherId] {
    otherId = std::this_thread::get_id();
    flushLog();  // the host moved its GL work to this thread
    logMessage("on new thread");
  });
  other.join();
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(deliveries()[0].thread, otherId);
  // The flush on the other thread took the role away from this one, so the message waits and the
  // count stays 1 until the flush below takes the role back.
  logMessage("old thread now queues");
  EXPECT_EQ(deliveries().size(), 1u);
  flushLog();
  EXPECT_EQ(texts().back(), "old thread now queues");
}

TEST_F(LogChannelTest, RemovedCallbackDiscardsQueuedMessages) {
  SetLogCallback(record);
  flushLog();
  logFromWorker(0, 3);
  // The flush that follows empties the queue with nobody to receive it; registering the callback
  // again shows that the messages are not delivered late.
  SetLogCallback(nullptr);
  flushLog();
  EXPECT_EQ(logtesting::queuedLogCount(), 0);
  SetLogCallback(record);
  flushLog();
  EXPECT_TRUE(deliveries().empty());
}

// A callback that logs again (delivered at once on the log thread) and
// meanwhile lets a worker queue: both need the queue lock to be free.
std::atomic<bool> gWorkerQueued{false};
void FF_CALL reentrant(char* text) {
  deliveries().push_back({text, std::this_thread::get_id()});
  // Only this text logs again. The nested delivery re-enters this function with "nested", fails
  // the comparison and so ends the recursion.
  if (std::string(text) == "queued 0") {
    logMessage("nested");
    std::thread worker([] {
      logMessage("from worker inside callback");
      gWorkerQueued = true;
    });
    // Waiting here is what turns a held queue lock into a deadlock: the worker could not finish
    // logMessage, and the callback could not return.
    worker.join();
  }
}

TEST_F(LogChannelTest, NoLockIsHeldWhileTheCallbackRuns) {
  SetLogCallback(reentrant);
  flushLog();
  std::thread([] { logMessage("queued %d", 0); }).join();
  flushLog();  // deadlocks if the queue lock were held during the callback
  EXPECT_TRUE(gWorkerQueued.load());
  // The worker's message was queued during the flush but isn't part of it; it goes out with the
  // next one.
  EXPECT_EQ(texts(), (std::vector<std::string>{"queued 0", "nested"}));
  flushLog();
  EXPECT_EQ(texts().back(), "from worker inside callback");
}

TEST_F(LogChannelTest, ConcurrentWritersLoseNothingBelowTheLimit) {
  SetLogCallback(record);
  flushLog();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([w] {
      // 4 writers times 8 messages fill the queue of 32 exactly, so none may be dropped.
      for (int i = 0; i < 8; ++i) logMessage("w%d m%d", w, i);
    });
  for (std::thread& t : writers) t.join();
  flushLog();
  ASSERT_EQ(deliveries().size(), 32u);
  // Per writer, its own messages stay in order.
  for (int w = 0; w < 4; ++w) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "w%d ", w);
    int next = 0;
    for (const std::string& t : texts()) {
      if (t.rfind(prefix, 0) != 0) continue;
      char expected[16];
      // next advances with each match, so a lost or swapped message shows as a mismatch, and one
      // missing at the end leaves next below 8.
      std::snprintf(expected, sizeof expected, "w%d m%d", w, next++);
      EXPECT_EQ(t, expected);
    }
    EXPECT_EQ(next, 8);
  }
}

}  // namespace
