// Archive-file aging of the file-system family as Solr and the web server
// receive it: the delete-by-query batches of the Windows and Unix
// applications, the retention request of the other family members, the
// retention settings and the pruning drop.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/message/xml_decoder.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::NameValueMap;
using App::NameValueMaps;
using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;
using Pairs = testing::NameValuePairs;
using testing::PairsOf;

// SetUp uses this one name both as the group and as the name of the database it creates, so a
// request carrying it finds a database. The lookup failure test swaps it for a name that was not
// created.
constexpr const char* kGroup = "aging-bs-1";
// Ties the pieces together: SetUp registers it in the ConfigObjectTable under kAppId and names it
// in the job entry of the database, and Request puts it into each request.
constexpr const char* kAppGuid = "aging-app-guid-1";
constexpr const char* kMetainfo = "http://solr1:8983/solr/metainfo_7";
// Sent as a signed 32-bit application id.
constexpr uint64_t kAppId = 3000000000u;
// kAppId after the 32-bit wrap: 3000000000 - 4294967296 = -1294967296.
constexpr const char* kAppIdText = "-1294967296";

// Types 1 and 17 age through delete texts posted to Solr, while 200108 stands for the members that
// send a web server request instead. The number given to App therefore decides which recorder a
// test has to look at.
constexpr unsigned long kWindowsFs = 1;
constexpr unsigned long kUnixFs = 17;
constexpr unsigned long kVirtualMachine = 200108;

// One aged archive file entry. The fields are 64 bits wide so that a test can pass ids such as
// 4294967295 as they are and leave the narrowing to the application.
struct Entry {
  int64_t afileId;
  int64_t deploymentNumber;
  int64_t flag;
};

// Copies the entries in order and without narrowing or filtering, so kept entries, duplicates and
// out-of-range ids reach AgeAfiles just as the test wrote them.
AfileTobackupSetGUID Request(const std::vector<Entry>& entries) {
  AfileTobackupSetGUID request;
  request.SetString(AfileTobackupSetGUID::kBackupSetGuid, kGroup);
  request.SetString(AfileTobackupSetGUID::kAppGuid, kAppGuid);
  for (const Entry& e : entries) {
    LxMessageBase& aged = request.AddToList(AfileTobackupSetGUID::kAgedAfiles);
    aged.SetInt64(AgedAfile::kAfileId, e.afileId);
    aged.SetInt64(AgedAfile::kDeploymentNumber, e.deploymentNumber);
    aged.SetInt64(AgedAfile::kKeepFlag, e.flag);
  }
  return request;
}

// Archive files first .. first + count - 1 of deployment number 2, all aged.
std::vector<Entry> AgedRange(int64_t first, int64_t count) {
  std::vector<Entry> entries;
  for (int64_t id = first; id < first + count; ++id) entries.push_back({id, 2, 0});
  return entries;
}

// The delete text of the archive files first .. first + count - 1 of
// deployment number 2, written out clause by clause.
std::string DeleteText(int64_t first, int64_t count) {
  // The outer parenthesis is there even for a single clause: DeleteText(202, 1) gives
  // <delete><query>((AchiveFileId:202 AND PlexaNumber:2))</query></delete>. The field names must
  // stay spelled this way, since the tests compare the whole text.
  std::string text = "<delete><query>(";
  for (int64_t id = first; id < first + count; ++id) {
    if (id != first) text += " OR ";
    text += "(AchiveFileId:" + std::to_string(id) + " AND PlexaNumber:2)";
  }
  return text + ")</query></delete>";
}

// Turns the items of a request into comparable pairs, in list order. It also checks on the way
// that no item carries a key or a data type, so each test that calls it covers this rule too.
std::vector<Pairs> ItemsOf(const LxMessageBase& req) {
  std::vector<Pairs> items;
  for (size_t i = 0; i < req.ListSize(KWCentralIndexItemReq::kItems); ++i) {
    const LxMessageBase& item = req.ListAt(KWCentralIndexItemReq::kItems, i);
    EXPECT_FALSE(item.Has(KWCentralIndexItem::kKey));
    EXPECT_FALSE(item.Has(KWCentralIndexItem::kDataType));
    items.push_back(PairsOf(item));
  }
  return items;
}

