// The commands of an Exchange action log: dispatch by type, the Exchange
// Online correction, the job's valid archive offsets loaded once per job,
// and what becomes of items the validation chain rejects.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/config_keys.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "tests/exchange/submission_fixture.h"
#include "tests/support/case_process.h"
#include "tests/support/recording_repair.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using Solr::RecordingService;
using Utils::ArchiveManagerTable;
using Utils::ConfigObjectTable;
using Utils::ConfigStore;

// Every job's one chunk covers archive file 7 up to offset 1000.
constexpr uint32_t kAfile = 7;
constexpr int64_t kInside = 512;
constexpr int64_t kOutside = 2000;

GetChunkListByJobEl_t Chunk(uint32_t afileId, uint64_t offset, uint64_t size) {
  GetChunkListByJobEl_t chunk;
  chunk.afileId = afileId;
  chunk.physicalOffset = offset;
  chunk.physicalSize = size;
  return chunk;
}

class CommandsTest : public SubmissionTest {
 protected:
  void SetUp() override {
    SubmissionTest::SetUp();
    ArchiveManagerTable::Instance().Reset();
    UseBackupSet(App::EXCHANGE_USER_MAILBOX);
    m_app.setStreamId("stream-1");
  }
  void TearDown() override {
    ArchiveManagerTable::Instance().Reset();
    SubmissionTest::TearDown();
  }

  // A job of a backup set of its own (the identity of a backup set is
  // kept for the process), its chunk covering kAfile up to 1000.
  void UseBackupSet(App::ExchangeMonosweepBackupsetType type) {
    m_backupSet = FreshKey("bs");
    Utils::SubclientIdentity identity;
    identity.subclientId = FreshJobId();  // the configuration keys backup sets by subclient
    identity.clientId = 22;
    identity.backupSetId = identity.subclientId;
    identity.backupSetGuid = m_backupSet;
    identity.exchangeBackupSetType = type;
    identity.appType = 137;
    ConfigObjectTable::Instance().AddSubclient("app-" + m_backupSet, identity);
    m_job = NewJob();
    m_app.SetJobInfoObject(m_job.get());
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", m_backupSet, DbConfig());
  }
  std::unique_ptr<BackupJobInfo> NewJob() {
    const uint64_t jobId = FreshJobId();
    auto job = std::make_unique<BackupJobInfo>("job" + std::to_string(jobId), "g1", m_backupSet,
                                               jobId);
    Indexing::StreamInfo stream;
    stream.SetString(Indexing::StreamInfo::kAppGuid, "app-" + m_backupSet);
    job->SetPropertiesFromStreamInfo(stream);
    ArchiveManagerTable::Instance().SetChunkList(jobId, {Chunk(kAfile, 0, 1000)});
    return job;
  }

  // A command of the type; adds carry `item` when given.
  static Indexing::IdxCommand Command(int32_t type, TestItem* item = nullptr) {
    Indexing::IdxCommand command;
    command.SetInt32(Indexing::IdxCommand::kType, type);
    if (item != nullptr) command.SetMessage(Indexing::IdxCommand::kItem, *item->get());
    return command;
  }
  TestItem ItemAt(const std::string& mailbox, int64_t offset) {
    TestItem item = Message(mailbox, "OBJ-" + std::to_string(++m_items));
    item.fsInteger(Indexing::FSItem::kAfileId, kAfile).fsInteger(Indexing::FSItem::kAfileOffset, offset);
    return item;
  }
  CUrError Play(Indexing::IdxCommand command) {
    return m_app.PlayCommand(m_database, &command, m_skipped);
  }
  size_t Taken() const { return m_solr.Count(RecordingService::kTake); }
  size_t Calls(RecordingRepair::Kind kind) const {
    size_t n = 0;
    for (const auto& call : m_repair.Calls()) n += call.kind == kind ? 1 : 0;
    return n;
  }

  RecordingRepair m_repair;
  databrowse::DatabaseInfo m_database;
  unsigned long long m_skipped = 0;
  std::string m_backupSet;
  int m_items = 0;
};

