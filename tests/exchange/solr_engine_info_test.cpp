// Core routing and hard commits of the Exchange routing state, as the Solr
// client's recording double sees them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/solr_engine_info.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "tests/support/case_process.h"

namespace I2 {
namespace {

using Solr::RecordingService;
using Utils::ConfigStore;

constexpr App::ExchangeMonosweepBackupsetType kUser = App::EXCHANGE_USER_MAILBOX;
constexpr App::ExchangeMonosweepBackupsetType kJournal = App::EXCHANGE_JOURNAL_MAILBOX;

// A routing state with an initialised client, and the log at level 7.
class Routing {
 public:
  // The client is created and initialised before the deployment is set, so that info has a client
  // by the time a test routes its first mailbox. The "solr" given to Init() is the first part of
  // the extensions the tests expect, such as "solr/usermbx6/update".
  Routing(SolrType type, App::ExchangeMonosweepBackupsetType backupSet,
          const std::string& collection)
      : m_savedLevel(EvDebug::CurrentLevel()) {
    EvDebug::SetDebugLevel(7);
    engine = info.getSolrEngine(true);
    // The last argument is true for SolrCloud alone; a multi-node deployment is initialised like a
    // standalone one.
    engine->Init("solr", 8983, 50, false, nullptr, 0, type == SOLR_CLOUD);
    info.setSolrType(type);
    info.setBackupSetType(backupSet);
    info.setCollectionName(collection);
  }
  ~Routing() { EvDebug::SetDebugLevel(m_savedLevel); }

  // Takes a document for the target in force.
  bool Take(const std::string& id) {
    // False when no document could be created or when the client refused it. Call it after a
    // successful setUpdateHandler(), which sets the target the document is held for.
    SolrXmlDocument* doc = engine->CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
    return doc != nullptr && engine->SubmitDocument(doc, false, true);
  }

  // The targets of the recorded events of one kind, in the order they happened. Attempts that were
  // made to fail are listed too.
  std::vector<std::string> Extensions(RecordingService::Kind kind) const {
    std::vector<std::string> out;
    for (const auto& e : solr.EventsOf(kind)) out.push_back(e.extension);
    return out;
  }

  // Declared before info, so the recording double exists before the client is made and is
  // destroyed after info.
  RecordingService solr;
  EvDebugCapture log;
  SolrEngineInfo info;
  // Obtained from info in the constructor and not deleted by this class.
  SolrEngine* engine = nullptr;

 private:
  // Read in the initialiser list, before the constructor's body raises the level to 7, and put
  // back by the destructor.
  int m_savedLevel;
};

// The brackets keep an empty text visible and show where one ends and the next begins in a failure
// message.
std::string Join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "[" + t + "]";
  return out;
}

// ---- routing, one process per case (the settings are read once) --------------

struct Step {
  std::string mailbox;
  bool forceAtomic;
  std::string url;          // the client's extension afterwards; "" none set
  // In the cases below, type 1 goes with an extension ending in "/atomic", and types 0, 2 and 3
  // with one ending in "/update". 0 is also the type before anything is routed.
  int handler;              // handler type afterwards
  // A flush is logged even when the client holds nothing. A first step can therefore have a reason
  // here and add no entry to sentTo.
  const char* flushReason;  // null: no flush
  int errNo;                // 0: success
};

struct RoutingCase {
  const char* name;
  const char* userMbxSetting;    // null: absent
  const char* solrCloudSetting;  // null: absent
  SolrType type;
  App::ExchangeMonosweepBackupsetType backupSet;
  std::string collection;
  std::vector<Step> steps;          // each routed step then takes a document
  // Documents still held when the steps are over do not appear, as no closing flush is made.
  std::vector<std::string> sentTo;  // the extension of every batch sent
};

// A null value makes the setting absent, which is not the same as setting it to an empty text.
void SetOrClear(const char* key, const char* value) {
  if (value != nullptr) {
    ConfigStore::Instance().Set(key, value);
  } else {
    ConfigStore::Instance().Clear(key);
  }
}

// Empty when the case went as expected, else what differed.
std::string RunRoutingCase(const RoutingCase& c) {
  // Both settings go in before the routing state is made, because they are read once per process
  // and a later change would have no effect.
  SetOrClear(CONFIGID_INDEXSERVER_LUCENE_USERMBX_CORE_UPDATE_HANDLER, c.userMbxSetting);
  SetOrClear(CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER,
             c.solrCloudSetting);
  Routing r(c.type, c.backupSet, c.collection);
  std::ostringstream diff;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // Cleared before each step, so the flush count and the reason below belong to this step alone.
    r.log.Clear();
    const CUrError err = r.info.setUpdateHandler(s.mailbox, s.forceAtomic);
    const std::string reason =
        s.flushReason != nullptr ? "FlushDocuments() called for [" + std::string(s.flushReason) + "]."
                                 : "";
    const size_t flushes = r.log.Count("FlushDocuments() called for");
    if (FXErrorUtil::GetErrNo(err) != s.errNo) diff << " step " << i << " error " << err.AsString();
    if (r.engine->GetUrlExt() != s.url) diff << " step " << i << " url " << r.engine->GetUrlExt();
    if (r.info.getUpdateHandlerType() != s.handler) {
      diff << " step " << i << " handler " << r.info.getUpdateHandlerType();
    }
    // Wants exactly one flush with the right reason, or none at all when no reason is given.
    if (flushes != (s.flushReason != nullptr ? 1u : 0u) ||
        (s.flushReason != nullptr && !r.log.Contains(reason))) {
      diff << " step " << i << " flushes " << flushes;
    }
    // A document is taken only after a step that was routed, since a refused one leaves no new
    // target. The step number makes the ids differ when a mailbox comes up twice.
    if (!err.IsError() && !r.Take(s.mailbox + std::to_string(i))) diff << " step " << i << " take";
  }
  const std::vector<std::string> sentTo = r.Extensions(RecordingService::kFlush);
  if (sentTo != c.sentTo) diff << " sent to " << Join(sentTo);
  return diff.str();
}

