// The metainfo questions of the file-system family as Solr sees them: the
// exact select URLs, and what each operation makes of the replies.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/zentra_call_helper.h"
#include "support/http_recorder.h"
#include "support/loopback_http_server.h"
#include "support/nested_xml.h"

namespace I2 {
namespace {

using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;

// The group GUID has braces and the application GUID has none. Both stand in the expected URLs
// exactly as written here, so the comparisons also fail if braces get percent-encoded on the way.
constexpr const char* kGroup = "{6f1d2c3b-aa00-4e11-9b22-0c0ffee00001}";
constexpr const char* kAppGuid = "6f1d2c3b-aa00-4e11-9b22-0c0ffee000a1";
constexpr const char* kDb = "db1";
constexpr const char* kBase = "http://solr1:8983/solr/metainfo_1";
// Above 4294967295: a job id that only fits 64 bits.
constexpr uint64_t kBigJobId = 4294967296ull + 7;

// Wraps document elements in the frame of a Solr XML answer. numFound stays 1 whatever is passed
// in, yet the tests expect no entries for no documents and one entry each for several, so a reader
// must go by the elements and not by this count.
std::string Reply(const std::string& docs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
         "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
         "<result name=\"response\" numFound=\"1\" start=\"0\">" +
         docs + "</result></response>";
}

// The URLs are compared as whole strings, so the order of the clauses, the "%20" for each space
// and the row limit all matter. The application clause sits between the group and the IdxInfoType
// clause; moving it in the query code breaks the comparison even though Solr would select the same
// documents.
std::string AfileListUrl(bool withApp) {
  return std::string(kBase) + "/select?q=BackupSetGUID:" + kGroup +
         (withApp ? std::string("%20AND%20ApplicationGUID:") + kAppGuid : std::string()) +
         "%20AND%20IdxInfoType:AFILEID&fl=AchiveFileId,PlexaNumber&wt=xml&rows=10000000";
}

// Only JobId is requested back, because the check compares the returned ids with the asked one.
std::string CommittedUrl(uint64_t jobId) {
  return std::string(kBase) + "/select?q=BackupSetGUID:" + kGroup +
         "%20AND%20JobId:" + std::to_string(jobId) +
         "%20AND%20IdxInfoType:AFILEID%20AND%20IdxIsJobCommitted:true"
         "&fl=JobId&wt=xml&rows=10000000";
}

// This query is scoped by application, with no group clause, and excludes the job passed in, so
// that job's own record cannot be what makes the answer true.
std::string SynthfullUrl(uint64_t jobId) {
  return std::string(kBase) + "/select?q=ApplicationGUID:" + kAppGuid +
         "%20AND%20NOT%20JobId:" + std::to_string(jobId) +
         "%20AND%20IdxInfoType:AFILEID%20AND%20IdxIsJobCommitted:true"
         "&fl=JobId,IdxJobType&wt=xml&rows=10000000";
}

// Unlike the other three selects, this one asks for a single row. The reply test below relies on
// that: a long answer the listing accepts is too long here.
std::string SubclientUrl() {
  return std::string(kBase) + "/select?q=BackupSetGUID:" + kGroup +
         "%20AND%20IdxInfoType:AFILEID&fl=ApplicationId,ApplicationGUID&wt=xml&rows=1";
}

// Runs the application object against recorded HTTP. The database manager, the call helper and the
// config table are process-wide singletons, so settings made in one test would reach the next if
// they were not reset. A test registers replies in m_http, calls m_app, then looks at the result
// and at the requests m_http has recorded.
class MetainfoQueriesTest : public ::testing::Test {
 protected:
  // Resets come before the configuration, since a later Reset would drop it. Giving "metainfo" a
  // collection URL of its own makes that URL the start of each select, which is why the expected
  // URLs begin with kBase and do not contain the database name.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    DbConfig config;
    config.collectionUrls["metainfo"] = kBase;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    // The cast gives null if the factory returns an object of another family. The assertion then
    // ends SetUp, and gtest skips the test body after a fatal failure there, so tests can use
    // m_app without checking it.
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(17)));
    ASSERT_NE(m_app, nullptr);
  }
  // The application goes first, while the singletons still hold the settings it was used with. The
  // config table is reset only here and not in SetUp, so tests that add subclients depend on this
  // step.
  void TearDown() override {
    m_app.reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Builds a request with two valid GUIDs by default; a test overrides the one field it wants to
  // be wrong.
  AfileTobackupSetGUID AfileRequest(const std::string& group = kGroup,
                                    const std::string& app = kAppGuid) {
    AfileTobackupSetGUID request;
    request.SetString(AfileTobackupSetGUID::kBackupSetGuid, group);
    request.SetString(AfileTobackupSetGUID::kAppGuid, app);
    return request;
  }

  HttpRecorder m_http;
  std::unique_ptr<IdxLuceneFSApp> m_app;
};

