// The folder GUID cache under the threads of the database pool: streams of
// two jobs file folders and look them up, each stream on a thread of its
// own, while a job's end drops one of the jobs again and again. Meant to
// run under the thread and address sanitizers as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "platform/base/ur_error.h"
#include "tests/exchange/repair/folder_guid_records.h"

namespace I2 {
namespace {

constexpr uint64_t kKeptJob = 7001;
constexpr uint64_t kDroppedJob = 7002;
constexpr int kFolders = 3000;

// What one stream saw: lookups that found another lnks than the one filed,
// or failed otherwise than by the job having been dropped meanwhile; and
// whether a drop came while it played.
struct StreamResult {
  int wrong = 0;
  int missesOfKeptJob = 0;
  std::string firstProblem;
  bool droppedMidway = false;
};

// Halfway through, waits for the next drop (`awaitDrop`), so that a drop
// falls within the stream's play however its thread is scheduled.
void PlayStream(uint64_t jobId, const std::string& streamId, IdxExchangeFolderGUIDCache* cache,
                const std::function<bool()>& awaitDrop, StreamResult& result) {
  for (int i = 0; i < kFolders; ++i) {
    if (i == kFolders / 2) result.droppedMidway = awaitDrop();
    // A new mailbox every ten folders, so the history turns over too.
    const std::string mailbox = streamId + "-M" + std::to_string(i / 10);
    const std::string folder = "F" + std::to_string(i);
    AutoCorrectDoc doc = FolderDoc(jobId, streamId, mailbox, folder);
    cache->addToCache(doc);
    std::string lnks;
    const CUrError err = cache->getParentLnks(jobId, streamId, mailbox, folder, lnks);
    if (!err.IsError()) {
      if (lnks != doc.lnks) {
        ++result.wrong;
        if (result.firstProblem.empty()) result.firstProblem = lnks + " for " + doc.lnks;
      }
    } else if (jobId == kKeptJob) {
      ++result.missesOfKeptJob;
      if (result.firstProblem.empty()) result.firstProblem = FXErrorUtil::GetMessage(err);
    }
  }
}

TEST(FolderGUIDCacheThreadsTest, StreamsOfTwoJobsFileAndLookUpWhileOneJobIsDropped) {
  IdxExchangeFolderGUIDCache::Destroy();
  // First use from every thread at once: one instance for all.
  std::vector<IdxExchangeFolderGUIDCache*> seen(4, nullptr);
  std::vector<StreamResult> results(4);
  std::atomic<bool> streamsDone(false);
  std::atomic<int> drops(0);
  // True once a drop has ended since the call; false when none has within
  // a bound that only a hung dropping thread reaches.
  const auto awaitDrop = [&drops] {
    const int before = drops.load();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drops.load() == before) {
      if (std::chrono::steady_clock::now() >= guard) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  std::vector<std::thread> threads;
  const struct {
    uint64_t jobId;
    const char* streamId;
  } streams[] = {{kKeptJob, "s1"}, {kKeptJob, "s2"}, {kDroppedJob, "s1"}, {kDroppedJob, "s2"}};
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = IdxExchangeFolderGUIDCache::Instance();
      PlayStream(streams[t].jobId, streams[t].streamId, seen[t], awaitDrop, results[t]);
    });
  }
  std::thread ender([&] {
    while (!streamsDone.load()) {
      IdxExchangeFolderGUIDCache::Instance()->jobPlaybackDone(kDroppedJob);
      ++drops;
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  streamsDone.store(true);
  ender.join();

  for (size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(seen[0], seen[t]) << t;
    EXPECT_EQ(0, results[t].wrong) << t << ": " << results[t].firstProblem;
    EXPECT_EQ(0, results[t].missesOfKeptJob) << t << ": " << results[t].firstProblem;
    EXPECT_TRUE(results[t].droppedMidway) << t;
  }
  // The kept job's streams still hold their newest folders.
  std::string lnks;
  EXPECT_FALSE(IdxExchangeFolderGUIDCache::Instance()
                   ->getParentLnks(kKeptJob, "s2", "", "F" + std::to_string(kFolders - 1), lnks)
                   .IsError());
  IdxExchangeFolderGUIDCache::Destroy();
}

}  // namespace
}  // namespace I2