TEST_F(CommandsTest, EachCommandTypeHasItsHandling) {
  ScopedDebugLevel level(0);
  const struct Case {
    const char* name;
    int32_t type;
    int64_t offset;  // of the add's item; 0: no item
    unsigned long long skipped;
    size_t taken;
    size_t liveUpdates;
    bool unknown;
  } cases[] = {
      {"add of a valid item", 0, kInside, 0, 1, 0, false},
      {"add of an item outside the job's chunks", 0, kOutside, 1, 0, 0, false},
      {"delete", 2, kInside, 0, 0, 0, false},
      {"archive-file information 3", 3, 0, 1, 0, 0, false},
      {"archive-file information 4", 4, 0, 1, 0, 0, false},
      {"live update", 5, 0, 0, 0, 1, false},
      {"type 1", 1, 0, 0, 0, 0, true},
      {"type 6", 6, 0, 0, 0, 0, true},
      {"type -1", -1, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    m_solr.Clear();
    m_log.Clear();
    m_skipped = 0;
    const size_t liveUpdatesBefore = Calls(RecordingRepair::kPlayLiveUpdateItem);
    TestItem item = ItemAt("ABC", c.offset);
    ASSERT_FALSE(Play(Command(c.type, c.offset != 0 ? &item : nullptr)).IsError()) << c.name;
    EXPECT_EQ(c.skipped, m_skipped) << c.name;
    EXPECT_EQ(c.taken, Taken()) << c.name;
    EXPECT_EQ(c.liveUpdates, Calls(RecordingRepair::kPlayLiveUpdateItem) - liveUpdatesBefore)
        << c.name;
    EXPECT_EQ(c.unknown,
              m_log.Contains("Unknown type of item to play [" + std::to_string(c.type) + "]"))
        << c.name;
  }
  // The job's offsets were asked for once, by the first command.
  EXPECT_EQ(1u, ArchiveManagerTable::Instance().ChunkQueries().size());
  const auto calls = m_repair.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("stream-1", calls.back().streamId);
  // Without the switch there is no correction at all.
  EXPECT_EQ(0u, Calls(RecordingRepair::kCorrectItem));
  EXPECT_FALSE(m_app.performAutoCorrectDocsNotify(JobId()).IsError());
  EXPECT_EQ(0u, Calls(RecordingRepair::kCorrectionDone));
}

TEST_F(CommandsTest, AnAddWithoutFileSystemItemSucceedsWithNothingSent) {
  TestItem bare;
  bare.withProps();
  for (TestItem* item : {static_cast<TestItem*>(nullptr), &bare}) {
    ASSERT_FALSE(Play(Command(0, item)).IsError());
  }
  EXPECT_EQ(0u, m_skipped);
  EXPECT_EQ(0u, Taken());
  EXPECT_EQ(0u, m_app.routing().getSolrEngine(false)->UnsubmittedCount());
}

// The correction switch is read once per process: its cases run in a
// process of their own.
TEST_F(CommandsTest, TheCorrectionEndsACommandItSkipsOrFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
        ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS, "1");
        std::ostringstream diff;
        m_repair.Script(RecordingRepair::kCorrectItem, FXERR(8001, "folder with message props"));
        m_repair.Script(RecordingRepair::kCorrectItem, FXERR(1001, "path check failed"));
        TestItem item = ItemAt("ABC", kInside);
        if (Play(Command(0, &item)).IsError()) diff << " 8001 not success";
        if (m_skipped != 0 || Taken() != 0) diff << " 8001 counted or sent";
        if (!m_log.Contains("Document skipped with error: ")) diff << " 8001 not logged";
        if (FXErrorUtil::GetErrNo(Play(Command(2, &item))) != 1001) diff << " 1001 not returned";
        if (!ArchiveManagerTable::Instance().ChunkQueries().empty()) diff << " offsets loaded";
        if (Play(Command(0, &item)).IsError() || Taken() != 1) diff << " corrected item not sent";
        if (Calls(RecordingRepair::kCorrectItem) != 3) diff << " corrections";
        if (m_repair.Calls()[0].jobId != JobId() || m_repair.Calls()[0].streamId != "stream-1") {
          diff << " correction arguments";
        }
        UseBackupSet(App::EXCHANGE_JOURNAL_MAILBOX);
        Prepare(SOLR_STANDALONE, App::EXCHANGE_JOURNAL_MAILBOX);
        if (Play(Command(0, &item)).IsError() || Calls(RecordingRepair::kCorrectItem) != 3) {
          diff << " journal item corrected";
        }
        m_app.performAutoCorrectDocsNotify(JobId());
        if (Calls(RecordingRepair::kCorrectionDone) != 1) diff << " no notice";
        return diff.str();
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandsTest, TheChunkQueryAsksForTheJobOnItsDeployment) {
  m_job->SetPlexaId(9);
  ASSERT_FALSE(m_app.fetchAndPopulateAFOF(JobId()).IsError());
  const auto queries = ArchiveManagerTable::Instance().ChunkQueries();
  ASSERT_EQ(1u, queries.size());
  ASSERT_EQ(1u, queries[0].jobList.size());
  EXPECT_EQ(JobId(), queries[0].jobList[0].jobId);
  EXPECT_EQ(9u, queries[0].jobList[0].deploymentId);
  const int32_t words[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], queries[0].words[i]) << i;
  EXPECT_EQ(0u, queries[0].header);
  EXPECT_TRUE(queries[0].text1.empty() && queries[0].text2.empty());
}

