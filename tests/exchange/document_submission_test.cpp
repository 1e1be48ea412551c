// Document submission: an item becomes one document for its core or
// collection with the atomic settings of its handler; the standalone cores
// a job wrote to reach the job's core bitmap; a document that is not
// submitted is released and never sent.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/byte_checks.h"
#include "platform/base/config_keys.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/solr_http_service.h"
#include "tests/exchange/submission_fixture.h"
#include "tests/support/case_process.h"
#include "tests/support/http_recorder.h"

namespace I2 {
namespace {

using Solr::RecordingService;
using Utils::ConfigStore;

constexpr App::ExchangeMonosweepBackupsetType kUser = App::EXCHANGE_USER_MAILBOX;
constexpr App::ExchangeMonosweepBackupsetType kJournal = App::EXCHANGE_JOURNAL_MAILBOX;

// ---- one item per deployment: one process per case (the handler settings
// ---- are read once)

struct DeploymentCase {
  const char* name;
  const char* handlerSetting;  // of the kind's user-mailbox handler key
  SolrType kind;
  App::ExchangeMonosweepBackupsetType mailbox;
  KWOpType opType;
  bool stub;
  std::string extension;
  std::string id;
  bool atomic;
  std::string query;
  std::string route;
  bool archiveStep;
  bool stubStep;
};

class DocumentSubmissionTest : public SubmissionTest {
 protected:
  std::string Run(const DeploymentCase& c) {
    const char* key = c.kind == SOLR_CLOUD
                          ? CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER
                          : CONFIGID_INDEXSERVER_LUCENE_USERMBX_CORE_UPDATE_HANDLER;
    ConfigStore::Instance().Set(key, c.handlerSetting);
    UseJob(c.opType);
    Prepare(c.kind, c.mailbox);
    TestItem item = Message("ABC");
    if (c.stub) item.stubFlags(0x200);
    const CUrError err = m_app.pushToSolr(item.get());
    if (err.IsError()) return "error " + err.AsString();
    if (m_app.routing().flushDocuments("test").IsError()) return "flush failed";

    const auto flushes = m_solr.EventsOf(RecordingService::kFlush);
    if (flushes.size() != 1 || flushes[0].docs.size() != 1) return "not one document sent";
    const Solr::DocumentRecord& doc = flushes[0].docs[0];
    std::ostringstream diff;
    if (flushes[0].extension != c.extension) diff << " extension " << flushes[0].extension;
    if (doc.id != c.id) diff << " id " << doc.id;
    if (doc.atomic != c.atomic) diff << " atomic " << doc.atomic;
    if (doc.query != c.query) diff << " query " << doc.query;
    if (doc.route != c.route) diff << " route " << doc.route;
    if (Has(doc, c.kind == SOLR_STANDALONE ? "afid" : "AchiveFileId") != c.archiveStep) {
      diff << " archive step " << !c.archiveStep;
    }
    if (Has(doc, c.kind == SOLR_STANDALONE ? "stubafid" : "StubAFileId") != c.stubStep) {
      diff << " stub step " << !c.stubStep;
    }
    if (m_app.getMailboxGUID() != "ABC") diff << " mailbox " << m_app.getMailboxGUID();
    return diff.str();
  }
};

TEST_F(DocumentSubmissionTest, AnItemGoesToItsTargetWithTheAtomicSettingsOfItsHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "ABC" sums to core 6.
  const DeploymentCase cases[] = {
      {"standalone user mailbox, update handler", "2", SOLR_STANDALONE, kUser, KW_OPTYPE_NONE,
       false, "solr/usermbx6/update", "OBJ-1", false, "", "", true, false},
      {"standalone, atomic handler: the query, no route", "1", SOLR_STANDALONE, kUser,
       KW_OPTYPE_NONE, false, "solr/usermbx6/atomic", "OBJ-1", true, "contentid:OBJ-1", "", true,
       false},
      {"SolrCloud, atomic handler: the query and the lower-case route", "1", SOLR_CLOUD, kUser,
       KW_OPTYPE_NONE, false, "solr/exch_c1/atomic", "abc!obj-1", true, "contentid:abc!obj-1",
       "abc", true, false},
      {"stub with setting 2: atomic, no query, the stub step instead of the archive step", "2",
       SOLR_STANDALONE, kUser, KW_OPTYPE_NONE, true, "solr/usermbx6/update", "OBJ-1", true, "", "",
       false, true},
      {"data-copy message: forced atomic, archive step, no stub step", "2", SOLR_STANDALONE, kUser,
       KW_OPTYPE_DATA_COPY, false, "solr/usermbx6/update", "OBJ-1", true, "", "", true, false},
      {"multi-node: update handler with atomic documents", "1", SOLR_MULTI_NODE, kUser,
       KW_OPTYPE_NONE, false, "solr/exch_c1/update", "abc!obj-1", true, "", "", true, false},
      {"standalone journal: the journal core", "1", SOLR_STANDALONE, kJournal, KW_OPTYPE_NONE,
       false, "solr/journalmbx/update", "OBJ-1", false, "", "", true, false},
  };
  for (const DeploymentCase& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] { return Run(c); }), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// Over HTTP, the atomic handler's document is one update of its id: the
// query it carries is never run as a select.
TEST_F(DocumentSubmissionTest, TheAtomicHandlerSendsOneUpdateOfTheIdAndNoSelect) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
                ConfigStore::Instance().Set(
                    CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER, "1");
                Solr::HttpService http;
                Solr::ScopedService useHttp(http);
                HttpRecorder wire;
                const std::string url = "http://solr:8983/solr/exch_c1/atomic?wt=xml&_route_=abc";
                wire.Reply(url, 200,
                           "<response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
                           "</lst></response>");
                Prepare(SOLR_CLOUD, kUser);
                TestItem item = Message("ABC");
                if (m_app.pushToSolr(item.get()).IsError()) return std::string("push failed");
                if (m_app.routing().flushDocuments("test").IsError()) return std::string("flush");
                const auto requests = wire.Requests();
                if (requests.size() != 1) return "requests: " + std::to_string(requests.size());
                if (requests[0].url != url) return "url " + requests[0].url;
                if (requests[0].body.find("abc!obj-1") == std::string::npos) {
                  return "body " + requests[0].body;
                }
                return std::string();
              }),
              ::testing::ExitedWithCode(0), "");
}

