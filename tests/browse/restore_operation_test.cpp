// The restore operation over a staged export from a loopback web server:
// one version per object GUID reaches the restore-result processor, with
// versions backed up as extents skipped; progress replies on the platform
// clock; the wait ending at shutdown; a full browse pool of waiting
// restores still getting its downloads; failed and unreadable exports as
// errors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "support/loopback_http_server.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/recording_restore_results.h"
#include "platform/services/service_settings.h"
#include "result_items.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;

// The flag bit that marks a version as backed up in extents, 268435456 in decimal. Tests send it
// as decimal text, alone or combined with other bits.
constexpr uint32_t kExtents = 1u << 28;

// One export line: a result item with its GUIDs and "IdxFlags" fields.
std::string Line(const std::string& object, const std::string& version,
                 const std::vector<std::string>& flags = {}) {
  GResultItem item;
  item.SetString(GResultItem::kObjectGuid, object);
  item.SetString(GResultItem::kVersionGuid, version);
  item.SetString(GResultItem::kUrl, "/data/" + object);
  // Each value becomes a field of its own under the same name, in the order given, so a test can
  // send repeated or unreadable flags and check which one counts.
  for (const std::string& value : flags) testing::AddCustom(item, "IdxFlags", value);
  return testing::ExportLine(item);
}

// A door the export answers wait behind while the test keeps it closed.
class Gate {
 public:
  // Holds back answers from now on; a handler that has already passed Wait is not affected.
  void Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    // Wakes every waiter, since several exports can be held at the same time, as in the browse
    // pool test.
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is checked before sleeping and after each wake-up, so an Open that came first
    // is not missed and a spurious wake-up does not let an answer through.
    m_changed.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Starts open, so tests that never touch the gate get their exports at once.
  bool m_open = true;
};

// Runs a restore against a real HTTP server on a test clock. The export travels from the loopback
// server through the download pool into a staged file, whose items then reach the results
// processor. Gate, onSleep and nextExport let a test decide when and with what the export is
// answered.
class RestoreOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path given here becomes the start of the request target, which is why the export arrives
    // at "/SearchSvc/stream/ExportSearchResults".
    Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, web.Url("/SearchSvc"));
    app = std::make_unique<IdxLuceneUnixFSApp>(17);
    app->SetJobInfoObject(&jobInfo);
    ASSERT_FALSE(network.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &network).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    // The job id becomes part of the cache path when a restore goes through ProcessBrowseReq, as
    // the test of two restores shows with its "4711" directory.
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .SetInt64(databrowse::BrowseReqInfo::kJobId, 4711);
    request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "/data");
    // Waits move the test clock; a real pause keeps them from spinning.
    clock.SetSleepHook([this](unsigned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Runs on whichever thread is sleeping, which may be a pool worker, so a hook that touches
      // shared data needs its own locking.
      if (onSleep) onSleep();
    });
  }
  void TearDown() override {
    // Must come first: a download still held behind a closed gate would never finish, and the wait
    // for the pool below would hang.
    gate.Open();
    IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
    // A restore that ended early, for example at shutdown, can leave its download running. It has
    // to finish before the server and the temporary directory it uses are destroyed.
    db->GetDownloadThreadPool()->waitForAllWork();
    // The manager is one instance for the whole process, so a shutdown left in place would end the
    // waits of the next test.
    if (db->IsShutDownInitiated()) db->Reset();
    app->SetJobInfoObject(nullptr);
    Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
  }

  std::string CacheDir(const std::string& name = "cache") const {
    return (root.root() / "restores" / name).string();
  }
  CUrError Initialize(RestoreResultProcessor& results, const std::string& dir) {
    // Starts as true so that the check below proves Initialize has set it to false. The helper
    // therefore only suits directories that hold no finished cache yet.
    bool cached = true;
    CUrError err = results.Initialize(request, replies.get(), &jobInfo, dir, cached);
    EXPECT_FALSE(cached);
    return err;
  }
  // Initialize has to come before Restore, which refuses a processor without a cache directory.
  // Both use the fixture's own results and the default "cache" directory.
  CUrError RunRestore() {
    CUrError err = Initialize(results, CacheDir());
    if (err.IsError()) return err;
    return app->Restore(request, replies.get(), results);
  }
  std::vector<std::string> HandedOn(const RecordingRestoreResults& processor) const {
    // Versions are listed in the order they were handed on; a refused item is not among them.
    std::vector<std::string> versions;
    for (const auto& record : processor.Records())
      versions.push_back(record.message->GetString(GResultItem::kVersionGuid));
    return versions;
  }
  int ProgressReplies() const {
    int count = 0;
    for (const auto& sent : network.SentMessages(kHandle))
      if (sent->GetInt64(databrowse::BrowseResponse::kResponseType) ==
          databrowse::BROWSE_RESPONSE_PROGRESS)
        ++count;
    return count;
  }
  // Time moves only when something sleeps on the test clock, so this is the sum of the sleeps so
  // far and not real time.
  int64_t Elapsed() { return clock.NowSeconds() - kStart; }

  static constexpr int64_t kHandle = 77;
  static constexpr int64_t kStart = 1700000000;
  testing::TempDataRoot root;
  // The gate and the export settings are declared ahead of the server because its handler reads
  // them; they are built before it and outlive it.
  Gate gate;
  std::string exportBody;
  // When set, gives the body of each export in turn instead of exportBody.
  std::function<std::string()> nextExport;
  int exportStatus = 200;
  // Status and body are read after the gate opens, so what counts is their value at that moment.
  // The request itself is recorded before the answer, so tests can see it arrive while the gate is
  // closed.
  LoopbackHttpServer web{[this](const LoopbackHttpServer::Request&) {
    gate.Wait();
    return LoopbackHttpServer::Reply{exportStatus, "text/plain",
                                     nextExport ? nextExport() : exportBody, {}};
  }};
  Utils::ManualClock clock{kStart};
  // Declared after the clock it installs, so it is taken down before that clock is destroyed.
  Utils::ScopedClock useClock{clock};
  std::function<void()> onSleep;
  CKwNetworkServer network;
  BrowseSession session;
  BrowseRequest request;
  std::unique_ptr<BrowseResponseHandler> replies;
  SolrBrowseJobInfo jobInfo{"session-1", "grp", "db"};
  std::unique_ptr<IdxLuceneUnixFSApp> app;
  RecordingRestoreResults results;
};