TEST_F(CommandsTest, TwoStreamsOfAJobLoadItsOffsetsOnce) {
  constexpr int kJobs = 20;
  for (int round = 0; round < kJobs; ++round) {
    std::unique_ptr<BackupJobInfo> job = NewJob();
    ExchangeTestApp streams[2];
    std::vector<std::thread> threads;
    CUrError results[2];
    for (int s = 0; s < 2; ++s) {
      streams[s].SetJobInfoObject(job.get());
      threads.emplace_back([&, s] { results[s] = streams[s].fetchAndPopulateAFOF(job->GetJobId()); });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(results[0].IsError() || results[1].IsError());
    EXPECT_TRUE(job->isAFOFMapInitialized());
  }
  EXPECT_EQ(static_cast<size_t>(kJobs), ArchiveManagerTable::Instance().ChunkQueries().size());
}

TEST_F(CommandsTest, AFailedChunkQueryFailsTheCommandAndTheNextOneAsksAgain) {
  ArchiveManagerTable::Instance().FailNextChunkQuery(5);
  TestItem item = ItemAt("ABC", kInside);
  const CUrError err = Play(Command(0, &item));
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("getChunkListByJob failed with error[5]", FXErrorUtil::GetMessage(err));
  EXPECT_TRUE(m_log.Contains("getChunkListByJob failed with error[5]"));
  EXPECT_FALSE(m_job->isAFOFMapInitialized());
  EXPECT_EQ(0u, Taken());

  ASSERT_FALSE(Play(Command(0, &item)).IsError());
  EXPECT_EQ(2u, ArchiveManagerTable::Instance().ChunkQueries().size());
  EXPECT_EQ(1u, Taken());
}

TEST_F(CommandsTest, EveryChunkOfAnArchiveFileGivesAValidOffsetAtItsEnd) {
  ScopedDebugLevel level(5);
  ArchiveManagerTable::Instance().SetChunkList(JobId(), {Chunk(kAfile, 0, 1000), Chunk(kAfile, 5000, 1000)});
  ASSERT_FALSE(m_app.fetchAndPopulateAFOF(JobId()).IsError());
  for (const char* offset : {"1000", "6000"}) {
    EXPECT_TRUE(m_log.Contains("archive file [7] valid offset [" + std::string(offset) + "]"))
        << offset;
  }
  EXPECT_TRUE(m_log.Contains("ArchFileId[7], chunkNumber[0], copyId[0], physicalOffset[5000], "
                             "physicalSize[1000])"));
}

// The offered offset check: its own setting, with no preset.
TEST_F(CommandsTest, TheOfferedOffsetCheckCountsAnAbsentSkipKeyAsOnAndReadsItAgain) {
  const char* key = CONFIGID_INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION;
  ConfigStore::Instance().Clear(key);
  ASSERT_FALSE(m_app.fetchAndPopulateAFOF(JobId()).IsError());
  TestItem outside = ItemAt("ABC", kOutside);
  const unsigned reads = ConfigStore::Instance().ReadCount(key);
  unsigned long validOffset = 7;
  EXPECT_TRUE(m_app.isAFOFsetValid(outside.get(), validOffset));
  EXPECT_TRUE(m_app.isAFOFsetValid(outside.get(), validOffset));
  EXPECT_EQ(reads + 2, ConfigStore::Instance().ReadCount(key));
  EXPECT_EQ(7u, validOffset);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
                ConfigStore::Instance().Set(key, "0");
                TestItem inside = ItemAt("ABC", kInside);
                std::ostringstream diff;
                if (m_app.isAFOFsetValid(outside.get(), validOffset)) diff << " outside valid";
                if (validOffset != 1000) diff << " valid offset " << validOffset;
                if (!m_app.isAFOFsetValid(inside.get(), validOffset)) diff << " inside invalid";
                if (ConfigStore::Instance().ReadCount(key) != reads + 3) diff << " read again";
                return diff.str();
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandsTest, ARejectedMailboxItemRecordsItsFirstOwner) {
  const std::string mailbox = FreshKey("MBX");
  TestItem first;
  first.path("\\A\\{" + mailbox + "}").parentGuid("00000000000000000000000000000001").owner("Ann", "");
  first.fsInteger(Indexing::FSItem::kAfileId, kAfile).fsInteger(Indexing::FSItem::kAfileOffset, kOutside);
  TestItem second = first;
  second.owner("Bob", "bob@x.com");
  ASSERT_FALSE(Play(Command(0, &first)).IsError());
  ASSERT_FALSE(Play(Command(0, &second)).IsError());
  EXPECT_EQ(2u, m_skipped);
  EXPECT_EQ(0u, Taken());
  Triplet owner;
  std::string key = mailbox;
  ASSERT_FALSE(IdxExchangeApp::getTripletInfoFromMap(key, owner).IsError());
  EXPECT_EQ("Ann", owner.displayName);
  EXPECT_EQ("", owner.smtpAddress);
  EXPECT_EQ(mailbox, owner.guid);
}

}  // namespace
}  // namespace I2
