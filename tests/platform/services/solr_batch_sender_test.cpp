// The sender's thread posts batches one at a time in the order they were
// passed; each Pass gives back the batch passed before it, posted, and a
// batch passed while the one before is on the wire goes on the wire as soon
// as that one is answered, on the sender's thread.
#include "platform/services/solr_batch_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using I2::Solr::BatchSender;
using I2::Solr::SentBatch;

// Records the body of each batch posted and the thread that posted it; a
// post of the held body waits until released.
class RecordingService : public I2::Solr::Service {
 public:
  struct Posted {
    std::string body;
    std::thread::id thread;
  };

  void Hold(const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = body;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held.clear();
    }
    m_changed.notify_all();
  }
  // Each post takes at least `time` from now on.
  void SlowDown(std::chrono::microseconds time) { m_postTime = time; }
  // Blocks until `count` posts have started.
  void WaitUntilStarted(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_posted.size() >= count; });
  }
  std::vector<Posted> PostedBatches() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
  }

  bool Update(const I2::Solr::Target&, const std::vector<const I2::Solr::DocumentRecord*>&) override {
    return false;
  }
  bool Commit(const I2::Solr::Target&) override { return false; }
  bool Post(const I2::Solr::Target&, const std::string&, std::string&) override { return false; }
  bool UpdateRendered(const I2::Solr::Target&, std::string& body,
                      const std::vector<I2::Solr::RenderedDocument>&,
                      std::vector<I2::Solr::RefusedDocument>&) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_posted.push_back({body, std::this_thread::get_id()});
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_held.empty() || m_held != body; });
    lock.unlock();
    if (m_postTime.count() != 0) std::this_thread::sleep_for(m_postTime);
    return body != "fails";
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Posted> m_posted;
  std::string m_held;
  std::chrono::microseconds m_postTime{0};  // set before the sender starts
};

class BatchSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<SentBatch> Batch(const std::string& body) {
    auto batch = std::make_unique<SentBatch>();
    batch->service = &service;
    batch->body = body;
    return batch;
  }
  static std::string BodyOf(const std::unique_ptr<SentBatch>& batch) {
    return batch == nullptr ? "none" : batch->body;
  }

  RecordingService service;
};

TEST_F(BatchSenderTest, ABatchPassedWhileTheOneBeforeIsOnTheWireGoesOnTheSendersThread) {
  BatchSender sender;
  service.Hold("a");
  EXPECT_EQ("none", BodyOf(sender.Pass(Batch("a"))));
  service.WaitUntilStarted(1);
  std::unique_ptr<SentBatch> backFromPass;
  std::thread::id callerId;
  std::thread caller([&] {
    callerId = std::this_thread::get_id();
    backFromPass = sender.Pass(Batch("fails"));
  });
  // Mostly the caller waits for "a" by now; either way the sender posts
  // the next batch, as nobody else takes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  service.Release();
  caller.join();
  ASSERT_EQ("a", BodyOf(backFromPass));
  EXPECT_TRUE(backFromPass->ok);
  service.WaitUntilStarted(2);
  const std::unique_ptr<SentBatch> last = sender.Wait();
  ASSERT_EQ("fails", BodyOf(last));
  EXPECT_FALSE(last->ok);
  EXPECT_EQ("none", BodyOf(sender.Wait()));  // nothing in flight any more
  const auto posted = service.PostedBatches();
  ASSERT_EQ(2u, posted.size());
  EXPECT_EQ("a", posted[0].body);
  EXPECT_EQ("fails", posted[1].body);
  // The caller waited for "a" only: the sender went on with the next.
  EXPECT_EQ(posted[0].thread, posted[1].thread);
  EXPECT_NE(callerId, posted[1].thread);
}

// Posts that end before the caller wakes for the one before must not pass
// it by: every batch comes back once, in the order passed. Posts about as
// long as a wake-up make the caller wait for most of them.
TEST_F(BatchSenderTest, EveryBatchComesBackOnceInOrder) {
  constexpr int kBatches = 3000;
  service.SlowDown(std::chrono::microseconds(20));
  BatchSender sender;
  EXPECT_EQ("none", BodyOf(sender.Pass(Batch("0"))));
  for (int i = 1; i < kBatches; ++i) {
    const std::unique_ptr<SentBatch> last = sender.Pass(Batch(std::to_string(i)));
    ASSERT_EQ(std::to_string(i - 1), BodyOf(last));
    ASSERT_TRUE(last->ok);
  }
  EXPECT_EQ(std::to_string(kBatches - 1), BodyOf(sender.Wait()));
  const auto posted = service.PostedBatches();
  ASSERT_EQ(static_cast<size_t>(kBatches), posted.size());
  for (int i = 0; i < kBatches; ++i) ASSERT_EQ(std::to_string(i), posted[i].body);
}

TEST_F(BatchSenderTest, ABatchNeverTakenBackIsPostedBeforeTheSenderGoes) {
  auto sender = std::make_unique<BatchSender>();
  service.Hold("a");
  sender->Pass(Batch("a"));
  service.WaitUntilStarted(1);
  std::thread destroyer([&] { sender.reset(); });
  service.Release();
  destroyer.join();
  ASSERT_EQ(1u, service.PostedBatches().size());
  // Not started by the sender: posted on the way out all the same.
  sender = std::make_unique<BatchSender>();
  sender->Pass(Batch("b"));
  sender.reset();
  const auto posted = service.PostedBatches();
  ASSERT_EQ(2u, posted.size());
  EXPECT_EQ("b", posted[1].body);
}

}  // namespace
