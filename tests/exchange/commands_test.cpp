// The commands of an Exchange action log: dispatch by type, the Exchange
// Online correction, the job's valid archive offsets loaded once per job,
// and what becomes of items the validation chain rejects.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/job_lock.h"
#include "exchange/item_fields.h"
#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "platform/base/config_keys.h"
#include "platform/base/kw_locks.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"
#include "tests/exchange/submission_fixture.h"
#include "tests/support/case_process.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using Solr::RecordingService;
using Utils::ArchiveManagerTable;
using Utils::ConfigObjectTable;
using Utils::ConfigStore;

// Every job's one chunk covers archive file 7 up to offset 1000.
constexpr uint32_t kAfile = 7;
// With the chunk ending at 1000, an item at 512 passes the offset check and one at 2000 is
// rejected, so tests pick the outcome by the offset alone.
constexpr int64_t kInside = 512;
constexpr int64_t kOutside = 2000;

// A chunk contributes its end, offset plus size, as a valid offset: Chunk(7, 5000, 1000) gives
// 6000. Chunk number and copy id are left unset; the log line checked further down shows both as
// 0.
GetChunkListByJobEl_t Chunk(uint32_t afileId, uint64_t offset, uint64_t size) {
  GetChunkListByJobEl_t chunk;
  chunk.afileId = afileId;
  chunk.physicalOffset = offset;
  chunk.physicalSize = size;
  return chunk;
}

// Fixture that plays single commands on m_app and reads the outcome from three places: the
// returned error, the m_skipped counter, and the requests recorded by m_solr and m_web. One backup
// set and one job are made per test. Tests that need a second job or another mailbox type call
// NewJob or UseBackupSet again.
class CommandsTest : public SubmissionTest {
 protected:
  // The archive table is emptied before UseBackupSet, because NewJob stores the job's chunk list
  // in it; a reset afterwards would come between the job and its offsets.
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
    // The application GUID ties the two halves together: the identity is registered under it here,
    // and NewJob writes the same GUID into the job's stream info. The identity is registered
    // first, so that it is known when the job takes its properties.
    ConfigObjectTable::Instance().AddSubclient("app-" + m_backupSet, identity);
    m_job = NewJob();
    // The app gets a raw pointer while m_job stays the owner. Assigning m_job above lets go of the
    // previous job, so the app has to be given the new one before it plays anything else.
    m_app.SetJobInfoObject(m_job.get());
    // Starts each backup set with a default configuration under the key pair the job was built
    // with, "g1" and the backup set GUID. A test changes the deployment by setting another one
    // under the same pair.
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", m_backupSet, DbConfig());
  }
  std::unique_ptr<BackupJobInfo> NewJob() {
    const uint64_t jobId = FreshJobId();
    auto job = std::make_unique<BackupJobInfo>("job" + std::to_string(jobId), "g1", m_backupSet,
                                               jobId);
    Indexing::StreamInfo stream;
    stream.SetString(Indexing::StreamInfo::kAppGuid, "app-" + m_backupSet);
    job->SetPropertiesFromStreamInfo(stream);
    // The list is stored under the job id, so jobs a test makes for extra streams have offsets of
    // their own too. A test wanting other chunks replaces the list before the first command loads
    // it.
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
    // The running number gives every item of a test its own object GUID, OBJ-1, OBJ-2 and so on,
    // so that two items are not taken for the same object.
    TestItem item = Message(mailbox, "OBJ-" + std::to_string(++m_items));
    item.fsInteger(Indexing::FSItem::kAfileId, kAfile).fsInteger(Indexing::FSItem::kAfileOffset, offset);
    return item;
  }
  // The command is taken by value, so PlayCommand works on this function's own object. m_skipped
  // is not reset here: it adds up over the calls of a test, and a table test has to clear it for
  // each case.
  CUrError Play(Indexing::IdxCommand command) {
    return m_app.PlayCommand(m_database, &command, m_skipped);
  }
  size_t Taken() const { return m_solr.Count(RecordingService::kTake); }
  // Sends the live-update batch; the requests it took.
  std::vector<WebServer::RecordingService::Call> LiveUpdateRequests() {
    // Clearing first leaves only the requests caused by this flush in the recording, so the count
    // doesn't include a batch sent earlier in the test.
    m_web.Clear();
    EXPECT_FALSE(m_app.liveUpdateBatch().flushDocuments().IsError());
    return m_web.Calls("InsertNewItems");
  }
  // A folder item of mailbox ABC, and a message filed below it whose lnks
  // has lost a component.
  static TestItem Folder(const std::string& objectGuid) {
    TestItem folder;
    folder.path("\\A\\{ABC}\\" + objectGuid).objectGuid(objectGuid).parentGuid("ROOTF");
    folder.objectFlags(0x4000).fsInteger(Indexing::FSItem::kAfileId, kAfile);
    folder.fsInteger(Indexing::FSItem::kAfileOffset, kInside);
    return folder;
  }
  TestItem MessageBelow(const std::string& parentGuid) {
    TestItem item = ItemAt("ABC", kInside);
    // Unescaped, the path is \A\{ABC}\\m1: the component between the last two backslashes is empty
    // where the folder should stand. The parent GUID still names that folder, which is what the
    // correction can look up.
    item.path("\\A\\{ABC}\\\\m1").parentGuid(parentGuid).messageClass("IPM.Note");
    return item;
  }

  WebServer::RecordingService m_web;
  databrowse::DatabaseInfo m_database;
  unsigned long long m_skipped = 0;
  std::string m_backupSet;
  int m_items = 0;
};