// ---- with the handler settings absent: in this process ------------------------

TEST_F(DocumentSubmissionTest, OnlyANewStandaloneCoreIsReportedToTheJobsBitmap) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  db->CountCalls();
  // "ABC" is core 6, "ABD" core 7.
  for (const char* mailbox : {"ABC", "ABD", "ABD"}) {
    TestItem item = Message(mailbox, std::string("OBJ-") + mailbox);
    ASSERT_FALSE(m_app.pushToSolr(item.get()).IsError()) << mailbox;
  }
  EXPECT_EQ(2u, db->CallCount("updateCoreIdBitMap"));
  EXPECT_EQ((1 << 6) | (1 << 7), db->getCoreIdBitMap(JobId(), "g1", "db1"));

  Prepare(SOLR_STANDALONE, kJournal);
  TestItem item = Message("ABE", "OBJ-J");
  ASSERT_FALSE(m_app.pushToSolr(item.get()).IsError());
  EXPECT_EQ(2u, db->CallCount("updateCoreIdBitMap"));
}

TEST_F(DocumentSubmissionTest, ADocumentNotSubmittedIsReleasedAndNeverSent) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  struct Case {
    const char* name;
    std::function<void(TestItem&)> arrange;
    int errNo;
    std::string logged;
    bool ownError;  // the error's message is the logged text (else another's error)
  } cases[] = {
      {"the message step fails: no owner", [](TestItem& item) { item.path("\\A\\{NOBODY}\\m"); },
       1011, "populateMessageProps() failed for DocId[0x", false},
      {"the client refuses the submit", [this](TestItem&) { m_solr.FailNext(RecordingService::kTake); },
       1001, "failed to submit the document : [0x", true},
      {"the core bitmap cannot be updated",
       [db](TestItem& item) {
         db->SetFailure("updateCoreIdBitMap", 1001);
         item.path("\\A\\{ABD}\\Inbox\\m1");
       },
       1001, "Failed to update coreId bit map with error:[", false},
      {"the client makes no document",
       [this](TestItem&) { m_solr.FailNext(RecordingService::kCreate); }, 1001,
       "Failed to to create the document object with id:[OBJ-1]", true},
  };
  for (const Case& c : cases) {
    m_log.Clear();
    m_solr.Clear();
    db->ClearFailures();
    TestItem item = Message("ABC");
    c.arrange(item);
    const CUrError err = m_app.pushToSolr(item.get());
    EXPECT_EQ(c.errNo, FXErrorUtil::GetErrNo(err)) << c.name;
    EXPECT_TRUE(m_log.Contains(c.logged)) << c.name;
    if (c.ownError) {
      EXPECT_EQ(0u, FXErrorUtil::GetMessage(err).find(c.logged)) << c.name;
    }
    EXPECT_EQ(0u, Engine()->UnsubmittedCount()) << c.name;
    db->ClearFailures();

    TestItem next = Message("ABC", "OBJ-NEXT");
    ASSERT_FALSE(m_app.pushToSolr(next.get()).IsError()) << c.name;
    ASSERT_FALSE(m_app.routing().flushDocuments("test").IsError()) << c.name;
    const auto sent = m_solr.FlushedDocuments();
    ASSERT_EQ(1u, sent.size()) << c.name;
    EXPECT_EQ("OBJ-NEXT", sent[0].id) << c.name;
  }
}