const char kHandlerChange[] = "Handler type change.";
const char kCoreChange[] = "CoreId change";

TEST(SolrEngineInfoRoutingTest, DocumentsGoToTheirCoreOrCollectionAndHandler) {
  // In this style the test program is started again for each exit test. Each case thus begins in a
  // process that has not yet read the settings.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "abc" and "cba" sum to core 6, "abd" to core 7.
  const RoutingCase cases[] = {
      {"core of a user mailbox", "2", "2", SOLR_STANDALONE, kUser, "", {
           {"abc", false, "solr/usermbx6/update", 2, kHandlerChange, 0},
       }, {}},
      {"same core: no flush", "2", "2", SOLR_STANDALONE, kUser, "", {
           {"abc", false, "solr/usermbx6/update", 2, kHandlerChange, 0},
           {"cba", false, "solr/usermbx6/update", 2, nullptr, 0},
       }, {}},
      {"core change: old batch to the old core first", "2", "2", SOLR_STANDALONE, kUser, "", {
           {"abc", false, "solr/usermbx6/update", 2, kHandlerChange, 0},
           {"abd", false, "solr/usermbx7/update", 2, kCoreChange, 0},
           {"abd", false, "solr/usermbx7/update", 2, nullptr, 0},
       }, {"solr/usermbx6/update"}},
      {"stub with setting 2", "2", "2", SOLR_STANDALONE, kUser, "", {
           {"abc", true, "solr/usermbx6/update", 3, kHandlerChange, 0},
           {"abc", false, "solr/usermbx6/update", 2, kHandlerChange, 0},
       }, {"solr/usermbx6/update"}},
      {"setting 1: atomic, nothing forced", "1", "2", SOLR_STANDALONE, kUser, "", {
           {"abc", true, "solr/usermbx6/atomic", 1, kHandlerChange, 0},
           {"abc", false, "solr/usermbx6/atomic", 1, nullptr, 0},
       }, {}},
      {"multi-node: always handler 3", "1", "1", SOLR_MULTI_NODE, kUser, "exch_c1", {
           {"abc", false, "solr/exch_c1/update", 3, kHandlerChange, 0},
           {"abd", true, "solr/exch_c1/update", 3, nullptr, 0},
       }, {}},
      {"SolrCloud user mailbox", "2", "1", SOLR_CLOUD, kUser, "exch_c1", {
           {"abc", false, "solr/exch_c1/atomic", 1, kHandlerChange, 0},
           {"abd", true, "solr/exch_c1/atomic", 1, nullptr, 0},
       }, {}},
      {"SolrCloud setting 0: the collection's update handler from the first", "2", "0",
       SOLR_CLOUD, kUser, "exch_c1", {
           {"abc", false, "solr/exch_c1/update", 0, nullptr, 0},
           {"abd", true, "solr/exch_c1/update", 0, nullptr, 0},
       }, {}},
      {"standalone setting 0: the core's update handler from the first", "0", "2",
       SOLR_STANDALONE, kUser, "", {
           {"abc", false, "solr/usermbx6/update", 0, kCoreChange, 0},
           {"cba", false, "solr/usermbx6/update", 0, nullptr, 0},
       }, {}},
      {"standalone journal: the journal core, never a flush", "2", "2", SOLR_STANDALONE, kJournal,
       "journalmbx", {
           {"abc", false, "solr/journalmbx/update", 2, nullptr, 0},
           {"abd", true, "solr/journalmbx/update", 3, nullptr, 0},
           {"abd", false, "solr/journalmbx/update", 2, nullptr, 0},
       }, {}},
      {"SolrCloud journal: the collection", "2", "2", SOLR_CLOUD, kJournal, "exch_j1", {
           {"abc", false, "solr/exch_j1/update", 2, nullptr, 0},
       }, {}},
      {"collection that is no plain name: nothing sent", "2", "2", SOLR_CLOUD, kUser, "a?b", {
           {"abc", false, "", 0, nullptr, 22},
       }, {}},
      {"journal collection that is no plain name", "2", "2", SOLR_CLOUD, kJournal, "a/b", {
           {"abc", false, "", 0, nullptr, 22},
       }, {}},
  };
  // In the core change case, "abc" is held for core 6 after a first flush that sends nothing.
  // "abd" then belongs to core 7, so the held batch goes to usermbx6 before the client is pointed
  // at usermbx7, and the last "abd" stays there. With setting 0 on a standalone server the first
  // reason is the core, as handler 0 is already the starting type.
  for (const RoutingCase& c : cases) {
    // RunRoutingCase() does its work in the child process, so its result has to come back as the
    // exit code. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(ExitWithCaseResult([&] { return RunRoutingCase(c); }), ::testing::ExitedWithCode(0),
                "")
        << c.name;
  }
}