// All cases run on one job and one app, so the offsets loaded by the first add also serve the
// later cases, and the last check can demand a single chunk query. Level 0 shows that an unknown
// type is logged even at that debug level.
TEST_F(CommandsTest, EachCommandTypeHasItsHandling) {
  ScopedDebugLevel level(0);
  const struct Case {
    const char* name;
    int32_t type;
    int64_t offset;  // of the add's item; 0: no item
    // Being skipped and being unknown are separate outcomes: types 3 and 4 raise the counter
    // without a log line about the type, while unknown types are logged and leave the counter
    // alone.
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
    // The recordings, the log and the counter all accumulate, so each case starts by emptying
    // them; otherwise the take of the first case would be counted again in the second.
    m_solr.Clear();
    m_log.Clear();
    m_skipped = 0;
    TestItem item = ItemAt("ABC", c.offset);
    // Every case must answer success, including the rejected item and the unknown types. An error
    // here would mean that one odd entry ends the playing of the log.
    ASSERT_FALSE(Play(Command(c.type, c.offset != 0 ? &item : nullptr)).IsError()) << c.name;
    EXPECT_EQ(c.skipped, m_skipped) << c.name;
    EXPECT_EQ(c.taken, Taken()) << c.name;
    // A live update only joins a batch when it is played, so it becomes visible after this
    // explicit flush. The items are summed over the requests, because a request can carry several.
    const auto requests = LiveUpdateRequests();
    size_t liveUpdates = 0;
    for (const auto& r : requests) {
      liveUpdates += r.request->ListSize(App::KWCentralIndexItemReq::kItems);
    }
    EXPECT_EQ(c.liveUpdates, liveUpdates) << c.name;
    if (!requests.empty()) {
      // The batch is told the stream as the item's mailbox.
      const LxMessageBase* subclient =
          requests[0].request->FindMessage(App::KWCentralIndexItemReq::kApp);
      ASSERT_NE(nullptr, subclient);
      EXPECT_EQ("stream-1", subclient->GetString(KwEntities::GenericEntity::kGuid));
    }
    EXPECT_EQ(c.unknown,
              m_log.Contains("Unknown type of item to play [" + std::to_string(c.type) + "]"))
        << c.name;
  }
  // The job's offsets were asked for once, by the first command.
  EXPECT_EQ(1u, ArchiveManagerTable::Instance().ChunkQueries().size());
}