// Reads the application id the request was sent for. A request without an application message
// gives "none", which fails the comparison with kAppIdText instead of dereferencing null.
std::string AppIdText(const LxMessageBase& req) {
  const LxMessageBase* app = req.FindMessage(KWCentralIndexItemReq::kApp);
  return app != nullptr ? std::to_string(app->GetInt64(KwEntities::GenericEntity::kSubclientId))
                        : "none";
}

// Sets up what AgeAfiles looks up before it can send: a URL for the metainfo collection, an
// identity for the application GUID and a database whose job names that GUID. What is sent then
// lands in the two recorders, which the tests compare with expected texts and items.
class FsAgingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager is shared by the whole process, so it is emptied before the default
    // configuration and the database are put in.
    IdxLuceneDbManager::Instance()->Reset();
    DbConfig config;
    config.collectionUrls["metainfo"] = kMetainfo;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    Utils::SubclientIdentity identity;
    identity.subclientId = kAppId;
    identity.clientId = 4;
    Utils::ConfigObjectTable::Instance().AddSubclient(kAppGuid, identity);
    Indexing::DbProps props;
    props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, kAppGuid);
    // Create reports success as 0. The assertion ends the set-up here, as the tests would
    // otherwise fail later with a misleading lookup error.
    ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(kGroup, kGroup), props), 0);
  }
  // Both singletons outlive the fixture. Without the resets the identity and the collection URL
  // would still be there for the next test in the process.
  void TearDown() override {
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Takes ownership of the raw pointer from the factory. The result is null if the type does not
  // give an IdxLuceneFSApp.
  std::unique_ptr<IdxLuceneFSApp> App(unsigned long appType) {
    return std::unique_ptr<IdxLuceneFSApp>(
        dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(appType)));
  }
  // Returns the texts in the order recorded and checks for each that it went to the update handler
  // of the metainfo collection. It reads m_solr only, so a test with a recorder of its own has to
  // ask that one.
  std::vector<std::string> PostedTexts() const {
    std::vector<std::string> texts;
    for (const auto& event : m_solr.EventsOf(Solr::RecordingService::kPost)) {
      EXPECT_EQ(event.url, std::string(kMetainfo) + "/update");
      texts.push_back(event.text);
    }
    return texts;
  }

  testing::TempDataRoot m_root;
  // The recorders are not handed to the application; being alive is enough for them to receive its
  // calls. As members they exist before SetUp runs and until after TearDown.
  Solr::RecordingService m_solr;
  WebServer::RecordingService m_web;
};

// The smallest case with a separator: two clauses joined by OR in one post, and no web server call
// for a Unix application.
TEST_F(FsAgingTest, TwoArchiveFilesMakeOneDeleteText) {
  auto app = App(kUnixFs);
  AfileTobackupSetGUID request = Request({{12, 2, 0}, {13, 2, 0}});
  ASSERT_FALSE(app->AgeAfiles(&request).IsError());
  EXPECT_EQ(PostedTexts(),
            std::vector<std::string>{"<delete><query>((AchiveFileId:12 AND PlexaNumber:2) OR "
                                     "(AchiveFileId:13 AND PlexaNumber:2))</query></delete>"});
  EXPECT_TRUE(m_web.Calls().empty());
}