TEST(SolrEngineInfoRoutingTest, AbsentHandlerSettingsAreReadAndLoggedOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* keys[] = {CONFIGID_INDEXSERVER_LUCENE_USERMBX_CORE_UPDATE_HANDLER,
                        CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER};
  EXPECT_EXIT(ExitWithCaseResult([&] {
                // Runs in the child before the routing state is made, so that the first read finds
                // both settings absent.
                for (const char* key : keys) ConfigStore::Instance().Clear(key);
                Routing r(SOLR_STANDALONE, kUser, "");
                std::ostringstream diff;
                // Documents of two mailboxes on different cores, in turns.
                for (int i = 0; i < 6; ++i) {
                  // The mailboxes alternate between cores 6 and 7, so each routing after the first
                  // changes the core. The fourth also asks for the atomic handler. None of this
                  // may cause another read.
                  const std::string mailbox = i % 2 == 0 ? "abc" : "abd";
                  if (r.info.setUpdateHandler(mailbox, i == 3).IsError()) diff << " step " << i;
                  if (!r.Take(mailbox + std::to_string(i))) diff << " take " << i;
                }
                for (const char* key : keys) {
                  // Both settings are expected to be read once, the SolrCloud one too, although
                  // this routing state is standalone.
                  const unsigned reads = ConfigStore::Instance().ReadCount(key);
                  if (reads != 1) diff << " " << key << " read " << reads << " times";
                }
                // The value -1 stands for an absent setting in the log, and six routings may write
                // that line once.
                const size_t lines = r.log.Count("userMbxUpdateHandler:[-1]");
                if (lines != 1) diff << " logged " << lines << " times";
                return diff.str();
              }),
              ::testing::ExitedWithCode(0), "");
}

// ---- with the settings absent: in this process ---------------------------------

TEST(SolrEngineInfoTest, CoreOfAMailboxIsTheByteSumOfItsGUIDModulo8) {
  SolrEngineInfo info;
  // "abc" sums to 97 + 98 + 99 = 294, which leaves 6 modulo 8. The last case shows that bytes
  // count as unsigned: 255 + 255 = 510 also leaves 6, while signed characters would sum to -2. An
  // empty GUID is no error and gives core 0.
  const struct {
    std::string guid;
    int core;
  } cases[] = {{"abc", 6}, {"abd", 7}, {"", 0}, {"a", 1}, {"\xff\xff", 6}};
  for (const auto& c : cases) {
    // Starts at a value no core has, so a call that leaves the output untouched fails the
    // comparison.
    int core = -1;
    EXPECT_FALSE(info.getCoreId(c.guid, core).IsError());
    EXPECT_EQ(c.core, core) << c.guid;
  }
}