// A live-update command of a folder of mailbox 0A1B (the stream): its key
// is routed by the deployment kind of the job's database, and a recovery
// point of the database takes only the mailboxes it lists.
TEST_F(CommandsTest, ALiveUpdateFollowsTheJobsDatabase) {
  // Each row gives the configuration and the key expected on the wire. With stream 0A1B, a
  // standalone database gets the bare key abc, while SolrCloud and multi-node get 0a1b!abc, the
  // mailbox in lower case as routing prefix. In the last row the recovery point lists only X, so
  // nothing is sent at all.
  const struct {
    const char* name;
    bool cloudMode;
    bool multiNode;
    int32_t recoveryPoint;
    const char* entity;  // of the recovery point
    const char* sent;    // nullptr: skipped
  } cases[] = {
      {"standalone", false, false, 0, "X", "abc"},
      {"SolrCloud", true, false, 0, "X", "0a1b!abc"},
      {"multi-node", false, true, 0, "X", "0a1b!abc"},
      {"recovery point listing the mailbox", false, false, 7, "0A1B", "abc"},
      {"recovery point without the mailbox", true, false, 7, "X", nullptr},
  };
  m_app.setStreamId("0A1B");
  for (const auto& c : cases) {
    DbConfig config;
    config.cloudMode = c.cloudMode;
    config.multiNode = c.multiNode;
    config.recoveryPointId = c.recoveryPoint;
    KwEntities::GenericEntity entity;
    entity.SetString(KwEntities::GenericEntity::kGuid, c.entity);
    config.entities.push_back(entity);
    // The configuration is replaced under the same keys while job and app stay the same, so each
    // case also shows that a live update follows the current configuration and not the one in
    // force when the job was made.
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", m_backupSet, config);
    Indexing::IdxCommand command = Command(5);
    LxMessageBase& item = command.GetMessage(Indexing::IdxCommand::kIndexItem);
    item.SetInt64(App::KWCentralIndexItem::kDataType, 4);
    LxMessageBase& pair =
        item.GetMessage(App::KWCentralIndexItem::kValue).AddToList(App::NameValueMaps::kNameValues);
    pair.SetString(App::NameValueMap::kName, "CONTENTID");
    pair.SetString(App::NameValueMap::kValue, "abc");
    ASSERT_FALSE(Play(command).IsError()) << c.name;
    const auto requests = LiveUpdateRequests();
    // Stops the test on a mismatch, because the lines below index requests[0]. The skipped case
    // expects zero requests and leaves the loop before reaching them.
    ASSERT_EQ(c.sent != nullptr ? 1u : 0u, requests.size()) << c.name;
    if (c.sent == nullptr) continue;
    const LxMessageBase& sentItem =
        requests[0].request->ListAt(App::KWCentralIndexItemReq::kItems, 0);
    const LxMessageBase& sentPair = sentItem.FindMessage(App::KWCentralIndexItem::kValue)
                                        ->ListAt(App::NameValueMaps::kNameValues, 0);
    EXPECT_EQ(c.sent, sentPair.GetString(App::NameValueMap::kValue)) << c.name;
    // A missing recovery point counts as id 0, so the cases without one pass whether the message
    // is absent or carries 0.
    const LxMessageBase* point =
        requests[0].request->FindMessage(App::KWCentralIndexItemReq::kRecoveryPoint);
    EXPECT_EQ(c.recoveryPoint,
              point != nullptr ? point->GetInt64(App::KWRecoveryPointInfo::kRecoveryPointId) : 0)
        << c.name;
  }
}

// The web server writes a live-update batch into the index the log's
// documents go to: the documents taken before the batch are sent before it.
TEST_F(CommandsTest, ALiveUpdateBatchGoesAfterTheDocumentsTakenBeforeIt) {
  m_solr.Clear();
  size_t sentBefore = 0;
  // The handler runs while the batch request is being served, so it captures how many documents
  // had been flushed at that moment. Counting after the test's loop could not tell which of the
  // two went first.
  m_web.Handle("InsertNewItems", [&](const LxMessageBase&, LxMessageBase*) {
    sentBefore = m_solr.FlushedDocuments().size();
    return CUrError::Success();
  });
  TestItem item = ItemAt("ABC", kInside);
  ASSERT_FALSE(Play(Command(0, &item)).IsError());
  // The document has been taken but not yet flushed. This makes the later count of 1 meaningful:
  // only the sending of the batch can have pushed it out.
  ASSERT_EQ(1u, Taken());
  ASSERT_EQ(0u, m_solr.FlushedDocuments().size());
  for (int i = 0; i <= 50; ++i) {  // the 51st sends the first 50
    Indexing::IdxCommand command = Command(5);
    LxMessageBase& update = command.GetMessage(Indexing::IdxCommand::kIndexItem);
    update.SetInt64(App::KWCentralIndexItem::kDataType, 4);
    LxMessageBase& pair = update.GetMessage(App::KWCentralIndexItem::kValue)
                              .AddToList(App::NameValueMaps::kNameValues);
    pair.SetString(App::NameValueMap::kName, "CONTENTID");
    pair.SetString(App::NameValueMap::kValue, "f" + std::to_string(i));
    ASSERT_FALSE(Play(command).IsError()) << i;
  }
  // Updates f0 to f49 fill the batch, and playing f50 sends it, so exactly one request has gone
  // out and f50 is still waiting.
  ASSERT_EQ(1u, m_web.Calls("InsertNewItems").size());
  EXPECT_EQ(1u, sentBefore);
}