// No replies are registered, so the operations fail and their results are ignored. Only the
// request that went out counts.
TEST_F(MetainfoQueriesTest, SelectUrlsAreExact) {
  struct Case {
    const char* name;
    std::function<void(IdxLuceneFSApp&)> call;
    std::string url;
  };
  const Case cases[] = {
      {"archive files",
       [](IdxLuceneFSApp& app) {
         // A lambda without captures cannot call the fixture's AfileRequest, so the request is
         // built in place. It names an application, yet the expected URL has no ApplicationGUID
         // clause, because the filter has not been switched on for the group.
         AfileTobackupSetGUID request;
         request.SetString(AfileTobackupSetGUID::kBackupSetGuid, kGroup);
         request.SetString(AfileTobackupSetGUID::kAppGuid, kAppGuid);
         app.GetAfileNumList(&request);
       },
       AfileListUrl(false)},
      {"committed job", [](IdxLuceneFSApp& app) { app.isJobCommitted(kBigJobId, kGroup, kDb); },
       CommittedUrl(kBigJobId)},
      {"synthetic full",
       [](IdxLuceneFSApp& app) { app.CanOptimizeSynthfullPlayback(kGroup, kDb, kAppGuid, 42); },
       SynthfullUrl(42)},
      {"subclient",
       [](IdxLuceneFSApp& app) {
         std::string guid;
         uint64_t id = 0;
         app.GetSubclientInfoForCloudLaptopBackupset(kGroup, kDb, guid, id);
       },
       SubclientUrl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the URLs of earlier cases would still be listed. Comparing with a vector of one
    // element also proves that the operation sends no second request.
    m_http.Clear();
    c.call(*m_app);
    EXPECT_EQ(m_http.Urls(), std::vector<std::string>{c.url});
    EXPECT_EQ(m_http.Last().method, "GET");
  }
}

TEST_F(MetainfoQueriesTest, ArchiveFileQueryNamesTheApplicationOnlyWhenAsked) {
  // The filter is switched per group in the call helper. The request is the same as in the exact
  // URL test, so the extra clause can only come from this switch, and the call count pins that one
  // listing asks the helper once.
  Utils::ZentraCallHelper::Instance()->SetAppGuidFilterNeeded(kGroup, true);
  AfileTobackupSetGUID request = AfileRequest();
  m_app->GetAfileNumList(&request);
  EXPECT_EQ(m_http.Urls(), std::vector<std::string>{AfileListUrl(true)});
  EXPECT_EQ(Utils::ZentraCallHelper::Instance()->CallCount("IsAppGuidFilterNeeded"), 1u);
}

// Each kind of reply, per operation.
TEST_F(MetainfoQueriesTest, EmptyDocumentlessAndUnreadableRepliesPerOperation) {
  // The three failures share error number 22 and can be told apart only by their message, so
  // expectOutcome compares the full text.
  enum Outcome { kSuccess, kFetchFailed, kEmptyReply, kUnparsed };
  struct Case {
    const char* name;
    bool answered;
    std::string body;
    Outcome afileList;  // GetAfileNumList
    Outcome subclient;  // GetSubclientInfoForCloudLaptopBackupset
  };
  // The two columns differ in two rows. An empty body is a listing without entries but an error
  // for the subclient, and the 200000 byte answer is read by the listing, which asks for 10000000
  // rows, but is a failed fetch for the subclient.
  const Case cases[] = {
      {"no answer", false, "", kFetchFailed, kFetchFailed},
      {"empty body", true, "", kSuccess, kEmptyReply},
      {"no documents", true, Reply(""), kSuccess, kSuccess},
      {"not XML", true, "<response><result>", kUnparsed, kUnparsed},
      {"no result element", true, "<response><lst name=\"responseHeader\"/></response>", kUnparsed,
       kUnparsed},
      {"value without a name", true, Reply("<doc><long>5</long><int>1</int></doc>"), kUnparsed,
       kUnparsed},
      {"nested too deep", true, Reply("<doc>" + testing::NestedXml(3000) + "</doc>"), kUnparsed,
       kUnparsed},
      // The subclient's select asks for one row.
      {"an answer past the bytes of one row", true,
       "<response><str name=\"pad\">" + std::string(200000, 'p') +
           "</str><result name=\"response\" numFound=\"0\" start=\"0\"/></response>",
       kSuccess, kFetchFailed},
  };
  // Takes the URL and the body because the messages quote them; the body passes through
  // LoggedPeerText, the same shortening the message is expected to use.
  auto expectOutcome = [](const CUrError& err, Outcome outcome, const std::string& url,
                          const std::string& body) {
    switch (outcome) {
      case kSuccess:
        EXPECT_FALSE(err.IsError()) << err.AsString();
        break;
      case kFetchFailed:
        // An answer that never came and an answer over the size limit both read as ret [-1].
        EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
        EXPECT_EQ(FXErrorUtil::GetMessage(err), "Failed to fech from url [" + url + "], ret [-1]");
        break;
      case kEmptyReply:
        EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
        EXPECT_EQ(FXErrorUtil::GetMessage(err),
                  "Failed to fech from url [" + url + "], empty response");
        break;
      case kUnparsed:
        EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
        // A long reply shows as its head and its size.
        EXPECT_EQ(FXErrorUtil::GetMessage(err),
                  "Failed to parse response from url [" + url + "], response [" +
                      I2::Utils::LoggedPeerText(body) + "]");
        break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_http.Clear();
    // The same body is registered under all four URLs, so one case runs through each operation. An
    // unanswered case registers nothing.
    for (const std::string& url :
         {AfileListUrl(false), CommittedUrl(7), SynthfullUrl(7), SubclientUrl()}) {
      if (c.answered) m_http.Reply(url, 200, c.body);
    }

    AfileTobackupSetGUID request = AfileRequest();
    expectOutcome(m_app->GetAfileNumList(&request), c.afileList, AfileListUrl(false), c.body);
    EXPECT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 0u);

    // These two return a plain bool and have no way to report an error, so false covers both "no"
    // and "could not be read". In no row may a bad reply turn into true.
    EXPECT_FALSE(m_app->isJobCommitted(7, kGroup, kDb));
    EXPECT_FALSE(m_app->CanOptimizeSynthfullPlayback(kGroup, kDb, kAppGuid, 7));

    // The start values show that the outputs are written only when a value was found. They stay as
    // they were after each failure and also after a success without documents.
    std::string guid = "kept-guid";
    uint64_t id = 99;
    expectOutcome(m_app->GetSubclientInfoForCloudLaptopBackupset(kGroup, kDb, guid, id),
                  c.subclient, SubclientUrl(), c.body);
    EXPECT_EQ(guid, "kept-guid");
    EXPECT_EQ(id, 99u);
    // One request per operation: a failed or unreadable answer is not asked for again.
    EXPECT_EQ(m_http.Requests().size(), 4u);
  }
}

// The first document has its fields in the usual order, the second has them reversed with an
// unknown field between, and the third is empty.
TEST_F(MetainfoQueriesTest, ArchiveFilesAreAppendedOnePerDocument) {
  m_http.Reply(AfileListUrl(false), 200,
               Reply("<doc><long name=\"AchiveFileId\">11</long><int name=\"PlexaNumber\">2</int>"
                     "</doc>"
                     "<doc><int name=\"PlexaNumber\">-3</int><str name=\"Other\">x</str>"
                     "<long name=\"AchiveFileId\">3000000000</long></doc>"
                     "<doc/>"));
  AfileTobackupSetGUID request = AfileRequest();
  // An entry that is already in the request must survive. It keeps index 0, so the three documents
  // land at 1 to 3 and the list ends with 4 entries.
  request.AddToList(AfileTobackupSetGUID::kAgedAfiles).SetInt64(AgedAfile::kAfileId, 5);

  ASSERT_FALSE(m_app->GetAfileNumList(&request).IsError());
  ASSERT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 4u);
  const LxMessageBase& first = request.ListAt(AfileTobackupSetGUID::kAgedAfiles, 1);
  EXPECT_EQ(first.GetInt64(AgedAfile::kKeepFlag), 1);
  EXPECT_EQ(first.GetUInt32(AgedAfile::kAfileId), 11u);
  EXPECT_EQ(first.GetUInt32(AgedAfile::kDeploymentNumber), 2u);
  const LxMessageBase& second = request.ListAt(AfileTobackupSetGUID::kAgedAfiles, 2);
  EXPECT_EQ(second.GetInt64(AgedAfile::kKeepFlag), 1);
  // 3000000000 is above INT32_MAX. By the rule checked in the next test it is held as 3000000000 -
  // 4294967296 = -1294967296, and reading it as unsigned gives the original number back.
  EXPECT_EQ(second.GetUInt32(AgedAfile::kAfileId), 3000000000u);
  EXPECT_EQ(second.GetInt32(AgedAfile::kDeploymentNumber), -3);
  // A document without the values still gives an entry.
  const LxMessageBase& third = request.ListAt(AfileTobackupSetGUID::kAgedAfiles, 3);
  EXPECT_EQ(third.GetInt64(AgedAfile::kKeepFlag), 1);
  EXPECT_FALSE(third.Has(AgedAfile::kAfileId));
  EXPECT_FALSE(third.Has(AgedAfile::kDeploymentNumber));
}