// Pins the batch edge from both sides: 201 files fill one batch, file 202 opens a second one with
// a single clause, and 402 files fill two batches without an empty third post.
TEST_F(FsAgingTest, DeletesGoInBatchesOfAtMost201Clauses) {
  struct Case {
    int64_t count;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {201, {DeleteText(1, 201)}},
      {202, {DeleteText(1, 201), DeleteText(202, 1)}},
      {402, {DeleteText(1, 201), DeleteText(202, 201)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The recorder keeps its events across the loop, so the posts of the previous case have to go
    // first.
    m_solr.Clear();
    auto app = App(kWindowsFs);
    AfileTobackupSetGUID request = Request(AgedRange(1, c.count));
    ASSERT_FALSE(app->AgeAfiles(&request).IsError());
    EXPECT_EQ(PostedTexts(), c.texts);
  }
}

// Any flag other than 0 keeps the file, negative values included. Files 6 and 8 also have
// different deployment numbers, which shows that each clause takes the number of its own entry.
TEST_F(FsAgingTest, OnlyEntriesOfFlagZeroAreAged) {
  EvDebugCapture log;
  auto app = App(kUnixFs);
  AfileTobackupSetGUID request = Request({{5, 2, 1}, {6, 3, 0}, {7, 2, -1}, {8, 4, 0}});
  ASSERT_FALSE(app->AgeAfiles(&request).IsError());
  EXPECT_EQ(PostedTexts(),
            std::vector<std::string>{"<delete><query>((AchiveFileId:6 AND PlexaNumber:3) OR "
                                     "(AchiveFileId:8 AND PlexaNumber:4))</query></delete>"});
  // A kept file must not show up in the log as deleted either.
  EXPECT_FALSE(log.Contains("Deleting afile [5]"));
  EXPECT_FALSE(log.Contains("Deleting afile [7]"));

  // With only kept entries there is no clause to write. The earlier post is cleared so that the
  // check for no events sees this request alone.
  m_solr.Clear();
  AfileTobackupSetGUID kept = Request({{5, 2, 1}, {7, 2, 9}});
  ASSERT_FALSE(app->AgeAfiles(&kept).IsError());
  EXPECT_TRUE(m_solr.Events().empty()) << "nothing to delete, nothing sent";
}

// Sends the same ids down both paths. Wrapping to 32 bits gives 4294967295 - 4294967296 = -1 and
// 2147483648 - 4294967296 = -2147483648.
TEST_F(FsAgingTest, IdsAreWrittenAsSigned32BitNumbers) {
  auto app = App(kUnixFs);
  // 4294967295 is the listing's form of -1, 2147483648 the wire's form of
  // -2147483648; both are written the way the records carry them, the sign
  // escaped so that Solr's query parser does not take it for NOT.
  AfileTobackupSetGUID request = Request({{4294967295ll, 2, 0}, {2147483648ll, -3, 0}});
  ASSERT_FALSE(app->AgeAfiles(&request).IsError());
  EXPECT_EQ(PostedTexts(),
            std::vector<std::string>{"<delete><query>((AchiveFileId:\\-1 AND PlexaNumber:2) OR "
                                     "(AchiveFileId:\\-2147483648 AND PlexaNumber:\\-3))"
                                     "</query></delete>"});

  // The web server items are plain name and value pairs rather than query text, so here the minus
  // sign stands without the backslash.
  m_web.Clear();
  auto vm = App(kVirtualMachine);
  ASSERT_FALSE(vm->AgeAfiles(&request).IsError());
  const auto calls = m_web.Calls("ProcessRetentionRules");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(ItemsOf(*calls[0].request),
            (std::vector<Pairs>{{{"AFILEID", "-1"}, {"PLEXANO", "2"}},
                                {{"AFILEID", "-2147483648"}, {"PLEXANO", "-3"}}}));
}

TEST_F(FsAgingTest, ARequestFromOutsideMayCarryIdsInEitherForm) {
  // The metainfo listing widens ids from 2147483648 up with their sign;
  // others send them unsigned. Both read, and age, alike.
  const std::string xml =
      std::string("<Indexing.AfileTobackupSetGUID backupSetGuid=\"") + kGroup + "\" appGuid=\"" +
      kAppGuid +
      "\" appType=\"17\">"
      "<agedAfiles deploymentNumber=\"2\" afileId=\"-1294967296\" keepFlag=\"0\"/>"
      "<agedAfiles deploymentNumber=\"2\" afileId=\"3000000000\" keepFlag=\"0\"/>"
      "</Indexing.AfileTobackupSetGUID>";
  // Decoded from text instead of built by Request, so that the reading of both number forms is
  // part of the test.
  AfileTobackupSetGUID request;
  ASSERT_FALSE(XMLDecoder("aging request").Decode(BinaryBuffer(xml), request).IsError());
  auto app = App(kUnixFs);
  ASSERT_FALSE(app->AgeAfiles(&request).IsError());
  // 3000000000 - 4294967296 is -1294967296, so both entries name the same file. The duplicate is
  // not merged: the clause is written twice.
  EXPECT_EQ(PostedTexts(), std::vector<std::string>{
                               "<delete><query>((AchiveFileId:\\-1294967296 AND PlexaNumber:2) OR "
                               "(AchiveFileId:\\-1294967296 AND PlexaNumber:2))</query></delete>"});
}

TEST_F(FsAgingTest, ARefusedBatchStopsTheDeletesAndIsError1001) {
  // Solr refuses the second of three batches.
  class SecondPostFails : public Solr::RecordingService {
   public:
    bool Post(const Solr::Target& target, const std::string& text, std::string& answer) override {
      // The base class records the post first, so the refused text can be examined as well. Its
      // own answer and result are then replaced.
      Solr::RecordingService::Post(target, text, answer);
      answer = "<response>busy</response>";
      // Only the second post is refused. A third one would succeed, so its absence shows that
      // AgeAfiles stopped by itself.
      return ++m_posts != 2;
    }

   private:
    int m_posts = 0;
  } solr;
  EvDebugCapture log;
  auto app = App(kUnixFs);
  // 450 files make batches of 201, 201 and 48.
  AfileTobackupSetGUID request = Request(AgedRange(1, 450));
  const CUrError err = app->AgeAfiles(&request);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err),
            std::string("Failed to delete archive files of backupset [") + kGroup + "]");
  const auto posts = solr.EventsOf(Solr::RecordingService::kPost);
  ASSERT_EQ(posts.size(), 2u) << "the third batch is not sent";
  EXPECT_EQ(posts[0].text, DeleteText(1, 201));
  EXPECT_EQ(posts[1].text, DeleteText(202, 201));
  // The returned error names only the backup set; the refused query and the answer from Solr are
  // found in the log.
  EXPECT_TRUE(log.Contains("Failed to delete archive files of backupset [aging-bs-1] q:[" +
                           DeleteText(202, 201) + "] resp:[<response>busy</response>]"));
}