// A document Solr refuses alone, in a batch the bound sent, a routing
// change sent or the end of the log sends, is the failure of its item: the
// items after it are still submitted, the flush at the end of the log
// succeeds, and the log's refused documents are named and counted against
// its job.
TEST_F(DocumentSubmissionTest, DocumentsSolrRefusesAreNamedForTheirLogAndCountedForTheJob) {
  ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "3");
  m_solr.RefuseDocument("OBJ-2", "immense term");  // sent by the bound
  m_solr.RefuseDocument("OBJ-4", "bad number");    // sent by the core change
  m_solr.RefuseDocument("OBJ-6", "bad date");      // sent at the end
  // "ABC" is core 6, "ABD" core 7.
  const std::pair<const char*, const char*> items[] = {
      {"ABC", "OBJ-1"}, {"ABC", "OBJ-2"}, {"ABC", "OBJ-3"},
      {"ABC", "OBJ-4"}, {"ABD", "OBJ-5"}, {"ABD", "OBJ-6"},
  };
  for (const auto& [mailbox, id] : items) {
    TestItem item = Message(mailbox, id);
    ASSERT_FALSE(m_app.pushToSolr(item.get()).IsError()) << id;
  }
  const CUrError err = m_app.FlushDocuments("End of action log file.");
  ConfigStore::Instance().Clear(SolrEngine::kMaxPendingDocsKey);
  EXPECT_FALSE(err.IsError()) << err.AsString();
  BackupJobInfo job("job", "group", "db", 1);
  EXPECT_EQ(3u, m_app.recordRefusedDocuments(&job, "/logs/7"));
  EXPECT_TRUE(
      m_log.Contains("Refused [3] documents of log [/logs/7]: [OBJ-2], [OBJ-4], [OBJ-6]"));
  EXPECT_EQ(3u, job.GetRefusedItemCount());
  EXPECT_EQ("[OBJ-2], [OBJ-4], [OBJ-6]", job.DescribeRefusedItems());
  for (const char* reason : {"]: immense term", "]: bad number", "]: bad date"}) {
    EXPECT_TRUE(m_log.Contains(reason)) << reason;
  }
  std::vector<std::string> sent;
  for (const Solr::DocumentRecord& doc : m_solr.FlushedDocuments()) sent.push_back(doc.id);
  EXPECT_EQ((std::vector<std::string>{"OBJ-1", "OBJ-2", "OBJ-3", "OBJ-4", "OBJ-5", "OBJ-6"}),
            sent);

  // Named once: the next log starts clean.
  TestItem next = Message("ABD", "OBJ-7");
  ASSERT_FALSE(m_app.pushToSolr(next.get()).IsError());
  EXPECT_FALSE(m_app.FlushDocuments("End of action log file.").IsError());
  EXPECT_EQ(0u, m_app.recordRefusedDocuments(&job, "/logs/8"));
  EXPECT_EQ(3u, job.GetRefusedItemCount());
}