TEST_F(MetainfoQueriesTest, ArchiveFileIdsReadInEitherFormAgingWrites) {
  // Aging writes ids from 2147483648 up as negative numbers; both forms of
  // one id give the same entry.
  const struct {
    const char* text;
    int64_t afileId;
  } cases[] = {
      {"4294967295", -1}, {"-1", -1}, {"2147483648", INT32_MIN}, {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX}, {"0", 0},
  };
  // The cases sit on the edges of the signed range. From 2147483648 up, 4294967296 is subtracted:
  // 4294967295 becomes -1 and 2147483648 becomes INT32_MIN, while 2147483647 stays as it is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m_http.Clear();
    m_http.Reply(AfileListUrl(false), 200,
                 Reply(std::string("<doc><long name=\"AchiveFileId\">") + c.text + "</long></doc>"));
    AfileTobackupSetGUID request = AfileRequest();
    ASSERT_FALSE(m_app->GetAfileNumList(&request).IsError());
    ASSERT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 1u);
    EXPECT_EQ(request.ListAt(AfileTobackupSetGUID::kAgedAfiles, 0).GetInt64(AgedAfile::kAfileId),
              c.afileId);
  }
}

TEST_F(MetainfoQueriesTest, ArchiveFileIdThatIsNotA32BitNumberStopsTheListing) {
  // The first two lie one step outside the accepted range of -2147483648 to 4294967295. The others
  // are no numbers: trailing letters, a doubled sign and an empty text, which must not be read as
  // 0.
  for (const char* bad : {"4294967296", "-2147483649", "12x", "--1", ""}) {
    SCOPED_TRACE(bad);
    m_http.Clear();
    m_http.Reply(AfileListUrl(false), 200,
                 Reply("<doc><long name=\"AchiveFileId\">1</long></doc>"
                       "<doc><long name=\"AchiveFileId\">" +
                       std::string(bad) + "</long></doc>"));
    AfileTobackupSetGUID request = AfileRequest();
    // The good document comes first, so the call fails with a partly filled list. A caller has to
    // look at the error, since a list with entries does not mean a complete listing.
    const CUrError err = m_app->GetAfileNumList(&request);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    // The entry of the document read before stays.
    EXPECT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 1u);
  }
}

