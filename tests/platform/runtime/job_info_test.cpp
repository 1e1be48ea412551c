// Job information: defaults, the flags several threads share, the job-end
// test-and-set, and the backup bookkeeping of logs, commits and offsets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/runtime/job_end_record.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_info_registry.h"
#include "platform/runtime/job_records.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/files/path_utils.h"

namespace I2 {
namespace {

using Utils::makeLogfileName;

TEST(JobInfoTest, NewObjectHasDefaults) {
  IndexingJobInfo info(kJobTypeBrowseSession, "id", "group", "name");
  EXPECT_FALSE(info.ShouldQuitJob());
  EXPECT_FALSE(info.GetError().IsError());
  EXPECT_EQ(0u, info.GetPlexaNumber());
  EXPECT_EQ(2u, info.GetPlexaId());
  EXPECT_EQ(0u, info.GetJobId());
  EXPECT_EQ("group", info.GetDbGroup());
  EXPECT_EQ("name", info.GetDbName());
  EXPECT_EQ(0, info.GetAccessCount());
}

TEST(JobInfoTest, ShouldQuitJobTruthTable) {
  struct Case {
    bool quit;
    int shutdown;  // -1: no flag pointer; 0/1: the flag's value
    bool expected;
  };
  const Case cases[] = {
      {false, -1, false}, {true, -1, true}, {false, 0, false},
      {true, 0, true},    {false, 1, true}, {true, 1, true},
  };
  for (const Case& c : cases) {
    IndexingJobInfo info(kJobTypeBrowseSession, "id", "g", "n");
    std::atomic<bool> flag(c.shutdown == 1);
    if (c.shutdown >= 0) info.SetShutdownFlag(&flag);
    if (c.quit) info.SetQuitFlag();
    EXPECT_EQ(c.expected, info.ShouldQuitJob()) << c.quit << " " << c.shutdown;
    // Resetting the quit flag leaves only the shutdown flag.
    info.ResetQuitFlag();
    EXPECT_EQ(c.shutdown == 1, info.ShouldQuitJob()) << c.quit << " " << c.shutdown;
  }
}

TEST(JobInfoTest, ErrorIsSharedWithCopies) {
  IndexingJobInfo info(kJobTypeBackup, "id", "g", "n");
  CUrError err = FXERR(1001, "failed");
  info.SetError(err);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(info.GetError()));
}

TEST(JobInfoTest, JobIdentifierForms) {
  EXPECT_EQ("", IndexingJobInfo::JobIdentifier(kJobTypeBrowseSession, ""));
  EXPECT_EQ("", IndexingJobInfo::JobIdentifier(kJobTypeBackup, "", 5, 1));
  EXPECT_EQ(IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", 5, 1),
            IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", 5, 1));
  EXPECT_NE(IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", 5, 1),
            IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", 6, 1));
  EXPECT_NE(IndexingJobInfo::JobIdentifier(kJobTypeLiveUpdate, "db:42"),
            IndexingJobInfo::JobIdentifier(kJobTypeReconstruction, "db:42"));
}

TEST(JobInfoTest, JobEndTestAndSetLetsExactlyOneThreadThrough) {
  for (int round = 0; round < 20; ++round) {
    BackupJobInfo info("id", "g", "n", 7);
    std::atomic<int> winners(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        if (!info.CheckAndSetJobEndProcessingInProgress()) ++winners;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(1, winners.load());
    EXPECT_TRUE(info.CheckAndSetJobEndProcessingInProgress());
  }
}

TEST(JobInfoTest, AddedItemCountFromTwoThreads) {
  BackupJobInfo info("id", "g", "n", 7);
  auto add = [&] {
    for (int i = 0; i < 1000; ++i) info.UpdateAddedItemCount(3);
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(6000u, info.GetAddedItemCount());
}

TEST(JobInfoTest, AccessGuardCountsItsScope) {
  IndexingJobInfo info(kJobTypeBackup, "id", "g", "n");
  { AccessJobInfo empty; }
  EXPECT_EQ(0, info.GetAccessCount());
  {
    AccessJobInfo guard;
    guard.SetJobInfo(&info);
    guard.SetJobInfo(&info);  // a second call is ignored
    EXPECT_EQ(1, info.GetAccessCount());
  }
  EXPECT_EQ(0, info.GetAccessCount());
}

TEST(JobInfoTest, TimerAccumulatesScopes) {
  IndexingJobInfo info(kJobTypeBackup, "id", "g", "n");
  { IdxJobTimeController timer(&info); std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
  const double first = info.GetTime();
  EXPECT_GE(first, 0.015);
  { IdxJobTimeController timer(&info); std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
  EXPECT_GT(info.GetTime(), first);
  info.ResetTimer();
  EXPECT_EQ(0.0, info.GetTime());
}

TEST(JobRecordsTest, Defaults) {
  db_params_t params;
  EXPECT_TRUE(params.dbGroup.empty() && params.dbName.empty());
  db_params_t named("g", "n");
  EXPECT_EQ("g", named.dbGroup);
  EXPECT_EQ("n", named.dbName);

  CollectionInfo collection;
  EXPECT_EQ(-1, collection.backupsetId);
  EXPECT_EQ(-1, collection.subclientId);
  EXPECT_EQ(-1, collection.instanceId);
  EXPECT_EQ(0, collection.appType);
  EXPECT_EQ(0, collection.recoveryPointId);
  EXPECT_TRUE(collection.dbGroup.empty() && collection.collectionName.empty());

  FSRetentionRules rules;
  EXPECT_EQ(0u, rules.deletedItemRetentionTime);
  EXPECT_EQ(1u, rules.maxVersionsPerItem);

  AfileInfo afile;
  EXPECT_EQ(0u, afile.afileId);
  EXPECT_EQ(0u, afile.offset);
  EXPECT_TRUE(afile.appGuid.empty());
}

// --- Backup bookkeeping ---------------------------------------------------------

class BackupBookkeepingTest : public ::testing::Test {
 protected:
  void Commit(std::initializer_list<std::pair<const char*, int64_t>> streams) {
    Indexing::JobCommit commit;
    for (const auto& stream : streams) {
      LxMessageBase& entry = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
      entry.SetString(Indexing::StreamFilesCount::kStreamId, stream.first);
      entry.SetString(Indexing::StreamFilesCount::kView, "default");
      entry.SetString(Indexing::StreamFilesCount::kPart, "p");
      entry.SetInt64(Indexing::StreamFilesCount::kNumLogFiles, stream.second);
    }
    info.UpdateJobCommitInfo(commit);
  }
  void Played(const char* stream, uint32_t n, uint32_t status = 0) {
    ASSERT_FALSE(info.UpdateLastPlayedLog(stream, "default", "p", makeLogfileName(n), status)
                     .IsError());
  }
  int32_t Due(const char* stream, uint32_t n) {
    return info.ShouldPlayLogFile(stream, "default", "p", makeLogfileName(n));
  }

  BackupJobInfo info{"id", "g", "n", 42};
};

TEST_F(BackupBookkeepingTest, GetJobIdAnswersTheJob) { EXPECT_EQ(42u, info.GetJobId()); }

TEST_F(BackupBookkeepingTest, ShouldPlayLogFileCountsLogsDue) {
  Commit({{"A", 5}});
  Played("A", 1);
  Played("A", 2);
  struct Case {
    std::string name;
    int32_t expected;
  } cases[] = {
      {makeLogfileName(3), 1},  // the next log
      {makeLogfileName(5), 3},  // logs 3 and 4 are missing
      {makeLogfileName(2), 0},  // already played
      {makeLogfileName(6), 0},  // beyond the commit's total
      {"not-a-log", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, info.ShouldPlayLogFile("A", "default", "p", c.name)) << c.name;
  }
  // Before the commit names it, a stream has no upper bound.
  EXPECT_EQ(4, Due("B", 4));
}

TEST_F(BackupBookkeepingTest, AllLogsPlayedOnlyAfterCommitAndEveryLog) {
  Played("A", 1);
  EXPECT_FALSE(info.IsAllLogsPlayed());  // no commit yet
  Commit({{"A", 3}, {"B", 2}, {"C", 0}});
  EXPECT_TRUE(info.IsJobCommitReceived());
  EXPECT_FALSE(info.IsAllLogsPlayed());
  Played("A", 3);  // out of order: A still misses log 2
  Played("B", 1);
  Played("B", 2);
  EXPECT_FALSE(info.IsAllLogsPlayed());
  EXPECT_EQ(2u, info.getNumSuccessfullStreams());  // B and the empty C
  Played("A", 2);
  EXPECT_TRUE(info.IsAllLogsPlayed());
  EXPECT_EQ(3u, info.getNumSuccessfullStreams());
}

TEST_F(BackupBookkeepingTest, CommitWhenEverythingIsAlreadyPlayed) {
  Played("A", 1);
  Played("A", 2);
  Commit({{"A", 2}});
  EXPECT_TRUE(info.IsAllLogsPlayed());
}

TEST_F(BackupBookkeepingTest, CommittedStreamInfo) {
  Commit({{"A", 5}, {"N", -3}});
  Played("A", 1);
  Played("A", 2);
  Played("A", 3);
  stream_playback_info_t record;
  ASSERT_FALSE(info.getCommittedStreamInfo("A", "default", "p", record).IsError());
  EXPECT_EQ(3u, record.lastPlayed);
  EXPECT_EQ(5u, record.total);

  stream_playback_info_t negative;
  ASSERT_FALSE(info.getCommittedStreamInfo("N", "default", "p", negative).IsError());
  EXPECT_EQ(0u, negative.total);

  stream_playback_info_t unknown;
  CUrError err = info.getCommittedStreamInfo("X", "default", "p", unknown);
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(stream_playback_info_t::kUnknownTotal, unknown.total);
}

TEST_F(BackupBookkeepingTest, FailedLogMarksTheStream) {
  Commit({{"A", 2}, {"B", 1}});
  Played("A", 1, 1);
  EXPECT_TRUE(info.IsStreamErrorFound("A", "default", "p"));
  EXPECT_FALSE(info.IsStreamErrorFound("B", "default", "p"));
  EXPECT_FALSE(info.IsPlayBackDoneWithErrors());  // B is still due
  Played("B", 1);
  EXPECT_TRUE(info.IsPlayBackDoneWithErrors());
  EXPECT_FALSE(info.IsAllLogsPlayed());
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(info.UpdateLastPlayedLog("A", "default", "p", "x", 0)));
}

TEST_F(BackupBookkeepingTest, PropertiesFromStreamInfo) {
  Indexing::StreamInfo stream;
  stream.SetString(Indexing::StreamInfo::kAppGuid, "APP");
  stream.SetUInt32(Indexing::StreamInfo::kBackupType, 0x8);
  stream.SetUInt32(Indexing::StreamInfo::kStartTime, 100);
  stream.SetUInt32(Indexing::StreamInfo::kEndTime, 200);
  stream.SetUInt32(Indexing::StreamInfo::kDeploymentNumber, 3);
  EXPECT_FALSE(info.GetIsInitialized());
  info.SetPropertiesFromStreamInfo(stream);
  EXPECT_TRUE(info.GetIsInitialized());
  EXPECT_EQ("APP", info.GetAppGUID());
  EXPECT_EQ(0x8u, info.GetBkpType());
  EXPECT_EQ(100u, info.GetStartTime());
  EXPECT_EQ(200u, info.GetEndTime());
  EXPECT_EQ(3u, info.GetPlexaNumber());

  // A later stream that names none of them (the request of a log that the
  // job commit queued again) leaves the job's type and times as they were.
  Indexing::StreamInfo requeued;
  requeued.SetString(Indexing::StreamInfo::kAppGuid, "APP");
  info.SetPropertiesFromStreamInfo(requeued);
  EXPECT_EQ(0x8u, info.GetBkpType());
  EXPECT_EQ(100u, info.GetStartTime());
  EXPECT_EQ(200u, info.GetEndTime());
}

TEST_F(BackupBookkeepingTest, ValidArchiveFileOffsets) {
  info.AddValidOffsetForAfile(7, 100);
  info.AddValidOffsetForAfile(7, 300);
  uint64_t valid = 1;
  EXPECT_TRUE(info.isAFOFsetValid(7, 250, valid));
  EXPECT_EQ(300u, valid);
  EXPECT_FALSE(info.isAFOFsetValid(7, 300, valid));
  EXPECT_FALSE(info.isAFOFsetValid(8, 0, valid));
  EXPECT_EQ(0u, valid);
}

// Once loaded, the offsets are the job's for good: the streams check them
// without a lock, so nothing added later may change what they read.
TEST_F(BackupBookkeepingTest, LoadedArchiveFileOffsetsStayAsLoaded) {
  info.AddValidOffsetForAfile(7, 100);
  info.AddValidOffsetForAfile(7, 300);
  info.AddValidOffsetForAfile(9, 50);
  info.setAFOFMapInitialize(true);
  info.AddValidOffsetForAfile(7, 900);
  info.AddValidOffsetForAfile(8, 900);
  struct Case {
    uint32_t afile;
    uint64_t offset;
    bool valid;
    uint64_t validOffset;
  };
  for (const Case& c : {Case{7, 250, true, 300}, Case{7, 300, false, 300},
                        Case{7, 500, false, 300}, Case{9, 49, true, 50},
                        Case{8, 0, false, 0}, Case{6, 0, false, 0}}) {
    uint64_t valid = 1;
    EXPECT_EQ(c.valid, info.isAFOFsetValid(c.afile, c.offset, valid)) << c.afile << " " << c.offset;
    EXPECT_EQ(c.validOffset, valid) << c.afile << " " << c.offset;
  }
}

TEST(SolrPlaybackJobInfoTest, StatsCheckLockIsATryLock) {
  SolrPlaybackJobInfo info("id", "g", "n", 1);
  EXPECT_EQ(10u, info.GetJobType());
  EXPECT_TRUE(info.AcquireCloudLaptopStatsCheckLock());
  EXPECT_FALSE(info.AcquireCloudLaptopStatsCheckLock());
  info.ReleaseCloudLaptopStatsCheckLock();
  EXPECT_TRUE(info.AcquireCloudLaptopStatsCheckLock());
  EXPECT_FALSE(info.IsOpitmizedSfPlayback());
  info.EnableOptimizedSfPlayback();
  EXPECT_TRUE(info.IsOpitmizedSfPlayback());
}

// --- Registry idle periods ------------------------------------------------------------

std::atomic<time_t> g_now{1000};
time_t FakeNow() { return g_now.load(); }

class JobInfoRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    m_registry.SetClock(&FakeNow);
    m_registry.SetPeriods(10, 100);
  }
  IndexingJobInfo* Get(const std::string& identifier, bool& created) {
    return m_registry.Get(kJobTypeLiveUpdate, identifier, "g", "n", created, 0, 0);
  }

  std::atomic<bool> m_shutdown{false};
  JobInfoRegistry m_registry{&m_shutdown};
};

TEST_F(JobInfoRegistryTest, EveryLookUpRestartsTheIdlePeriod) {
  bool created = false;
  IndexingJobInfo* info = Get("7:n:1", created);
  ASSERT_TRUE(created);
  EXPECT_EQ(1000, info->GetLastAccessTime());

  g_now = 1090;
  EXPECT_EQ(info, Get("7:n:1", created));
  EXPECT_FALSE(created);
  EXPECT_EQ(1090, info->GetLastAccessTime());

  g_now = 1180;  // 180 s after it was made, 90 s after the last look-up
  EXPECT_EQ(info, Get("7:n:1", created));
  EXPECT_FALSE(created);
  g_now = 1270;
  EXPECT_EQ(info, m_registry.Find("7:n:1"));
  EXPECT_EQ(1270, info->GetLastAccessTime());

  g_now = 1370;  // idle for the whole period: retired
  EXPECT_NE(nullptr, Get("7:n:2", created));
  EXPECT_EQ(nullptr, m_registry.Find("7:n:1"));
  EXPECT_EQ(1u, m_registry.RetiredSize());
}

TEST_F(JobInfoRegistryTest, AccessCountChangesUseTheRegistrysClock) {
  bool created = false;
  IndexingJobInfo* info = Get("7:n:1", created);
  g_now = 1050;
  {
    AccessJobInfo guard(info);
    EXPECT_EQ(1050, info->GetLastAccessTime());
    g_now = 5000;  // long past the idle period, but in use
    EXPECT_NE(nullptr, Get("7:n:2", created));
    EXPECT_EQ(info, m_registry.Find("7:n:1"));
    g_now = 6000;
  }
  EXPECT_EQ(6000, info->GetLastAccessTime());
  g_now = 6099;
  Get("7:n:2", created);
  EXPECT_EQ(info, m_registry.Find("7:n:1"));
}

// The release of a held object takes out that object alone: one made since
// under the same identifier stays.
TEST_F(JobInfoRegistryTest, AReleaseOfAHeldObjectLeavesANewerOneAlone) {
  bool created = false;
  IndexingJobInfo* old = Get("7:n:1", created);
  ASSERT_TRUE(m_registry.Release("7:n:1"));
  IndexingJobInfo* fresh = Get("7:n:1", created);
  ASSERT_TRUE(created);
  ASSERT_NE(old, fresh);

  EXPECT_FALSE(m_registry.Release("7:n:1", old));
  EXPECT_EQ(fresh, m_registry.Find("7:n:1"));
  EXPECT_FALSE(m_registry.Release("7:n:2", fresh));
  EXPECT_TRUE(m_registry.Release("7:n:1", fresh));
  EXPECT_EQ(nullptr, m_registry.Find("7:n:1"));
  EXPECT_FALSE(m_registry.Release("7:n:1", fresh));
}

// Each way of looking an object up is a use of it: an object looked up just
// before its idle period ends stays, with the failure recorded in it. A
// look-up that did not count would let it go, and the next look-up would
// make a fresh object without the failure.
TEST_F(JobInfoRegistryTest, EachWayOfLookingUpRestartsTheIdlePeriod) {
  const struct {
    const char* name;
    std::function<IndexingJobInfo*(JobInfoRegistry&, const std::string&)> lookUp;
  } ways[] = {
      {"Get",
       [](JobInfoRegistry& r, const std::string& id) {
         bool created = false;
         return r.Get(kJobTypeLiveUpdate, id, "g", "n", created, 0, 0);
       }},
      {"Find", [](JobInfoRegistry& r, const std::string& id) { return r.Find(id); }},
      {"GetForItem",
       [](JobInfoRegistry& r, const std::string& id) {
         bool created = false;
         bool ended = false;
         return r.GetForItem(kJobTypeLiveUpdate, id, "g", "n", created, 0, 0, ItemAttempt(),
                             ended);
       }},
      {"FindForItem",
       [](JobInfoRegistry& r, const std::string& id) {
         bool ended = false;
         return r.FindForItem(id, ItemAttempt(), ended);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    g_now = 1000;
    const std::string id = std::string("7:n:") + way.name;
    bool created = false;
    IndexingJobInfo* info = Get(id, created);
    ASSERT_TRUE(created);
    info->SetError(FXERR(5, "the job failed"));

    g_now = 1099;  // a second before its idle period ends
    EXPECT_EQ(info, way.lookUp(m_registry, id));
    g_now = 1150;  // 150 s after it was made, 51 s after the look-up
    Get("7:n:other", created);  // lets go of what is idle
    ASSERT_EQ(info, m_registry.Find(id)) << "let go 51 s after a look-up";
    EXPECT_EQ(5, FXErrorUtil::GetErrNo(info->GetError()));
  }
}

// --- The rule of a backup job's work items ---------------------------------------------

// An item queued for no attempt asks at the worker's door (FindForItem) and
// at each later look-up (GetForItem) whether its attempt ended, and the rule
// (AttemptEnded) answers the same at every moment: from the claim of the
// end of the attempt going on, not only from its close.
class AttemptRuleTest : public JobInfoRegistryTest {
 protected:
  BackupJobInfo* GetBackup() {
    bool created = false;
    return dynamic_cast<BackupJobInfo*>(
        m_registry.Get(kJobTypeBackup, m_id, "g", "db", created, m_jobId, 0));
  }
  static ItemAttempt ByTime(std::chrono::steady_clock::time_point madeAt) {
    ItemAttempt item;
    item.byTime = true;
    item.madeAt = madeAt;
    return item;
  }
  // The item as it goes on after the door: joined to the information it
  // was handed.
  static ItemAttempt Joined(ItemAttempt item, const IndexingJobInfo* info) {
    const auto* backup = dynamic_cast<const BackupJobInfo*>(info);
    if (backup != nullptr) item.joined = backup->EndRecord().get();
    return item;
  }
  struct Answer {
    bool ended = false;
    IndexingJobInfo* info = nullptr;
  };
  Answer AtTheDoor(const ItemAttempt& item) {
    Answer a;
    a.info = m_registry.FindForItem(m_id, item, a.ended);
    return a;
  }
  Answer AtALookUp(const ItemAttempt& item) {
    Answer a;
    bool created = false;
    a.info =
        m_registry.GetForItem(kJobTypeBackup, m_id, "g", "db", created, m_jobId, 0, item, a.ended);
    return a;
  }
  // What the rule says of `item` now, and whether an answer given just now
  // agrees with it: turned away, or handed the information kept now, of an
  // attempt whose end is not claimed.
  void ExpectOneAnswer(const Answer& given, const ItemAttempt& item) {
    EXPECT_EQ(given.ended, m_registry.AttemptEnded(m_id, item))
        << "the door and the rule disagree";
    if (given.ended) {
      EXPECT_EQ(given.info, nullptr);
      return;
    }
    EXPECT_EQ(given.info, m_registry.Find(m_id)) << "handed information not kept now";
    EXPECT_FALSE(m_registry.AttemptEnded(m_id, Joined(item, given.info)))
        << "joined to what it was handed, the item is of an ended attempt";
  }
  // A job of its own.
  void NextJob() {
    ++m_jobId;
    m_id = IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", m_jobId, 4);
  }

  uint64_t m_jobId = 42;
  std::string m_id = IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db", m_jobId, 4);
};

TEST_F(AttemptRuleTest, TheDoorAndTheRuleGiveOneAnswerAtEveryMoment) {
  const auto madeBefore = std::chrono::steady_clock::now();
  BackupJobInfo* attempt = GetBackup();
  ASSERT_NE(attempt, nullptr);
  const ItemAttempt item = ByTime(madeBefore);
  auto expectAt = [&](const char* moment, bool ended) {
    SCOPED_TRACE(moment);
    const Answer door = AtTheDoor(item);
    EXPECT_EQ(door.ended, ended);
    ExpectOneAnswer(door, item);
    const Answer lookUp = AtALookUp(item);
    EXPECT_EQ(lookUp.ended, ended);
    ExpectOneAnswer(lookUp, item);
  };

  expectAt("the attempt going on", false);
  ASSERT_TRUE(attempt->EndRecord()->Claim());
  expectAt("its end claimed, the attempt not closed", true);
  EXPECT_TRUE(m_registry.AttemptEnded(m_id, Joined(item, attempt)));
  ASSERT_TRUE(m_registry.EndAttempt(m_id, attempt));
  expectAt("the attempt closed", true);
  BackupJobInfo* replay = GetBackup();
  ASSERT_NE(replay, attempt);
  expectAt("a replay's information made", true);

  SCOPED_TRACE("an item of the replay");
  const ItemAttempt replayItem = ByTime(std::chrono::steady_clock::now());
  const Answer door = AtTheDoor(replayItem);
  EXPECT_FALSE(door.ended);
  EXPECT_EQ(door.info, replay);
  ExpectOneAnswer(door, replayItem);
}

// The rule is decided with the look-up, under one taking of the registry's
// lock: an end that comes while the door (or a later look-up) asks comes
// wholly before its answer or wholly after, whatever the item knows of its
// attempt: queued for it (its record in hand), joined to it at the door
// (its record in hand, made before it), or joined to none. The end is made
// to come before each taking of the lock by the asking call in turn (a
// fixed order, no threads); taken twice, or the item's record asked before
// the lock, an end between the two would hand the item the claimed
// attempt's information, or a replay's.
TEST_F(AttemptRuleTest, AnEndComesWhollyBeforeOrAfterTheAnswerOfTheDoor) {
  struct Watch {
    int takings = 0;
    int endAt = 0;
    bool busy = false;
    std::function<void()> end;
    static void Call(void* context) {
      auto* w = static_cast<Watch*>(context);
      if (w->busy) return;  // the end's own takings
      if (++w->takings != w->endAt) return;
      w->busy = true;
      w->end();
      w->busy = false;
    }
  };
  enum Kind { kQueuedForTheAttempt, kJoinedAtTheDoor, kJoinedNone };
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"an item queued for the attempt", kQueuedForTheAttempt},
               {"an item that joined the attempt at the door", kJoinedAtTheDoor},
               {"an item that joined none", kJoinedNone}};
  const struct {
    const char* name;
    bool closedAndReplayed;
  } ends[] = {{"the end claimed", false},
              {"the end claimed, the attempt closed, a replay's information made", true}};
  for (const auto& k : kinds) {
    for (const bool door : {true, false}) {
      for (const auto& e : ends) {
        bool endedDuringACall = false;
        for (int endAt = 1;; ++endAt) {
          SCOPED_TRACE(std::string(k.name) + (door ? "; at the door; " : "; at a later look-up; ") +
                       e.name + "; before taking " + std::to_string(endAt));
          NextJob();
          const auto madeAt = std::chrono::steady_clock::now();
          BackupJobInfo* attempt = GetBackup();
          ItemAttempt item = ByTime(madeAt);
          if (k.kind != kJoinedNone) item = Joined(item, attempt);
          if (k.kind == kQueuedForTheAttempt) item.byTime = false;
          Watch watch;
          watch.endAt = endAt;
          watch.end = [&] {
            ASSERT_TRUE(attempt->EndRecord()->Claim());
            if (!e.closedAndReplayed) return;
            ASSERT_TRUE(m_registry.EndAttempt(m_id, attempt));
            ASSERT_NE(GetBackup(), nullptr);
          };
          m_registry.SetLockWatch(&Watch::Call, &watch);
          const Answer given = door ? AtTheDoor(item) : AtALookUp(item);
          m_registry.SetLockWatch(nullptr, nullptr);
          if (watch.takings < endAt) break;  // the call is over before this taking
          endedDuringACall = true;
          ExpectOneAnswer(given, item);
          if (!given.ended) {
            EXPECT_EQ(given.info, attempt) << "an item of the ended attempt handed a replay's";
          }
        }
        EXPECT_TRUE(endedDuringACall);
      }
    }
  }
}

// --- Browse job information ---------------------------------------------------------

TEST(SolrBrowseJobInfoTest, FolderSizeMapIsTheObjectsOwnAndAccumulates) {
  SolrBrowseJobInfo info("session", "g", "n");
  EXPECT_EQ(3u, info.GetJobType());
  EXPECT_TRUE(info.GetVersionFilters().empty());
  SolrBrowseFolderSizeMap* map = info.GetFolderSizeMap();
  ASSERT_EQ(map, info.GetFolderSizeMap());

  DM2ContentIndexing::KWSearchResp response;
  LxMessageBase& facets = response.GetMessage(DM2ContentIndexing::KWSearchResp::kFacetResults);
  LxMessageBase& other = facets.AddToList(databrowse::FacetResults::kStats);
  other.SetString(databrowse::StatsInfo::kStatsField, "Other");
  LxMessageBase& stats = facets.AddToList(databrowse::FacetResults::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, "SIZEINKB");
  LxMessageBase& group = stats.AddToList(databrowse::StatsInfo::kGroups);
  for (auto entry : {std::make_pair("a", 10.7), std::make_pair("b", 5.0)}) {
    LxMessageBase& item = group.AddToList(databrowse::StatsGroup::kGroupItems);
    item.SetString(databrowse::GroupItem::kName, entry.first);
    item.GetMessage(databrowse::GroupItem::kStatsValue).SetDouble(databrowse::StatsValue::kSum,
                                                                  entry.second);
  }
  ASSERT_FALSE(map->Populate("/dir/", response, '/').IsError());
  EXPECT_TRUE(map->IsPopulated("/dir"));
  EXPECT_EQ(10u, map->GetSize("/dir/a", '/'));
  EXPECT_TRUE(map->Exists("/dir/b/", '/'));
  EXPECT_FALSE(map->Exists("/dir/c", '/'));
  EXPECT_EQ(15u, map->GetTotalSize());

  ASSERT_FALSE(map->Populate("/", response, '/').IsError());
  EXPECT_EQ(10u, map->GetSize("/a", '/'));
  EXPECT_EQ(30u, info.GetFolderSizeMap()->GetTotalSize());
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(map->Populate("", response, '/')));
}

// The requests of one session use its information from several threads at
// once: every thread fills and reads folder sizes and the filters.
TEST(SolrBrowseJobInfoTest, SharedByConcurrentRequestsOfOneSession) {
  SolrBrowseJobInfo info("session", "g", "n");
  DM2ContentIndexing::KWSearchResp response;
  LxMessageBase& stats = response.GetMessage(DM2ContentIndexing::KWSearchResp::kFacetResults)
                             .AddToList(databrowse::FacetResults::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, "SIZEINKB");
  LxMessageBase& group = stats.AddToList(databrowse::StatsInfo::kGroups);
  for (int i = 0; i < 20; ++i) {
    LxMessageBase& item = group.AddToList(databrowse::StatsGroup::kGroupItems);
    item.SetString(databrowse::GroupItem::kName, "f" + std::to_string(i));
    item.GetMessage(databrowse::GroupItem::kStatsValue).SetDouble(databrowse::StatsValue::kSum, 1);
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SolrBrowseFolderSizeMap* map = info.GetFolderSizeMap();
      for (int r = 0; r < kRounds; ++r) {
        const std::string path = "/t" + std::to_string(t) + "/r" + std::to_string(r);
        if (map->Populate(path, response, '/').IsError()) ++wrong;
        if (!map->IsPopulated(path) || map->GetSize(path + "/f7", '/') != 1 ||
            !map->Exists(path + "/f19", '/') || map->GetTotalSize() < 20) {
          ++wrong;
        }
        AfileInfo afile;
        afile.afileId = static_cast<uint32_t>(t * kRounds + r);
        {
          std::unique_lock<std::mutex> lock = info.LockFilters();
          info.GetVersionFilters().push_back(afile);
          info.GetGeneralVersionFilters().jobIds.push_back(afile.afileId);
        }
        if (info.CopyVersionFilters().empty()) ++wrong;
        if (info.CopyGeneralVersionFilters().jobIds.empty()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(uint64_t{kThreads} * kRounds * 20, info.GetFolderSizeMap()->GetTotalSize());
  EXPECT_EQ(size_t{kThreads} * kRounds, info.CopyVersionFilters().size());
  EXPECT_EQ(size_t{kThreads} * kRounds, info.CopyGeneralVersionFilters().jobIds.size());

  info.SetVersionFilters({});
  EXPECT_TRUE(info.CopyVersionFilters().empty());
}


// Each log of a job hands over the ids of its first refusals; the job keeps
// the first of them all, not that many again for every log it plays.
TEST_F(BackupBookkeepingTest, RefusedIdsAreBoundedForTheWholeJob) {
  constexpr size_t kLogs = 50;
  std::vector<std::string> first;
  for (size_t log = 0; log < kLogs; ++log) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < BackupJobInfo::kNamedRefusals; ++i) {
      ids.push_back("L" + std::to_string(log) + "-" + std::to_string(i));
      if (first.size() < BackupJobInfo::kNamedRefusals) first.push_back(ids.back());
    }
    info.AddRefusedItems(ids.size() + 5, ids);  // more refused than named
  }
  EXPECT_EQ(info.GetRefusedItemCount(), kLogs * (BackupJobInfo::kNamedRefusals + 5));
  EXPECT_EQ(info.GetNamedRefusedIds(), first);
  const std::string described = info.DescribeRefusedItems();
  EXPECT_EQ(described.find("[L1-"), std::string::npos) << described;
  EXPECT_NE(described.find("and [740] more"), std::string::npos) << described;
}

}  // namespace
}  // namespace I2