TEST(SolrEngineInfoTest, AFailedReRouteFlushIsReturnedAndItsDocumentsAreNotSentLater) {
  Routing r(SOLR_STANDALONE, kUser, "");
  ASSERT_FALSE(r.info.setUpdateHandler("abc", false).IsError());
  ASSERT_TRUE(r.Take("d1"));
  // Routing "abd" has to flush "d1" to core 6 first, and this makes that flush fail.
  r.solr.FailNext(RecordingService::kFlush);
  const CUrError err = r.info.setUpdateHandler("abd", false);
  // The caller gets the failure of the old batch, even though the change to the new core has been
  // made.
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("failed to flushdocuments. url[solr/usermbx6/update]", FXErrorUtil::GetMessage(err));
  EXPECT_TRUE(r.log.Contains("failed to flushdocuments. url[solr/usermbx6/update]"));
  // The next document goes to the new core all the same.
  EXPECT_STREQ("solr/usermbx7/update", r.engine->GetUrlExt());
  ASSERT_TRUE(r.Take("d2"));
  // The core is the same as before, so this routes without a flush and "d2" stays held until the
  // next line sends it.
  ASSERT_FALSE(r.info.setUpdateHandler("abd", false).IsError());
  ASSERT_FALSE(r.info.flushDocuments("end of log").IsError());

  const auto batches = r.solr.EventsOf(RecordingService::kFlush);
  // The failed attempt is recorded as the first batch. The second holds "d2" alone, which shows
  // that "d1" was dropped and not carried over to the wrong core.
  ASSERT_EQ(2u, batches.size());
  ASSERT_EQ(1u, batches[1].docs.size());
  EXPECT_EQ("d2", batches[1].docs[0].id);
  EXPECT_EQ("solr/usermbx7/update", batches[1].extension);
}

TEST(SolrEngineInfoTest, WithoutAClientNothingIsSentAndRoutingFails) {
  RecordingService solr;
  // getSolrEngine(true) is not called here, so the state has no client.
  SolrEngineInfo info;
  info.setSolrType(SOLR_STANDALONE);
  info.setBackupSetType(kJournal);
  EXPECT_FALSE(info.isInitialized());
  // With no client there is nothing held, so a flush succeeds. Routing and committing need a
  // target and fail with 1001.
  EXPECT_FALSE(info.flushDocuments("close db").IsError());
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(info.setUpdateHandler("abc", false)));
  EXPECT_EQ(0, info.getUpdateHandlerType());
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(info.submitCommitRequest()));
  EXPECT_TRUE(solr.Events().empty());
}

// ---- hard commits ---------------------------------------------------------------

struct CommitCase {
  const char* name;
  SolrType type;
  App::ExchangeMonosweepBackupsetType backupSet;
  std::string collection;
  // Bit n stands for core n: 5 is binary 101 and commits cores 0 and 2. Of 0x1FF, bit 8 is ignored
  // because the cores end at 7. It decides the targets for user mailboxes on a standalone server;
  // the SolrCloud, multi-node and journal cases commit their one target with 0.
  int bitMap;
  bool firstCommitFails;
  // Includes a commit that was made to fail, since the double records the attempt.
  std::vector<std::string> committed;  // extensions, in order
  int errNo;                           // 0: success
  std::string message;
  // -2 marks a case that does not check the core, because -1 is itself an expected value: no core
  // in force.
  int coreIdAfter;  // -2: not looked at
};