TEST_F(MetainfoQueriesTest, ArchiveFileIdsInTheRecordsSignedFormAreListedAsTheyAre) {
  m_http.Reply(AfileListUrl(false), 200,
               Reply("<doc><long name=\"AchiveFileId\">-5</long><int name=\"PlexaNumber\">2</int>"
                     "</doc><doc><long name=\"AchiveFileId\">4294967291</long></doc>"));
  AfileTobackupSetGUID request = AfileRequest();
  ASSERT_FALSE(m_app->GetAfileNumList(&request).IsError());
  ASSERT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 2u);
  // Both documents name the same id: 4294967291 - 4294967296 = -5. They still give two entries, so
  // equal ids are not merged.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(request.ListAt(AfileTobackupSetGUID::kAgedAfiles, i).GetInt64(AgedAfile::kAfileId),
              -5);
  }
}

TEST_F(MetainfoQueriesTest, TextsThatAreNotGuidsAreRefusedWithoutARequest) {
  // Put into the query unchanged, each of these texts would alter its structure: an added clause,
  // an added parameter, a closed group or a bare space. The expected answer is a refusal, not an
  // escaped query.
  const std::string crafted = "x%20OR%20*:*";
  AfileTobackupSetGUID badGroup = AfileRequest(crafted, kAppGuid);
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetAfileNumList(&badGroup)), 22);

  // With the filter on, the application GUID would become part of the query, so its text matters
  // to this listing.
  Utils::ZentraCallHelper::Instance()->SetAppGuidFilterNeeded(kGroup, true);
  AfileTobackupSetGUID badApp = AfileRequest(kGroup, "a&rows=1");
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetAfileNumList(&badApp)), 22);

  EXPECT_FALSE(m_app->isJobCommitted(7, "g) OR (*:*", kDb));
  EXPECT_FALSE(m_app->CanOptimizeSynthfullPlayback(kGroup, kDb, "", 7));
  std::string guid;
  uint64_t id = 0;
  EXPECT_EQ(
      FXErrorUtil::GetErrNo(m_app->GetSubclientInfoForCloudLaptopBackupset("g h", kDb, guid, id)),
      22);
  // The bool operations return false for a refusal and for a negative answer alike, so only the
  // empty request list shows that nothing was sent.
  EXPECT_TRUE(m_http.Requests().empty());
}