TEST_F(RestoreOperationTest, OneVersionPerObjectReachesTheCacheWithExtentsSkipped) {
  // An item is handed on unless its object equals that of the last one handed on or its flags have
  // the extents bit. a1 is skipped without being remembered, so a2 goes through and a3 does not.
  // b1's 12 lacks the bit. c1's last field has it, but c2's last field reads as 0, so c2 goes
  // through.
  exportBody = Line("A", "a1", {std::to_string(kExtents)}) +  // extents: the key stays empty
               Line("A", "a2") + Line("A", "a3") +              // a3 is older
               Line("B", "b1", {"12"}) + Line("B", "b2", {"abc"}) +
               Line("C", "c1", {"0", std::to_string(kExtents | 1)}) +  // the last field wins
               Line("C", "c2", {std::to_string(kExtents), "x"}) +     // unreadable: 0
               Line("D", "d1", {"4294967296"});                       // too large: 0
  ASSERT_FALSE(RunRestore().IsError());
  // d1 is handed on because 4294967296 is 2 to the power of 32 and does not fit in 32 bits, so its
  // flags count as 0.
  EXPECT_EQ(HandedOn(results), (std::vector<std::string>{"a2", "b1", "c2", "d1"}));
  EXPECT_EQ(results.Records()[0].delimiter, '/');

  const auto requests = web.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/SearchSvc/stream/ExportSearchResults?writer=1");
  // The restore preparer's search: the versions of an item one after another.
  KWSearchReq sent;
  // Parsing the posted body back into a request allows its fields to be checked without depending
  // on the XML layout.
  ASSERT_FALSE(sent.FromXml(requests[0].body).IsError());
  std::vector<std::string> sortKeys;
  const LxMessageBase* info = sent.FindMessage(KWSearchReq::kProcessingInfo);
  ASSERT_NE(info, nullptr);
  for (size_t i = 0; i < info->ListSize(DM2ContentIndexing::SearchProcessingInfo::kSortFields); ++i)
    sortKeys.push_back(info->ListAt(DM2ContentIndexing::SearchProcessingInfo::kSortFields, i)
                           .GetString(DM2ContentIndexing::PagingConfig::kSortBy));
  // Sorting by object first is what makes one version per object work, because each item is
  // compared only with the one before it. Backup time then settles which version of an object
  // comes first.
  EXPECT_EQ(sortKeys, (std::vector<std::string>{"KW_OBJECT_GUID", "BACKUPTIME"}));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(CacheDir()) / "exportresults.csv"));
}