TEST_F(FsAgingTest, ASolrClientThatCannotBeSetUpIsError1001) {
  // Replaces the URL from SetUp with one of a scheme the Solr client does not accept. The failure
  // comes before any post, yet has the same number as a refused one.
  DbConfig config;
  config.collectionUrls["metainfo"] = "ftp://solr1/metainfo_7";
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  EvDebugCapture log;
  auto app = App(kWindowsFs);
  AfileTobackupSetGUID request = Request(AgedRange(1, 3));
  const CUrError err = app->AgeAfiles(&request);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_TRUE(
      log.Contains(" Failed to initialize SolrEngine for url [ftp://solr1/metainfo_7/update]"));
  EXPECT_TRUE(m_solr.Events().empty());
}

// The entries are filtered by flag as for Solr, so file 22 is missing, but the rest travels as
// items of a single request of type 7.
TEST_F(FsAgingTest, OtherFamilyMembersSendOneRetentionRequest) {
  auto app = App(kVirtualMachine);
  AfileTobackupSetGUID request = Request({{21, 2, 0}, {22, 2, 1}, {23, 5, 0}});
  ASSERT_FALSE(app->AgeAfiles(&request).IsError());
  EXPECT_TRUE(m_solr.Events().empty());
  const auto calls = m_web.Calls("ProcessRetentionRules");
  ASSERT_EQ(calls.size(), 1u);
  const LxMessageBase& sent = *calls[0].request;
  EXPECT_EQ(AppIdText(sent), kAppIdText);
  EXPECT_EQ(sent.GetInt64(KWCentralIndexItemReq::kRequestType), 7);
  EXPECT_EQ(ItemsOf(sent), (std::vector<Pairs>{{{"AFILEID", "21"}, {"PLEXANO", "2"}},
                                               {{"AFILEID", "23"}, {"PLEXANO", "5"}}}));
}

// Differs from the Solr path, where nothing aged means nothing sent. An empty list and a list of
// kept files must both give a request of type 7 without items.
TEST_F(FsAgingTest, ARetentionRequestWithNothingAgedIsStillSent) {
  auto app = App(kVirtualMachine);
  for (const std::vector<Entry>& entries : {std::vector<Entry>{}, std::vector<Entry>{{4, 2, 1}}}) {
    m_web.Clear();
    AfileTobackupSetGUID request = Request(entries);
    ASSERT_FALSE(app->AgeAfiles(&request).IsError());
    const auto calls = m_web.Calls("ProcessRetentionRules");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request->GetInt64(KWCentralIndexItemReq::kRequestType), 7);
    EXPECT_EQ(calls[0].request->ListSize(KWCentralIndexItemReq::kItems), 0u);
  }
}