// The asked id is 4294967296 + 7 = 4294967303, whose low 32 bits are 7. A comparison cut to 32
// bits would therefore accept the document with JobId 7. The returned value is compared again
// although the query already filters by it, and it counts only as a "long" named JobId, in
// whichever document it stands.
TEST_F(MetainfoQueriesTest, CommittedJobIsFoundByItsWhole64BitId) {
  const struct {
    const char* name;
    std::string docs;
    bool committed;
  } cases[] = {
      {"64-bit id", "<doc><long name=\"JobId\">4294967303</long></doc>", true},
      {"second document",
       "<doc><long name=\"JobId\">7</long></doc>"
       "<doc><long name=\"JobId\">4294967303</long></doc>",
       true},
      {"low 32 bits only", "<doc><long name=\"JobId\">7</long></doc>", false},
      {"another type", "<doc><int name=\"JobId\">4294967303</int></doc>", false},
      {"another field", "<doc><long name=\"AchiveFileId\">4294967303</long></doc>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_http.Clear();
    m_http.Reply(CommittedUrl(kBigJobId), 200, Reply(c.docs));
    EXPECT_EQ(m_app->isJobCommitted(kBigJobId, kGroup, kDb), c.committed);
  }
}

TEST_F(MetainfoQueriesTest, CommittedCheckAsksNothingForCloudLaptopsOrWithoutBaseUrl) {
  // Starts from a state in which the check answers true, so the changes made afterwards are what
  // turns it to false. Clear drops this first request, which makes the empty list at the end cover
  // the later calls alone.
  m_http.Reply(CommittedUrl(7), 200, Reply("<doc><long name=\"JobId\">7</long></doc>"));
  ASSERT_TRUE(m_app->isJobCommitted(7, kGroup, kDb));
  m_http.Clear();

  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  EXPECT_FALSE(m_app->isJobCommitted(7, kGroup, kDb));
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, false);
  // A failed cloud laptop question ends the check as well: the answer is false and Solr is not
  // asked.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop", FXERR(22, "no answer"));
  EXPECT_FALSE(m_app->isJobCommitted(7, kGroup, kDb));
  // Takes the injected error away again; otherwise it would answer the next check and hide the
  // effect of the missing URL.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop", CUrError::Success());

  // The collection URL is empty and solrBaseUrl is not set either, so there is nothing to build a
  // select from.
  DbConfig noUrl;
  noUrl.collectionUrls["metainfo"] = "";
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(noUrl);
  EXPECT_FALSE(m_app->isJobCommitted(7, kGroup, kDb));
  EXPECT_FALSE(m_app->CanOptimizeSynthfullPlayback(kGroup, kDb, kAppGuid, 7));
  EXPECT_TRUE(m_http.Requests().empty());
}