TEST_F(RestoreOperationTest, ThePreviousItemSurvivesFromPageToPage) {
  for (int i = 0; i < 999; ++i) exportBody += Line("F" + std::to_string(i), "f");
  // The extra line break makes an empty line, which must be passed over without an error or a
  // record.
  exportBody += Line("P", "p1") + Line("P", "p2") + "\n" + Line("Q", "q1");
  // Set above the number of records expected, so that the limit cannot cut the run short.
  results.SetRecordLimit(2000);
  ASSERT_FALSE(RunRestore().IsError());
  const std::vector<std::string> handed = HandedOn(results);
  // 999 fillers plus p1 and q1.
  ASSERT_EQ(handed.size(), 1001u);
  EXPECT_EQ(handed[999], "p1");
  EXPECT_EQ(handed[1000], "q1");
}

TEST_F(RestoreOperationTest, AnEmptyExportIsAnEmptyRestore) {
  // The export body was never set, so the server answers 200 with no content; that is a valid
  // result and not a failed download.
  ASSERT_FALSE(RunRestore().IsError());
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(RestoreOperationTest, ProgressRepliesFollowTheClockDuringTheDownload) {
  exportBody = Line("A", "a1");
  gate.Close();
  // The download ends at 130 seconds: replies at the checks of 60 and 110.
  onSleep = [this] {
    // Sleeps last 10 seconds each, so this returns early twelve times and acts on the thirteenth
    // sleep, at 130 seconds.
    if (Elapsed() < 130) return;
    gate.Open();
    // Waits until the download is really finished before the sleep returns. Otherwise the restore
    // could find it still running and sleep again, and the elapsed time would vary from run to
    // run.
    IdxLuceneDbManager::Instance()->GetDownloadThreadPool()->waitForAllWork();
  };
  ASSERT_FALSE(RunRestore().IsError());
  EXPECT_EQ(ProgressReplies(), 2);
  EXPECT_EQ(Elapsed(), 130);
  for (unsigned sleep : clock.Sleeps()) EXPECT_EQ(sleep, 10000u);
  EXPECT_EQ(HandedOn(results), (std::vector<std::string>{"a1"}));
}

TEST_F(RestoreOperationTest, ShutdownEndsTheWait) {
  exportBody = Line("A", "a1");
  gate.Close();
  onSleep = [this] {
    // Reached on the third sleep. The gate stays closed, so the download cannot be what ends the
    // wait.
    if (Elapsed() >= 30) IdxLuceneDbManager::Instance()->InitiateShutdown();
  };
  CUrError err = RunRestore();
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003);
  // Exactly three sleeps: the shutdown is noticed as soon as the sleep in which it began returns.
  EXPECT_EQ(Elapsed(), 30);
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(RestoreOperationTest, AStopIsSeenAtTheFirstPageAfterTheDownload) {
  exportBody = Line("A", "a1");
  // Set before the restore starts, yet the export is still requested once. The flag is looked at
  // when the pages are read, so the download completes and no item is handed on.
  jobInfo.SetQuitFlag();
  CUrError err = RunRestore();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003);
  EXPECT_EQ(web.Requests().size(), 1u);
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(RestoreOperationTest, FailedOrUnreadableExportsAreErrors) {
  // A document that cannot be read fails its page before any of it is
  // handed on.
  struct Case {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"server error", 500, Line("A", "a1")},
      {"not a result item", 200, Line("A", "a1") + "<KWSearchReq/>\n" + Line("B", "b1")},
      {"broken line", 200, Line("A", "a1") + "<GResultItem objectGuid=\"B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exportStatus = c.status;
    exportBody = c.body;
    // Each case gets its own processor and directory, so neither records nor files from an earlier
    // case can affect the next.
    RecordingRestoreResults processor;
    const std::string dir = CacheDir(c.name);
    ASSERT_FALSE(Initialize(processor, dir).IsError());
    CUrError err = app->Restore(request, replies.get(), processor);
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    // In the last two cases the first line is a valid item, but it shares its page with the bad
    // one, so even a1 is held back.
    EXPECT_TRUE(processor.Records().empty());
  }
  // A failed download stages nothing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(CacheDir("server error")) /
                                       "exportresults.csv"));
}

