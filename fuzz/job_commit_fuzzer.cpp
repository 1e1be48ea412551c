// Feeds arbitrary bytes to the job-commit handling as a job's commit file:
// the file is read, recorded in the job's information, and the job is
// either ended at once or its logs are queued again, stream by stream, and
// played (they do not exist, so each playback fails) on the database pool.
//
// The deferral queues one playback per log the file names, by design; a
// file naming millions of logs would measure the queue, not the reading,
// so inputs that name more than kMaxQueuedLogs logs in all are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "fuzz/support/fuzz_world.h"
#include "fuzz/support/memory_file.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"

namespace {

constexpr int64_t kMaxQueuedLogs = 64;
constexpr unsigned long kAppType = 17;  // Unix file system: deferred playback

// The stream of the commit request, as a backup job sends it.
Indexing::StreamInfo CommitStream() {
  using Indexing::StreamInfo;
  StreamInfo stream;
  stream.SetUInt64(StreamInfo::kJobId, 42);
  stream.SetUInt32(StreamInfo::kJobType, 4);
  stream.SetString(StreamInfo::kDbGroup, "group1");
  stream.GetMessage(StreamInfo::kDatabase).SetString(databrowse::DatabaseInfo::kDbName, "db1");
  stream.SetString(StreamInfo::kClientName, "client1");
  stream.SetUInt32(StreamInfo::kDeploymentNumber, 2);
  stream.SetUInt32(StreamInfo::kAppType, kAppType);
  stream.SetString(StreamInfo::kAppGuid, "guid-1");
  stream.SetString(StreamInfo::kStreamId, "commitstream");
  return stream;
}

// The logs the file names in all, when it reads as a job commit; 0 otherwise.
int64_t NamedLogs(const uint8_t* data, size_t size) {
  Indexing::JobCommit commit;
  if (commit.FromXml(std::string(reinterpret_cast<const char*>(data), size)).IsError()) return 0;
  int64_t total = 0;
  const size_t streams = commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
  for (size_t i = 0; i < streams; ++i) {
    const int64_t logs = commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i)
                             .GetInt64(Indexing::StreamFilesCount::kNumLogFiles);
    if (logs > 0) total += logs > kMaxQueuedLogs ? kMaxQueuedLogs + 1 : logs;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::World world;
  if (NamedLogs(data, size) > kMaxQueuedLogs) return 0;
  static fuzzing::MemoryFile file;
  file.Hold(data, size);
  Indexing::StreamInfo stream = CommitStream();
  {
    std::unique_ptr<I2::IdxLuceneApp> app(I2::CreateIdxLuceneApp(kAppType));
    app->ProcessJobCommit(&stream, file.Path(), 0);
  }
  I2::IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();
  world.web.Clear();
  I2::IdxLuceneDbManager::Instance()->Reset();
  world.data.Clear();
  return 0;
}