TEST_F(MetainfoQueriesTest, SynthfullPlaybackIsOptimisableAfterJobsOfType2Or8) {
  // The cases behave like a test of bits: 10 is 2 + 8 and passes, while 0, 1 and 4 contain neither
  // bit and do not. One matching job among several is enough, and no jobs at all gives false.
  const struct {
    std::vector<uint32_t> jobTypes;
    bool optimisable;
  } cases[] = {
      {{2}, true}, {{8}, true}, {{10}, true}, {{0, 1, 4}, false}, {{1, 4, 8}, true}, {{}, false},
  };
  EvDebugCapture log;
  for (const auto& c : cases) {
    std::string docs;
    // Job ids count up from 100, so each document can be recognised in the log. For {1, 4, 8} the
    // match is the third document, job 102 with type 8.
    for (size_t i = 0; i < c.jobTypes.size(); ++i) {
      docs += "<doc><long name=\"JobId\">" + std::to_string(100 + i) +
              "</long><int name=\"IdxJobType\">" + std::to_string(c.jobTypes[i]) + "</int></doc>";
    }
    SCOPED_TRACE(docs);
    m_http.Clear();
    log.Clear();
    m_http.Reply(SynthfullUrl(kBigJobId), 200, Reply(docs));
    EXPECT_EQ(m_app->CanOptimizeSynthfullPlayback(kGroup, kDb, kAppGuid, kBigJobId), c.optimisable);
    // The expected log line names the last job, so a new case that expects true must put its
    // matching type last. The guard also keeps the empty list away from size() - 1, which would
    // wrap around.
    if (c.optimisable) {
      const size_t last = c.jobTypes.size() - 1;
      EXPECT_TRUE(log.Contains("JobId [" + std::to_string(100 + last) + "] jobType [" +
                               std::to_string(c.jobTypes[last]) + "] exists in index"));
    }
  }
}

// Values are taken field by field and not per document: the GUID comes from the second document
// while the id stays that of the first, because only an "int" ApplicationId counts.
TEST_F(MetainfoQueriesTest, SubclientOfACloudLaptopBackupSetLaterValuesWin) {
  m_http.Reply(SubclientUrl(), 200,
               Reply("<doc><int name=\"ApplicationId\">12</int>"
                     "<str name=\"ApplicationGUID\">first</str></doc>"
                     "<doc><str name=\"ApplicationGUID\">second</str>"
                     "<long name=\"ApplicationId\">77</long></doc>"));
  std::string guid;
  uint64_t id = 0;
  ASSERT_FALSE(m_app->GetSubclientInfoForCloudLaptopBackupset(kGroup, kDb, guid, id).IsError());
  EXPECT_EQ(guid, "second");
  EXPECT_EQ(id, 12u);  // a "long" ApplicationId is not read
}

TEST_F(MetainfoQueriesTest, BaseUrlComesFromTheDatabaseManager) {
  std::string url = "before";
  ASSERT_FALSE(m_app->GetSolrBaseUrl(kGroup, kDb, "metainfo", url).IsError());
  EXPECT_EQ(url, kBase);
  // The injected failure of the server lookup comes back with its own number, and the output URL
  // keeps its old text. The listing depends on the same lookup, so it ends before a request is
  // sent.
  IdxLuceneDbManager::Instance()->SetFailure("GetSolrSrvr", 22);
  url = "before";
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetSolrBaseUrl(kGroup, kDb, "metainfo", url)), 22);
  EXPECT_EQ(url, "before");
  AfileTobackupSetGUID request = AfileRequest();
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetAfileNumList(&request)), 22);
  EXPECT_TRUE(m_http.Requests().empty());
}