// The counterpart of the correction test: the same kinds of item, a message with broken lnks and
// one without message class, go out as they are. No folder is remembered either, so the lookup of
// F-OFF fails, and the notice at the end of the job still succeeds with nothing to drop.
TEST_F(CommandsTest, WithoutTheSwitchThereIsNoCorrection) {
  m_solr.Clear();
  TestItem folder = Folder("F-OFF");
  TestItem broken = MessageBelow("F-OFF");
  TestItem noClass = ItemAt("ABC", kInside);
  for (TestItem* item : {&folder, &broken, &noClass}) {
    ASSERT_FALSE(Play(Command(0, item)).IsError());
  }
  EXPECT_EQ(3u, Taken());
  EXPECT_FALSE(m_log.Contains("Exchange Online Correction"));
  std::string lnks;
  EXPECT_TRUE(IdxExchangeFolderGUIDCache::Instance()
                  ->getParentLnks(JobId(), "stream-1", "ABC", "F-OFF", lnks)
                  .IsError());
  EXPECT_FALSE(m_app.performAutoCorrectDocsNotify(JobId()).IsError());
}

TEST_F(CommandsTest, AnAddWithoutFileSystemItemSucceedsWithNothingSent) {
  TestItem bare;
  bare.withProps();
  // The cast gives both list entries the type TestItem*; a plain nullptr beside &bare would leave
  // the loop's list without a common type. The first round plays an add with no item, the second
  // an item that has properties but no file system part.
  for (TestItem* item : {static_cast<TestItem*>(nullptr), &bare}) {
    ASSERT_FALSE(Play(Command(0, item)).IsError());
  }
  EXPECT_EQ(0u, m_skipped);
  EXPECT_EQ(0u, Taken());
  // Besides no take request, nothing may be left waiting in the engine, where a later flush would
  // send it.
  EXPECT_EQ(0u, m_app.routing().getSolrEngine(false)->UnsubmittedCount());
}