// An item whose own content makes no document is refused as Solr refuses
// a document: the call succeeds, nothing of the item is sent or left with
// the client, the items after it are submitted, and it is named and
// counted with the documents Solr refused.
TEST_F(DocumentSubmissionTest, AnItemRefusedForItsOwnContentIsKeptWithSolrsRefusals) {
  const std::string longId(2048, 'g');
  const struct {
    const char* name;
    std::function<void(TestItem&)> arrange;
    std::string named;
    std::string reason;
  } cases[] = {
      {"an id longer than 2047 characters", [&](TestItem& item) { item.objectGuid(longId); },
       std::string(100, 'g') + "... (2048 characters)",
       "Document id of [2048] characters is longer than [2047]"},
      {"no object GUID", [](TestItem& item) { item.objectGuid(""); }, "\\A\\{ABC}\\Inbox\\m1",
       "Document id [] carries nothing of the item's own"},
      {"a path without a mailbox GUID", [](TestItem& item) { item.path("\\A\\{}\\m1"); },
       "OBJ-1", "Mailbox GUID cannot be determined from path [\\A\\{}\\m1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    m_solr.Clear();
    m_solr.RefuseDocument("OBJ-SOLR", "immense term");
    TestItem refused = Message("ABC");
    c.arrange(refused);
    const CUrError err = m_app.pushToSolr(refused.get());
    EXPECT_FALSE(err.IsError()) << err.AsString();
    EXPECT_EQ(0u, Engine()->UnsubmittedCount());
    EXPECT_TRUE(m_log.Contains("Refused the item [" + c.named + "]: "));
    EXPECT_TRUE(m_log.Contains(c.reason)) << c.reason;
    for (const char* id : {"OBJ-NEXT", "OBJ-SOLR"}) {
      TestItem next = Message("ABC", id);
      ASSERT_FALSE(m_app.pushToSolr(next.get()).IsError());
    }
    ASSERT_FALSE(m_app.FlushDocuments("End of action log file.").IsError());
    std::vector<std::string> sent;
    for (const Solr::DocumentRecord& doc : m_solr.FlushedDocuments()) sent.push_back(doc.id);
    EXPECT_EQ((std::vector<std::string>{"OBJ-NEXT", "OBJ-SOLR"}), sent);

    BackupJobInfo job("job", "group", "db", 1);
    EXPECT_EQ(2u, m_app.recordRefusedDocuments(&job, "/logs/9"));
    EXPECT_EQ(2u, job.GetRefusedItemCount());
    EXPECT_EQ("[" + c.named + "], [OBJ-SOLR]", job.DescribeRefusedItems());
  }
}

// Every document id is checked once its last part is in: an id that holds
// nothing of its item (no GUID, or braces, hyphens, blanks or separators
// alone, whatever prefix went in front) is refused and its item named by
// its path, on every deployment and mailbox kind, so that two such items
// never become one document. An id of as many characters as the index
// takes is indexed as itself, one more is refused.
TEST_F(DocumentSubmissionTest, EveryIdIsItsItemsOwnOrTheItemIsRefusedOnEveryDeployment) {
  const std::string path = "\\A\\{ABC}\\Inbox\\m1";
  // The id's prefix on a cloud user mailbox.
  const std::string route = "abc!";
  const struct {
    const char* name;
    KWOpType opType;
    // The object GUID, given the length of the prefix the id gets.
    std::function<std::string(size_t)> guid;
    bool indexed;
  } cases[] = {
      {"empty", KW_OPTYPE_NONE, [](size_t) { return std::string(); }, false},
      {"braces only", KW_OPTYPE_NONE, [](size_t) { return std::string("{}"); }, false},
      {"braces and hyphens", KW_OPTYPE_NONE, [](size_t) { return std::string("{--}"); }, false},
      {"blanks", KW_OPTYPE_NONE, [](size_t) { return std::string("  "); }, false},
      {"a separator", KW_OPTYPE_NONE, [](size_t) { return std::string("!"); }, false},
      {"the prefix itself in a data copy", KW_OPTYPE_DATA_COPY,
       [](size_t prefix) { return prefix == 0 ? std::string() : std::string("ABC!"); }, false},
      {"one character", KW_OPTYPE_NONE, [](size_t) { return std::string("x"); }, true},
      {"2047 characters with the prefix", KW_OPTYPE_NONE,
       [](size_t prefix) { return std::string(2047 - prefix, 'g'); }, true},
      {"2048 characters with the prefix", KW_OPTYPE_NONE,
       [](size_t prefix) { return std::string(2048 - prefix, 'g'); }, false},
  };
  for (const SolrType kind : {SOLR_STANDALONE, SOLR_CLOUD}) {
    for (const auto mailbox : {kUser, kJournal}) {
      const std::string prefix = kind == SOLR_CLOUD && mailbox == kUser ? route : "";
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind == SOLR_CLOUD ? "cloud " : "standalone ") +
                     (mailbox == kUser ? "user mailbox: " : "journal: ") + c.name);
        m_log.Clear();
        m_solr.Clear();
        UseJob(c.opType);
        Prepare(kind, mailbox);
        const std::string guid = c.guid(prefix.size());
        TestItem item = Message("ABC", guid);
        const CUrError err = m_app.pushToSolr(item.get());
        EXPECT_FALSE(err.IsError()) << err.AsString();
        ASSERT_FALSE(m_app.FlushDocuments("End of action log file.").IsError());
        std::vector<std::string> sent;
        for (const Solr::DocumentRecord& doc : m_solr.FlushedDocuments()) sent.push_back(doc.id);
        BackupJobInfo job("job", "group", "db", 1);
        const size_t refused = m_app.recordRefusedDocuments(&job, "/logs/9");
        if (c.indexed) {
          const std::string id = prefix + (kind == SOLR_CLOUD ? Bytes::Lower(guid) : guid);
          EXPECT_EQ(std::vector<std::string>{id}, sent);
          EXPECT_EQ(0u, refused);
        } else {
          EXPECT_TRUE(sent.empty()) << sent.front();
          EXPECT_EQ(1u, refused);
          // A long id names its item by the id's start; an empty one by
          // the item's path.
          if (guid.size() < 100) {
            EXPECT_EQ("[" + path + "]", job.DescribeRefusedItems());
          }
        }
      }
    }
  }
}