// Over a real connection the select goes out as written: braces of GUIDs
// and the "%20" of the query text reach Solr unchanged.
TEST(MetainfoOverHttpTest, CommittedCheckReachesSolrAsWritten) {
  // The handler ignores the request and always reports the job as committed, so the true result
  // says nothing about the URL. The recorded target below is what proves it.
  LoopbackHttpServer solr([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{
        200,
        "application/xml",
        Reply("<doc><long name=\"JobId\">" + std::to_string(kBigJobId) + "</long></doc>"),
        {}};
  });
  // These tests do not use the fixture, so no HttpRecorder is in place and the singletons have to
  // be set up and reset by hand.
  IdxLuceneDbManager::Instance()->Reset();
  Utils::ZentraCallHelper::Instance()->Reset();
  DbConfig config;
  config.collectionUrls["metainfo"] = solr.Url("/solr/metainfo_1");
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(1));

  EXPECT_TRUE(app->isJobCommitted(kBigJobId, kGroup, kDb));
  const std::vector<LoopbackHttpServer::Request> received = solr.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, std::string("/solr/metainfo_1/select?q=BackupSetGUID:") + kGroup +
                                    "%20AND%20JobId:4294967303%20AND%20IdxInfoType:AFILEID%20AND%20"
                                    "IdxIsJobCommitted:true&fl=JobId&wt=xml&rows=10000000");
  app.reset();
  // The configured URL points at a server that ends with this test, so it must not stay behind for
  // others.
  IdxLuceneDbManager::Instance()->Reset();
}

// A Solr on loopback whose answers nest too deep or carry numbers that are
// no numbers: every question ends with an unreadable answer, none with a
// value read from part of the text.
TEST(MetainfoOverHttpTest, HostileAnswersAreUnreadable) {
  // In the second case a parser that stops at the first non-digit would read 7 from "7 garbage"
  // and call job 7 committed. IdxJobType 2 is valid and would make playback optimisable by itself,
  // so false there shows that the bad job id spoils the answer.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"nested too deep", Reply("<doc><long name=\"JobId\">7</long>" + testing::NestedXml(30000) + "</doc>")},
      {"job id with trailing text", Reply("<doc><long name=\"JobId\">7 garbage</long>"
                                          "<long name=\"AchiveFileId\">7 garbage</long>"
                                          "<int name=\"IdxJobType\">2</int>"
                                          "<int name=\"ApplicationId\">7 garbage</int></doc>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler holds the case by reference. That works because the server is created inside the
    // loop body and is gone before the next case.
    LoopbackHttpServer solr([&c](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Reply{200, "application/xml", c.body, {}};
    });
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    DbConfig config;
    config.collectionUrls["metainfo"] = solr.Url("/solr/metainfo_1");
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    std::unique_ptr<IdxLuceneFSApp> app(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(1)));
    ASSERT_NE(app, nullptr);

    AfileTobackupSetGUID request;
    request.SetString(AfileTobackupSetGUID::kBackupSetGuid, kGroup);
    request.SetString(AfileTobackupSetGUID::kAppGuid, kAppGuid);
    EXPECT_EQ(FXErrorUtil::GetErrNo(app->GetAfileNumList(&request)), 22);
    EXPECT_EQ(request.ListSize(AfileTobackupSetGUID::kAgedAfiles), 0u);
    EXPECT_FALSE(app->isJobCommitted(7, kGroup, kDb));
    EXPECT_FALSE(app->CanOptimizeSynthfullPlayback(kGroup, kDb, kAppGuid, 8));
    std::string guid = "kept";
    uint64_t id = 99;
    EXPECT_EQ(
        FXErrorUtil::GetErrNo(app->GetSubclientInfoForCloudLaptopBackupset(kGroup, kDb, guid, id)),
        22);
    EXPECT_EQ(id, 99u);
    // All four questions did reach the server, so the failures come from reading the answers and
    // not from refusing to ask.
    EXPECT_EQ(solr.Requests().size(), 4u);
  }
  IdxLuceneDbManager::Instance()->Reset();
}