// A failing core does not stop the rest: with bitmap 3 and core 0 failing, core 1 is still
// committed and the failure is returned afterwards. A collection that is no plain name is refused
// with 22 before anything is committed.
TEST(SolrEngineInfoTest, HardCommitsGoToEveryTargetTheJobWrote) {
  const std::string failed = "Solr hardcommit request failed";
  const CommitCase cases[] = {
      {"bitmap 0", SOLR_STANDALONE, kUser, "journalmbx", 0, false, {}, 0, "", -1},
      {"bitmap 5", SOLR_STANDALONE, kUser, "journalmbx", 5, false,
       {"solr/usermbx0/update", "solr/usermbx2/update"}, 0, "", -1},
      {"bitmap 0x1FF: cores 0 to 7 only", SOLR_STANDALONE, kUser, "journalmbx", 0x1FF, false,
       {"solr/usermbx0/update", "solr/usermbx1/update", "solr/usermbx2/update",
        "solr/usermbx3/update", "solr/usermbx4/update", "solr/usermbx5/update",
        "solr/usermbx6/update", "solr/usermbx7/update"},
       0, "", -1},
      {"bitmap 3, core 0 failing", SOLR_STANDALONE, kUser, "journalmbx", 3, true,
       {"solr/usermbx0/update", "solr/usermbx1/update"}, 1001, failed, -1},
      {"SolrCloud user mailbox failing", SOLR_CLOUD, kUser, "exch_c1", 0, true,
       {"solr/exch_c1/update"}, 1001, "Solr hard commit request failed", -2},
      {"multi-node user mailbox", SOLR_MULTI_NODE, kUser, "exch_c1", 0, false,
       {"solr/exch_c1/update"}, 0, "", -2},
      {"standalone journal", SOLR_STANDALONE, kJournal, "journalmbx", 0, false,
       {"solr/journalmbx/atomic"}, 0, "", -2},
      {"journal, kind not known", SOLR_TYPE_UNKNOWN, kJournal, "", 0, false,
       {"solr/journalmbx/atomic"}, 0, "", -2},
      {"SolrCloud journal failing", SOLR_CLOUD, kJournal, "exch_j1", 0, true,
       {"solr/exch_j1/atomic"}, 1001, failed, -2},
      {"SolrCloud collection no plain name", SOLR_CLOUD, kUser, "a?b", 0, false, {}, 22, "", -2},
      {"journal collection no plain name", SOLR_STANDALONE, kJournal, "a#b", 0, false, {}, 22, "",
       -2},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Routing r(c.type, c.backupSet, c.collection);
    r.info.setCoreIdBitMap(c.bitMap);
    // Affects the next commit alone, so with several cores it is the first one that fails.
    if (c.firstCommitFails) r.solr.FailNext(RecordingService::kCommit);
    const CUrError err = r.info.submitCommitRequest();
    EXPECT_EQ(c.committed, r.Extensions(RecordingService::kCommit));
    EXPECT_EQ(c.errNo, FXErrorUtil::GetErrNo(err)) << err.AsString();
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, FXErrorUtil::GetMessage(err));
    }
    if (c.coreIdAfter != -2) {
      EXPECT_EQ(c.coreIdAfter, r.info.getCoreId());
    }
    if (c.firstCommitFails) {
      // The log line has the same wording in each failing case, whereas the returned message
      // differs for a SolrCloud user mailbox.
      EXPECT_TRUE(r.log.Contains("Solr hardcommit request failed[url="));
    }
  }
}