TEST_F(RestoreOperationTest, ADownloadThePoolRefusesIsAnError) {
  exportBody = Line("A", "a1");
  KwThreadPool* downloads = IdxLuceneDbManager::Instance()->GetDownloadThreadPool();
  // The pool belongs to the shared manager, so the refusal is lifted straight after the run and
  // before the checks, which keeps it from reaching other tests.
  downloads->SetRefuseWork(true);
  CUrError err = RunRestore();
  downloads->SetRefuseWork(false);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // The export is requested from the download pool only; when the pool refuses the work there is
  // no second attempt on the calling thread.
  EXPECT_TRUE(web.Requests().empty());
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(RestoreOperationTest, ARestoreWithoutItsCacheExportsNothing) {
  RestoreResultProcessor uninitialised;
  // The processor was never initialised and has no directory to stage into, so the restore fails
  // before it contacts the server.
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->Restore(request, replies.get(), uninitialised)), 22);
  EXPECT_TRUE(web.Requests().empty());
}

// A link placed at the name of the export's download file, or of the file
// it becomes, to an outside file or dangling, is replaced, not written
// through.
TEST_F(RestoreOperationTest, TheExportIsNeverWrittenThroughALink) {
  namespace fs = std::filesystem;
  exportBody = Line("A", "a1");
  const fs::path victim = root.outside() / "victim.txt";
  const fs::path missing = root.outside() / "missing.txt";
  // The download is written under the ".part" name and becomes "exportresults.csv" once complete,
  // so a link at either name could redirect it. With two targets each, this makes four rounds.
  for (const char* name : {"exportresults.csv.part", "exportresults.csv"}) {
    for (const fs::path& target : {victim, missing}) {
      SCOPED_TRACE(std::string(name) + " -> " + target.filename().string());
      // Both directories are rebuilt for each round; a cache finished in the round before would
      // otherwise be found by Initialize.
      fs::remove_all(root.outside());
      fs::remove_all(CacheDir());
      fs::create_directories(root.outside());
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // restore begins.
      std::ofstream(victim) << "keep";
      fs::create_directories(CacheDir());
      // For the missing target the link dangles. Opening it for writing would create the outside
      // file, which is what the check on that file below detects.
      fs::create_symlink(target, fs::path(CacheDir()) / name);
      RecordingRestoreResults processor;
      ASSERT_FALSE(Initialize(processor, CacheDir()).IsError());
      ASSERT_FALSE(app->Restore(request, replies.get(), processor).IsError());
      EXPECT_EQ(HandedOn(processor), std::vector<std::string>{"a1"});
      std::ifstream kept(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
      EXPECT_FALSE(fs::exists(missing));
      // Looks at the name itself without following it, so this shows that the link was replaced
      // and not just left unused.
      EXPECT_FALSE(fs::is_symlink(fs::path(CacheDir()) / name));
    }
  }
}

TEST_F(RestoreOperationTest, ARefusedItemStopsTheRestore) {
  exportBody = Line("A", "a1") + Line("B", "b1") + Line("C", "c1") + Line("D", "d1");
  // Items are counted from 1: a1 and b1 are recorded, c1 is refused, and d1 is never offered.
  results.RefuseItemAt(3);
  CUrError err = RunRestore();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(HandedOn(results), (std::vector<std::string>{"a1", "b1"}));
}

// Two restores of different databases that share the client, the job id
// and the restore name run at once: the second waits for the first, which
// finishes its cache whole, and then finds a cache made for another
// database: it searches its own database and builds the cache anew. Each
// is answered with its own items.
TEST_F(RestoreOperationTest, TwoRestoresOfOneCacheDirectoryTakeTurns) {
  // Atomic because the exports are answered on the server's threads.
  std::atomic<int> exports{0};
  // The answers go by order of arrival, which is reliable here only because the second restore
  // cannot export until the first has released the cache.
  nextExport = [&] { return ++exports == 1 ? Line("A", "a1") + Line("B", "b1") : Line("C", "c1"); };
  LxMessageBase& info =
      request.GetMessage(BrowseRequest::kHeader).GetMessage(databrowse::BrowseHeader::kReqInfo);
  info.GetMessage(databrowse::BrowseReqInfo::kFlags).SetInt64(databrowse::BrowseReqFlags::kRestore, 1);
  info.SetString(databrowse::BrowseReqInfo::kRstVecName, "rv1");
  LxMessageBase& indexDb = info.GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  indexDb.SetString(databrowse::IndexDBInfo::kDbGroup, "g1");
  indexDb.AddToList(databrowse::IndexDBInfo::kSubclients)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, 201);
  request.GetMessage(BrowseRequest::kShClient).SetString(KwEntities::ClientEntity::kClientName, "c1");
  // Copied once all shared fields are set, so from here on the two requests differ only in
  // database group and subclient.
  BrowseRequest other = request;
  LxMessageBase& otherDb = other.GetMessage(BrowseRequest::kHeader)
                               .GetMessage(databrowse::BrowseHeader::kReqInfo)
                               .GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  otherDb.SetString(databrowse::IndexDBInfo::kDbGroup, "g2");
  // Changes the copied entry rather than adding one, so the second request names a single
  // subclient, 202, and the first keeps 201.
  otherDb.ListAt(databrowse::IndexDBInfo::kSubclients, 0)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, 202);
  constexpr int64_t kOtherHandle = kHandle + 1;
  ASSERT_FALSE(network.OpenSession(kOtherHandle).IsError());
  BrowseSession otherSession;
  ASSERT_FALSE(AcquireBrowseSession(otherSession, &other, kOtherHandle, &network).IsError());
  auto otherReplies = std::make_unique<BrowseResponseHandler>(otherSession, "tag", "session-2");
  IdxLuceneUnixFSApp otherApp(17);
  SolrBrowseJobInfo otherJob{"session-2", "g2", "db"};
  otherApp.SetJobInfoObject(&otherJob);

  // The second restore's thread; its first sleep is its wait for the lock.
  static thread_local bool inSecondRestore = false;
  std::mutex mutex;
  std::condition_variable changed;
  bool secondWaits = false;
  onSleep = [&] {
    // The first restore also sleeps while it waits for its download. Counting that sleep would
    // open the gate before the second restore has reached the lock.
    if (!inSecondRestore) return;
    std::lock_guard<std::mutex> lock(mutex);
    secondWaits = true;
    changed.notify_all();
  };
  gate.Close();  // the first restore's export waits here
  CUrError first, second;
  std::thread a([&] { first = app->ProcessBrowseReq(&request, replies.get()); });
  while (web.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Started only after the first export request has arrived, so the first restore already holds
  // the cache directory when this one asks for it.
  std::thread b([&] {
    inSecondRestore = true;
    second = otherApp.ProcessBrowseReq(&other, otherReplies.get());
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The flag is tested under the mutex, so a sleep that happened before this point still counts.
    changed.wait(lock, [&] { return secondWaits; });
  }
  gate.Open();
  a.join();
  b.join();
  otherApp.SetJobInfoObject(nullptr);
  ASSERT_FALSE(first.IsError()) << first.AsString();
  ASSERT_FALSE(second.IsError()) << second.AsString();
  // Two exports show that the second restore did not reuse the cache it found, although the
  // directory is the same.
  EXPECT_EQ(web.Requests().size(), 2u);

  // The path holds the client, job id and restore name but nothing of the database, which is why
  // the two restores meet in one directory.
  const std::filesystem::path cache = root.root() / "RestoreVectors" / "c1" / "2" / "4711" / "rv1";
  std::ifstream results(cache / RestoreResultProcessor::kResultsFile);
  std::string line;
  size_t lines = 0;
  while (std::getline(results, line)) ++lines;
  EXPECT_EQ(lines, 1u) << "the cache is the second restore's now";
  // The first restore was answered with its 2 items although its cache has since been replaced,
  // and the second with its own 1.
  for (const auto& [handle, items] : {std::pair<int64_t, int64_t>{kHandle, 2}, {kOtherHandle, 1}}) {
    SCOPED_TRACE(handle);
    int answers = 0;
    for (const auto& sent : network.SentMessages(handle)) {
      const LxMessageBase* answer = sent->FindMessage(databrowse::BrowseResponse::kRestoreResults);
      // Other messages, such as progress replies, travel on the same session and are passed over;
      // exactly one message may carry restore results.
      if (answer == nullptr) continue;
      ++answers;
      EXPECT_EQ(answer->GetInt64(databrowse::RestoreResultInfo::kNumItems), items);
      EXPECT_EQ(answer->GetString(databrowse::RestoreResultInfo::kCacheDir), cache.string());
    }
    EXPECT_EQ(answers, 1);
  }
}

// A restore run on the browse pool, with an application of its own.
struct PooledRestore {
  std::unique_ptr<IdxLuceneUnixFSApp> app = std::make_unique<IdxLuceneUnixFSApp>(17);
  BrowseRequest request;
  RecordingRestoreResults results;
  // Written by the worker and read by the test only after the pool has finished and done is set.
  CUrError result = CUrError::Success();
  std::atomic<bool> done{false};

  // Static with a void pointer, because the pool takes a plain function and one argument. The pool
  // does not own the item; the test keeps it alive until all the work is done.
  static void* Run(void* item) {
    auto* restore = static_cast<PooledRestore*>(item);
    // There is no browse session behind a pooled restore, so it runs without a reply handler.
    restore->result = restore->app->Restore(restore->request, nullptr, restore->results);
    // Set last, after the result is stored, so that a true value means the result can be read.
    restore->done = true;
    return nullptr;
  }
};

TEST_F(RestoreOperationTest, AFullBrowsePoolOfRestoresGetsItsDownloads) {
  exportBody = Line("A", "a1") + Line("B", "b1");
  const int workers = IdxLuceneDbManager::Instance()->GetBrowsePoolSize();
  // The exports are answered only once every browse worker waits.
  gate.Close();
  std::mutex mutex;
  std::set<std::thread::id> waiting;
  onSleep = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    // A worker sleeps many times while it waits, but its thread id enters the set once. The gate
    // therefore opens only when every worker is waiting at the same time, which leaves no browse
    // thread free to run a download.
    waiting.insert(std::this_thread::get_id());
    if (static_cast<int>(waiting.size()) == workers) gate.Open();
  };
  std::vector<std::unique_ptr<PooledRestore>> restores;
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetBrowseThreadPool();
  for (int i = 0; i < workers; ++i) {
    // Held by pointer so that the address given to the pool stays valid while the vector grows.
    restores.push_back(std::make_unique<PooledRestore>());
    PooledRestore& restore = *restores.back();
    restore.request = request;
    // A directory for each restore, such as "pooled0", so that they do not take turns on one cache
    // and can all wait for downloads together.
    ASSERT_FALSE(Initialize(restore.results, CacheDir("pooled" + std::to_string(i))).IsError());
    ASSERT_EQ(pool->doWork(&PooledRestore::Run, &restore), 0);
  }
  // The time limit turns a deadlock between restores and downloads into a failed test instead of a
  // hang.
  ASSERT_TRUE(pool->waitForAllThreads(false, false, false, 60000));
  for (const auto& restore : restores) {
    ASSERT_TRUE(restore->done);
    EXPECT_FALSE(restore->result.IsError()) << restore->result.AsString();
    EXPECT_EQ(HandedOn(restore->results), (std::vector<std::string>{"a1", "b1"}));
  }
  // One export for each restore: none was shared and none was repeated.
  EXPECT_EQ(web.Requests().size(), static_cast<size_t>(workers));
}

}  // namespace
}  // namespace I2