// Without a configured collection URL the database name goes into the
// URL, so a name that is not a plain name stops every question before it
// is sent.
TEST(MetainfoOverHttpTest, ADatabaseNameThatWouldRewriteTheUrlSendsNothing) {
  LoopbackHttpServer solr([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "application/xml", Reply(""), {}};
  });
  IdxLuceneDbManager::Instance()->Reset();
  Utils::ZentraCallHelper::Instance()->Reset();
  DbConfig config;
  // Only the base is set, so the collection part is built from the database name: "db1" gives
  // /solr/metainfo_db1.
  config.solrBaseUrl = solr.Url("");
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  std::unique_ptr<IdxLuceneFSApp> app(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(1)));
  ASSERT_NE(app, nullptr);

  // The names would start a query string, step out of the path or put a space into the URL.
  for (const std::string db : {"db?q=*:*&rows=1#", "x/../../admin/cores?action=UNLOAD#", "a b"}) {
    SCOPED_TRACE(db);
    EXPECT_FALSE(app->isJobCommitted(7, kGroup, db));
    EXPECT_FALSE(app->CanOptimizeSynthfullPlayback(kGroup, db, kAppGuid, 8));
    std::string guid;
    uint64_t id = 0;
    EXPECT_EQ(
        FXErrorUtil::GetErrNo(app->GetSubclientInfoForCloudLaptopBackupset(kGroup, db, guid, id)),
        22);
    // The listing request is given no database name here, so the same text goes in as the
    // application GUID.
    AfileTobackupSetGUID request;
    request.SetString(AfileTobackupSetGUID::kBackupSetGuid, kGroup);
    request.SetString(AfileTobackupSetGUID::kAppGuid, db);
    EXPECT_EQ(FXErrorUtil::GetErrNo(app->GetAfileNumList(&request)), 22);
  }
  EXPECT_TRUE(solr.Requests().empty());
  // A plain name is asked as before.
  EXPECT_FALSE(app->isJobCommitted(7, kGroup, "db1"));
  ASSERT_EQ(solr.Requests().size(), 1u);
  // 29 is the length of the expected prefix, and the two have to change together.
  EXPECT_EQ(solr.Requests()[0].target.compare(0, 29, "/solr/metainfo_db1/select?q=B"), 0)
      << solr.Requests()[0].target;
  IdxLuceneDbManager::Instance()->Reset();
}

// Adds databases that list jobs. m_root is a member, so it exists before SetUp runs and is
// destroyed only after TearDown.
class AppIdFromBackupSetTest : public MetainfoQueriesTest {
 protected:
  // Writes one job per GUID in the given order; an empty list gives a database without jobs. A
  // failed assertion leaves only this helper, and the calling test goes on.
  void WriteJobs(const std::string& backupSet, const std::vector<std::string>& appGuids) {
    Indexing::DbProps props;
    for (const std::string& guid : appGuids) {
      props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, guid);
    }
    ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(backupSet, backupSet), props), 0);
  }
  testing::TempDataRoot m_root;
};

TEST_F(AppIdFromBackupSetTest, FirstResolvableApplicationGivesTheId) {
  // The subclient and client ids differ, so the result shows which of them is returned.
  Utils::SubclientIdentity identity;
  identity.subclientId = 4242;
  identity.clientId = 5;
  Utils::ConfigObjectTable::Instance().AddSubclient("appid-resolvable", identity);
  // The unknown application stands first, so finding 4242 proves that one failed lookup moves on
  // to the next job.
  WriteJobs("bs-two-jobs", {"appid-unknown", "appid-resolvable"});
  WriteJobs("bs-no-jobs", {});
  WriteJobs("bs-unknown", {"appid-unknown-1", "appid-unknown-2"});

  uint64_t id = 1;
  ASSERT_FALSE(m_app->GetAppIdFromBackupsetGuid(id, "bs-two-jobs").IsError());
  EXPECT_EQ(id, 4242u);

  // A database without jobs is a success that leaves the id alone, so the error by itself does not
  // tell a caller that an id was found. Jobs that all fail to resolve give 1001, and a missing
  // database gives 22.
  id = 1;
  EXPECT_FALSE(m_app->GetAppIdFromBackupsetGuid(id, "bs-no-jobs").IsError());
  EXPECT_EQ(id, 1u);

  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetAppIdFromBackupsetGuid(id, "bs-unknown")), 1001);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->GetAppIdFromBackupsetGuid(id, "bs-absent")), 22);
}

}  // namespace
}  // namespace I2