// A target is made from the deployment as well as from the core and the
// handler: when the kind, the mailbox kind or the collection changes, the
// next document first sends what the client holds to the old target and
// then goes to the new one.
TEST(SolrEngineInfoTest, ADeploymentChangeSendsWhatIsHeldAndRoutesTheNextDocumentAnew) {
  const struct {
    const char* name;
    SolrType type;
    App::ExchangeMonosweepBackupsetType backupSet;
    std::string collection;
    std::string before;  // the target of the first document
    // Applied between two documents of the same mailbox, so what moves the target is the
    // deployment and not the mailbox.
    std::function<void(SolrEngineInfo&)> change;
    std::string after;  // the target of the second
  } cases[] = {
      // "abc" is on core 6.
      {"standalone to SolrCloud", SOLR_STANDALONE, kUser, "coll1", "solr/usermbx6/update",
       [](SolrEngineInfo& info) { info.setSolrType(SOLR_CLOUD); }, "solr/coll1/update"},
      {"SolrCloud to standalone", SOLR_CLOUD, kJournal, "coll1", "solr/coll1/update",
       [](SolrEngineInfo& info) { info.setSolrType(SOLR_STANDALONE); }, "solr/journalmbx/update"},
      {"another collection", SOLR_CLOUD, kJournal, "coll1", "solr/coll1/update",
       [](SolrEngineInfo& info) { info.setCollectionName("coll2"); }, "solr/coll2/update"},
      {"another mailbox kind", SOLR_STANDALONE, kJournal, "", "solr/journalmbx/update",
       [](SolrEngineInfo& info) { info.setBackupSetType(kUser); }, "solr/usermbx6/update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Routing r(c.type, c.backupSet, c.collection);
    // Routes and holds the first document without sending it, so that there is something to lose
    // or misdirect when the deployment changes.
    ASSERT_FALSE(r.info.setUpdateHandler("abc", false).IsError());
    ASSERT_TRUE(r.Take("first"));
    c.change(r.info);
    // This call notices the change and sends "first" to the old target before it points the client
    // at the new one. The setter alone has no visible effect on the client that the test relies
    // on.
    ASSERT_FALSE(r.info.setUpdateHandler("abc", false).IsError());
    EXPECT_EQ(c.after, r.engine->GetUrlExt());
    ASSERT_TRUE(r.Take("second"));
    // Sends "second", so the recorder ends up with exactly two batches, one for each target.
    ASSERT_FALSE(r.info.flushDocuments("end of log").IsError());

    const auto batches = r.solr.EventsOf(RecordingService::kFlush);
    ASSERT_EQ(2u, batches.size());
    // Each batch must hold a single document. Were the held one kept over the change, both would
    // turn up in the batch for the new target.
    EXPECT_EQ(c.before, batches[0].extension);
    ASSERT_EQ(1u, batches[0].docs.size());
    EXPECT_EQ("first", batches[0].docs[0].id);
    EXPECT_EQ(c.after, batches[1].extension);
    ASSERT_EQ(1u, batches[1].docs.size());
    EXPECT_EQ("second", batches[1].docs[0].id);
    EXPECT_TRUE(r.log.Contains("FlushDocuments() called for [Deployment change.]"));
  }
}

// The client points at a commit target after a commit: the next document,
// whatever its core or handler, is routed as the first of a routing state.
TEST(SolrEngineInfoTest, AfterACommitTheNextDocumentIsRoutedAfresh) {
  const struct {
    const char* name;
    SolrType type;
    App::ExchangeMonosweepBackupsetType backupSet;
    std::string collection;
    std::string before;  // mailbox routed before the commit
    // 1 << 6 is 64, which has bit 6 alone set, so the commit goes to core 6, where "abc" was
    // written.
    int bitMap;
    std::string after;  // mailbox routed after it
    std::string url;    // where the document after the commit goes
    // -1 for the journal, which has no numbered core.
    int coreId;
  } cases[] = {
      // "abc" is on core 6, "abd" on core 7.
      {"the core one past the last committed", SOLR_STANDALONE, kUser, "", "abc", 1 << 6, "abd",
       "solr/usermbx7/update", 7},
      {"the last committed core", SOLR_STANDALONE, kUser, "", "abc", 1 << 6, "abc",
       "solr/usermbx6/update", 6},
      {"a journal committed to the atomic handler", SOLR_CLOUD, kJournal, "exch_j1", "abc", 0,
       "abc", "solr/exch_j1/update", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Routing r(c.type, c.backupSet, c.collection);
    ASSERT_FALSE(r.info.setUpdateHandler(c.before, false).IsError());
    ASSERT_TRUE(r.Take("before"));
    // Empties the client before the commit, so the second flush recorded below can hold nothing
    // but the document routed after it.
    ASSERT_FALSE(r.info.flushDocuments("end of log").IsError());
    r.info.setCoreIdBitMap(c.bitMap);
    ASSERT_FALSE(r.info.submitCommitRequest().IsError());
    // The commit leaves no core and no handler in force. Had core 6 stayed in force, routing "abc"
    // again could be taken for no change; a journal would likewise stay pointed at the atomic
    // handler its commit used.
    EXPECT_EQ(-1, r.info.getCoreId());
    EXPECT_EQ(0, r.info.getUpdateHandlerType());

    ASSERT_FALSE(r.info.setUpdateHandler(c.after, false).IsError());
    EXPECT_STREQ(c.url.c_str(), r.engine->GetUrlExt());
    EXPECT_EQ(c.coreId, r.info.getCoreId());
    ASSERT_TRUE(r.Take("after"));
    ASSERT_FALSE(r.info.flushDocuments("end of log").IsError());
    const auto batches = r.solr.EventsOf(RecordingService::kFlush);
    ASSERT_EQ(2u, batches.size());
    // The extension on the batch itself is checked as well as the client's, as it shows where the
    // document really went.
    EXPECT_EQ(c.url, batches[1].extension);
  }
}

}  // namespace
}  // namespace I2