// The correction switch is read once per process: its cases run in a
// process of their own.
TEST_F(CommandsTest, TheCorrectionEndsACommandItSkipsOrFails) {
  // In the threadsafe style the child starts the test program anew and runs this test up to the
  // exit statement. It therefore has its own fixture and has not read the switch yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
        // Has to come before the first Play in this process, since the switch is read once;
        // setting it later would have no effect on the cases below.
        ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS, "1");
        std::ostringstream diff;
        TestItem noClass = ItemAt("ABC", kInside);  // a message without message class
        if (Play(Command(0, &noClass)).IsError()) diff << " 8001 not success";
        if (m_skipped != 0 || Taken() != 0) diff << " 8001 counted or sent";
        if (!m_log.Contains("Document skipped with error: ")) diff << " 8001 not logged";
        // A delete is corrected like an add. Its parent folder was never played, so the lnks can't
        // be rebuilt and the command fails with 1001, unlike the missing message class, which ends
        // in success.
        TestItem orphan = MessageBelow("F-UNKNOWN");
        const CUrError err = Play(Command(2, &orphan));
        if (FXErrorUtil::GetErrNo(err) != 1001) diff << " 1001 not returned";
        // Both commands so far ended in the correction, before the offset check. An offset load
        // here would mean that the order of the two steps had changed.
        if (!ArchiveManagerTable::Instance().ChunkQueries().empty()) diff << " offsets loaded";
        // The folder has to be played before the message: playing it is what stores its lnks for
        // the job, and the message's correction reads them.
        TestItem folder = Folder("F1");
        TestItem broken = MessageBelow("F1");
        if (Play(Command(0, &folder)).IsError() || Play(Command(0, &broken)).IsError() ||
            Taken() != 2) {
          diff << " folder and corrected item not sent";
        }
        if (!m_log.Contains("Exchange Online Correction: Correcting the lnks from:[\\A\\{ABC}"
                            "\\\\m1] to:[\\A\\{ABC}\\F1\\" +
                            ExchangeItem::ObjectGuid(broken.get()) + "]")) {
          diff << " lnks not corrected";
        }
        std::string lnks;
        const uint64_t jobId = JobId();
        // The notice ends the job's use of the folder cache. The lookup of F1, which served the
        // correction a moment ago, must fail after it.
        m_app.performAutoCorrectDocsNotify(jobId);
        if (!IdxExchangeFolderGUIDCache::Instance()
                 ->getParentLnks(jobId, "stream-1", "ABC", "F1", lnks)
                 .IsError()) {
          diff << " job's folders kept after the notice";
        }
        // Moves to a journal backup set with a new job while the switch stays on. The item without
        // message class that was skipped above must now be sent, as the correction doesn't apply
        // to journal mailboxes.
        UseBackupSet(App::EXCHANGE_JOURNAL_MAILBOX);
        Prepare(SOLR_STANDALONE, App::EXCHANGE_JOURNAL_MAILBOX);
        // The count is taken after the change of backup set, so the comparison sees just the one
        // take the journal item should add.
        const size_t taken = Taken();
        if (Play(Command(0, &noClass)).IsError() || Taken() != taken + 1) {
          diff << " journal item corrected";
        }
        return diff.str();
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandsTest, TheChunkQueryAsksForTheJobOnItsDeployment) {
  // The job's plexa id has to be set before the query, which passes it on as the deployment id;
  // the check below expects the same 9 there.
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

// Two apps stand for two streams of one job and race to load its offsets. Twenty rounds, each with
// a fresh job, give the race several chances to show: the total must be 20 queries, where
// unguarded loading could reach 40.
TEST_F(CommandsTest, TwoStreamsOfAJobLoadItsOffsetsOnce) {
  constexpr int kJobs = 20;
  for (int round = 0; round < kJobs; ++round) {
    // Declared before the streams, the job is destroyed after them, so their raw pointers to it
    // stay valid for the whole round.
    std::unique_ptr<BackupJobInfo> job = NewJob();
    ExchangeTestApp streams[2];
    std::vector<std::thread> threads;
    CUrError results[2];
    for (int s = 0; s < 2; ++s) {
      streams[s].SetJobInfoObject(job.get());
      // The index is captured by value because the loop variable changes while the thread runs.
      // Each thread writes only its own element of results, which is read after the joins, so no
      // lock is needed.
      threads.emplace_back([&, s] { results[s] = streams[s].fetchAndPopulateAFOF(job->GetJobId()); });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(results[0].IsError() || results[1].IsError());
    EXPECT_TRUE(job->isAFOFMapInitialized());
  }
  EXPECT_EQ(static_cast<size_t>(kJobs), ArchiveManagerTable::Instance().ChunkQueries().size());
}

// A stream object keeps the lock of the job it played, and streams of one
// job seldom come from the same earlier jobs: each must still load a job's
// offsets under that job's own lock, or two streams of the job would load
// them side by side.
TEST_F(CommandsTest, AJobsOffsetsAreLoadedUnderItsOwnLockWhateverJobAStreamPlayedBefore) {
  // Two different earlier jobs leave the two streams with different locks. If a stream reused the
  // lock it already had, both could load the later job at once, each believing itself guarded.
  std::unique_ptr<BackupJobInfo> earlier[2] = {NewJob(), NewJob()};
  const std::unique_ptr<BackupJobInfo> later = NewJob();
  ExchangeTestApp streams[2];
  for (int s = 0; s < 2; ++s) {
    streams[s].SetJobInfoObject(earlier[s].get());
    ASSERT_FALSE(streams[s].fetchAndPopulateAFOF(earlier[s]->GetJobId()).IsError());
    streams[s].SetJobInfoObject(later.get());
  }
  // A lock that anyone else can take while the query runs was not held.
  std::atomic<int> unguarded(0);
  // Runs inside each chunk query and tries to take the lock of the queried job through a separate
  // lock object. A result of 0 means the lock was free, so the loading stream was not holding it.
  // The counter is atomic because either stream's thread may run the query.
  ArchiveManagerTable::Instance().OnChunkQuery([&](const GetChunkListByJobInput_t& query) {
    for (const JobIdListEl_t& job : query.jobList) {
      MDLock other(JobLockName(static_cast<unsigned long>(job.jobId)).c_str());
      if (other.set(0) == 0) ++unguarded;
    }
  });
  std::vector<std::thread> threads;
  CUrError results[2];
  for (int s = 0; s < 2; ++s) {
    threads.emplace_back([&, s] { results[s] = streams[s].fetchAndPopulateAFOF(later->GetJobId()); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(results[0].IsError() || results[1].IsError());
  EXPECT_EQ(0, unguarded.load());
  EXPECT_TRUE(later->isAFOFMapInitialized());
  // One query for each of the two earlier jobs and one for the later job; a fourth would mean both
  // streams loaded the later one.
  EXPECT_EQ(3u, ArchiveManagerTable::Instance().ChunkQueries().size());
}

// Once loaded, the offsets are checked without the job lock: a stream of
// the job goes on while another holds the lock (the job commit does).
TEST_F(CommandsTest, LoadedOffsetsAreCheckedWithoutTheJobLock) {
  ASSERT_FALSE(m_app.fetchAndPopulateAFOF(JobId()).IsError());
  auto held = std::make_unique<ScopedJobLock>(m_app, JobId());
  // The async policy forces a thread of its own, which the test needs because this thread holds
  // the lock. A deferred call would not start until get().
  std::future<CUrError> checked = std::async(std::launch::async, [&] {
    ExchangeTestApp stream;
    stream.SetJobInfoObject(m_job.get());
    return stream.fetchAndPopulateAFOF(JobId());
  });
  const bool done = checked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // A plain expectation, so the test goes on to release the lock. Returning here would destroy the
  // future first, and its destructor waits for the task, which in turn would be waiting for the
  // lock still held.
  EXPECT_TRUE(done) << "the check waited for the job lock";
  held.reset();
  EXPECT_FALSE(checked.get().IsError());
  EXPECT_EQ(1u, ArchiveManagerTable::Instance().ChunkQueries().size());
}

// The failure is set for one query only. The first Play answers 1001 with the query's error 5 in
// the text and leaves the map uninitialized, and that is what makes the second Play ask again and
// then send the item.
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
  // Replaces the list NewJob stored, before anything has loaded it. The two chunks of file 7 end
  // at 0 + 1000 and 5000 + 1000, so both 1000 and 6000 must be logged as valid; keeping one offset
  // per file would lose one of them.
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
  // The offsets are loaded first and the reads counted afterwards, so the differences below come
  // from isAFOFsetValid alone.
  ASSERT_FALSE(m_app.fetchAndPopulateAFOF(JobId()).IsError());
  TestItem outside = ItemAt("ABC", kOutside);
  const unsigned reads = ConfigStore::Instance().ReadCount(key);
  unsigned long validOffset = 7;
  // With the key absent the check is skipped: the item at 2000 passes and validOffset keeps its 7.
  // Each of the two calls reads the key again, hence reads + 2.
  EXPECT_TRUE(m_app.isAFOFsetValid(outside.get(), validOffset));
  EXPECT_TRUE(m_app.isAFOFsetValid(outside.get(), validOffset));
  EXPECT_EQ(reads + 2, ConfigStore::Instance().ReadCount(key));
  EXPECT_EQ(7u, validOffset);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
                // With "0" the check takes place: 2000 is refused and validOffset becomes 1000,
                // the chunk's end, while 512 passes. The child has repeated the two reads above,
                // and its first call adds the third; the second call adds none, so a value once
                // found is kept. That is why this part needs its own process.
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

// Both items lie outside the chunk, so they are counted as skipped and not sent, yet the mailbox's
// owner is still recorded. The second differs only in its owner and must not replace the first,
// even though it brings an SMTP address that Ann's entry lacks.
TEST_F(CommandsTest, ARejectedMailboxItemRecordsItsFirstOwner) {
  // The owner map is read through the class and not through this test's app, so a mailbox name of
  // its own keeps owners recorded by other tests out of the result.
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