// A data copy into the case manager's shared collection puts the client id
// in front of its ids as well: items whose ids hold nothing but the
// prefixes are refused each, never made documents that one id names.
TEST_F(DocumentSubmissionTest, ASharedCollectionsItemsWhoseIdsArePrefixesAloneAreRefusedEach) {
  for (const auto mailbox : {kUser, kJournal}) {
    SCOPED_TRACE(mailbox == kUser ? "user mailbox" : "journal");
    m_solr.Clear();
    UseJob(KW_OPTYPE_DATA_COPY);
    Prepare(SOLR_CLOUD, mailbox);
    m_app.setSharedCollection(1);
    m_app.setClientId(42);
    for (const char* guid : {"", "{}", "x"}) {
      TestItem item = Message("ABC", guid);
      EXPECT_FALSE(m_app.pushToSolr(item.get()).IsError()) << guid;
    }
    ASSERT_FALSE(m_app.FlushDocuments("End of action log file.").IsError());
    std::vector<std::string> sent;
    for (const Solr::DocumentRecord& doc : m_solr.FlushedDocuments()) sent.push_back(doc.id);
    EXPECT_EQ(std::vector<std::string>{mailbox == kUser ? "42!abc!x" : "42!x"}, sent);
    BackupJobInfo job("job", "group", "db", 1);
    EXPECT_EQ(2u, m_app.recordRefusedDocuments(&job, "/logs/9"));
  }
}

}  // namespace
}  // namespace I2