TEST_F(FsAgingTest, LookupAndClientFailuresAreReturnedAndNothingIsSent) {
  auto app = App(kVirtualMachine);
  // Only the group is changed, so the error comes from the lookup and the web server is not
  // reached.
  AfileTobackupSetGUID unknown = Request(AgedRange(1, 2));
  unknown.SetString(AfileTobackupSetGUID::kBackupSetGuid, "aging-bs-absent");
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->AgeAfiles(&unknown)), 22);
  EXPECT_TRUE(m_web.Calls().empty());

  m_web.Fail("ProcessRetentionRules", FXERR(22, "web server down"));
  // This request names the existing group and gets past the lookup. Its 22 is the error set on the
  // web server recorder, passed on unchanged.
  AfileTobackupSetGUID request = Request(AgedRange(1, 2));
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->AgeAfiles(&request)), 22);
}

// The application GUID names the metainfo collection where no URL is
// configured for it: one that would rewrite the URL sends nothing.
TEST_F(FsAgingTest, AnApplicationGuidThatWouldRewriteTheCollectionUrlSendsNothing) {
  // An empty configuration removes the URL from SetUp. With that URL in place the GUID below would
  // not become part of an address.
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(DbConfig());
  auto app = App(kUnixFs);
  AfileTobackupSetGUID request = Request(AgedRange(1, 2));
  request.SetString(AfileTobackupSetGUID::kAppGuid,
                    "x/../../admin/cores?action=UNLOAD&core=victim&deleteIndex=true#");
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->AgeAfiles(&request)), 22);
  EXPECT_TRUE(m_solr.EventsOf(Solr::RecordingService::kPost).empty());
}

TEST_F(FsAgingTest, RetentionSettingsAreTwoItemsWithoutRequestType) {
  auto app = App(kUnixFs);
  FSRetentionRules rules;
  rules.maxVersionsPerItem = 3;
  // Above 2147483647 on purpose: this time must come out unsigned as 4000000000, while the
  // application id in the same request is written with its sign.
  rules.deletedItemRetentionTime = 4000000000u;
  ASSERT_FALSE(
      app->ProcessRetentionRules(static_cast<unsigned int>(kAppId), rules, 86400).IsError());
  const auto calls = m_web.Calls("ProcessRetentionRules");
  ASSERT_EQ(calls.size(), 1u);
  const LxMessageBase& sent = *calls[0].request;
  EXPECT_EQ(AppIdText(sent), kAppIdText);
  // AgeAfiles sends type 7 through the same web server call, so the missing field is what tells
  // the two requests apart.
  EXPECT_FALSE(sent.Has(KWCentralIndexItemReq::kRequestType));
  EXPECT_EQ(
      ItemsOf(sent),
      (std::vector<Pairs>{{{"MAX_VERSIONS", "3"}, {"RETENTION_TIMESTAMP_FOR_VERSIONS", "86400"}},
                          {{"RETENTION_TIMESTAMP_FOR_DELETED_ITEMS", "4000000000"}}}));

  m_web.Fail("ProcessRetentionRules", FXERR(22, "web server down"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->ProcessRetentionRules(1, rules, 0)), 22);
}

// Checks who owns the message afterwards: seven of the types listed delete it, while 139, 200127
// and 200128 leave it to the caller.
TEST_F(FsAgingTest, PruningRequestsAreDroppedByTheFamilyButNotByThreeAgents) {
  struct Case {
    unsigned long appType;
    bool deletes;
  };
  const Case cases[] = {{1, true},       {17, true},     {200115, true}, {78, true},
                        {106, true},     {200108, true}, {200118, true}, {139, false},
                        {200127, false}, {200128, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appType);
    auto app = App(c.appType);
    ASSERT_NE(app, nullptr);
    auto* param = new MsgHandlerParam(new Indexing::EndOfLog(), 0, nullptr);
    // Counted after the message was made, so a drop shows as live - 1 and an untouched message as
    // live.
    const int64_t live = MsgHandlerParam::LiveCount();
    EXPECT_FALSE(app->ProcessIdxPruningRequestMsg(param).IsError());
    EXPECT_EQ(MsgHandlerParam::LiveCount(), c.deletes ? live - 1 : live);
    // Needed only for the three agents; for the other types the message is already gone and this
    // would delete it twice.
    if (!c.deletes) delete param;
    // A null message is accepted by all ten types.
    EXPECT_FALSE(app->ProcessIdxPruningRequestMsg(nullptr).IsError());
  }
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(m_solr.Events().empty());
}

}  // namespace
}  // namespace I2
