// The file-system application classes: the Windows and Unix table, the
// playback rules, the database opening and the small operations.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {
namespace {

// The factory result is owned from the start and released only once the cast has succeeded, so an
// application of another family is freed and the caller gets null. Releasing it earlier would leak
// that object.
std::unique_ptr<IdxLuceneFSApp> MakeFsApp(unsigned long appType) {
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
  auto* fsApp = dynamic_cast<IdxLuceneFSApp*>(app.get());
  if (fsApp == nullptr) return nullptr;
  app.release();
  return std::unique_ptr<IdxLuceneFSApp>(fsApp);
}

// Has no SetUp: each test fills the singletons it needs, and TearDown empties all three so that
// collections, failures and laptop answers do not reach the next test.
class FsAppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    IdxLuceneDbManager::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
  }
};

// Type 63 is the exception to watch: a Unix class with the slash delimiter that still ignores
// case. Case sensitivity can therefore not be derived from the class or the delimiter.
TEST_F(FsAppTest, WindowsAndUnixClassTable) {
  struct Case {
    unsigned long appType;
    bool windows;
    char delimiter;
    bool caseSensitive;
  };
  const Case cases[] = {
      {1, true, '\\', false},  {11, true, '\\', false},  {33, true, '\\', false},
      {34, true, '\\', false}, {42, true, '\\', false},  {43, true, '\\', false},
      {17, false, '/', true},  {18, false, '/', true},   {19, false, '/', true},
      {20, false, '/', true},  {21, false, '/', true},   {29, false, '/', true},
      {36, false, '/', true},  {38, false, '/', true},   {63, false, '/', false},
      {64, false, '/', true},  {74, false, '/', true},
  };
  WebServer::RecordingService web;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appType);
    // Drops the client made by the previous application; without it the count of one client below
    // would hold only for the first case.
    web.Clear();
    std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(c.appType);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(dynamic_cast<IdxLuceneWinFSApp*>(app.get()) != nullptr, c.windows);
    EXPECT_EQ(dynamic_cast<IdxLuceneUnixFSApp*>(app.get()) != nullptr, !c.windows);
    EXPECT_EQ(app->GetDelimiter(), c.delimiter);
    EXPECT_EQ(app->GetIsCaseSensitive(), c.caseSensitive);
    EXPECT_TRUE(app->deferredPlayback());
    EXPECT_EQ(app->GetCollectType(), 2);
    // One client per object, in mode 2, gathering 50 items.
    ASSERT_EQ(web.Clients().size(), 1u);
    EXPECT_EQ(web.Clients()[0].made, WebServer::ClientInfo::kByMode);
    EXPECT_EQ(web.Clients()[0].mode, KWWEBSRVR_INIT_MODE_2);
    EXPECT_EQ(web.Clients()[0].value, 50u);
  }
}

// Each of the bits 0x1, 0x100 and 0x400 is enough to skip, and 0x501 is all three together. 0x2
// and 0x200 alone play, but do not outweigh a skipping bit, as 0xFFFFFFFF shows.
TEST_F(FsAppTest, ShouldSkipPlaybackForFSByJobTypeBits) {
  const struct {
    unsigned int jobType;
    bool skipped;
  } cases[] = {{0, false},    {0x2, false},  {0x200, false}, {0x1, true},
               {0x100, true}, {0x400, true}, {0x501, true},  {0xFFFFFFFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobType);
    EXPECT_EQ(ShouldSkipPlaybackForFS(c.jobType), c.skipped);
  }
}

// The view name is compared exactly, so "Default" and the empty name are skipped on a server. A
// set the helper does not know counts as a server. If the laptop question fails, the view plays,
// so an error does not leave data out.
TEST_F(FsAppTest, ShouldSkipViewForFSPlaybackPlaysOnlyDefaultExceptOnLaptops) {
  Utils::ZentraCallHelper* helper = Utils::ZentraCallHelper::Instance();
  helper->SetCloudLaptop("laptop-set", true);
  helper->SetCloudLaptop("server-set", false);
  const struct {
    const char* dbGroup;
    const char* view;
    bool failQuestion;
    bool skipped;
  } cases[] = {
      {"server-set", "default", false, false}, {"server-set", "view2", false, true},
      {"server-set", "Default", false, true},  {"server-set", "", false, true},
      {"unknown-set", "view2", false, true},   {"laptop-set", "view2", false, false},
      {"laptop-set", "default", false, false}, {"server-set", "view2", true, false},
      {"server-set", "default", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dbGroup << " view [" << c.view << "] fail "
                                      << c.failQuestion);
    // Set anew for each case, because the error stays in the helper: the success value clears what
    // a failing case left behind.
    helper->SetError("IsCloudLaptop",
                     c.failQuestion ? FXERR(22, "no answer") : CUrError::Success());
    EXPECT_EQ(ShouldSkipViewForFSPlayback(c.dbGroup, c.view), c.skipped);
    // The Windows and Unix classes must give the same answer as the free function.
    for (unsigned long appType : {1ul, 17ul}) {
      EXPECT_EQ(MakeFsApp(appType)->ShouldSkipViewForPlayback(c.dbGroup, c.view), c.skipped);
    }
    // The family's own rule, kept by the agent applications: every view plays.
    EXPECT_FALSE(MakeFsApp(106)->ShouldSkipViewForPlayback(c.dbGroup, c.view));
  }
}

// The mode values 1 and 7 are cast from plain numbers to show that the result does not depend on
// the mode.
TEST_F(FsAppTest, OpenDbNamesTheCollectionWhateverTheMode) {
  DbConfig config;
  config.backupsetId = 0x80000001u;
  IdxLuceneDbManager::Instance()->SetDbConfig("group1", "db1", config);
  IdxSolrCollectionMgr::Instance()->SetCollection("group1", "db1", "fscoll_1");
  for (DBMODE mode : {DBMODE_DEFAULT, static_cast<DBMODE>(1), static_cast<DBMODE>(7)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Reset empties the list of recorded questions, so that one question per pass can be expected.
    // It also removes the collection, which has to be set again before OpenDb.
    IdxSolrCollectionMgr::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->SetCollection("group1", "db1", "fscoll_1");
    std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(17);
    ASSERT_FALSE(app->OpenDb(db_params_t("group1", "db1"), mode).IsError());
    EXPECT_EQ(app->getCollectionName(), "fscoll_1");
    // Opening asks the collection manager exactly once, by description, and passes on the group,
    // the name and the application type.
    const auto questions = IdxSolrCollectionMgr::Instance()->Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].dbGroup, "group1");
    EXPECT_EQ(questions[0].dbName, "db1");
    EXPECT_EQ(questions[0].appType, 17);
    EXPECT_TRUE(questions[0].byDescription);
  }
}

TEST_F(FsAppTest, FailedCloudCollectionLookupKeepsTheNameAndAsksNoCollection) {
  IdxSolrCollectionMgr::Instance()->SetCollection("group1", "db1", "fscoll_1");
  std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(1);
  // Gives the application a collection name first, as the test is about that name surviving a
  // later failure.
  ASSERT_FALSE(app->CreateDbCollectionIfNotExists(db_params_t("group1", "db1")).IsError());
  // Clears the question asked by the first call, so that the empty list at the end speaks for
  // OpenDb alone. The collection is now called "other", a name that would show up if OpenDb went
  // on after the failure.
  IdxSolrCollectionMgr::Instance()->Reset();
  IdxSolrCollectionMgr::Instance()->SetCollection("group1", "db1", "other");
  IdxLuceneDbManager::Instance()->SetFailure("GetCloudCollectionInfo", 61);

  const CUrError err = app->OpenDb(db_params_t("group1", "db1"), DBMODE_DEFAULT);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 61);
  EXPECT_EQ(app->getCollectionName(), "fscoll_1");
  EXPECT_TRUE(IdxSolrCollectionMgr::Instance()->Questions().empty());
}

// Number and text must both arrive unchanged; 77 is an arbitrary value that would reveal any
// rewrapping on the way.
TEST_F(FsAppTest, CollectionManagerErrorComesBackAsItCame) {
  IdxSolrCollectionMgr::Instance()->SetError(FXERR(77, "collection manager down"));
  std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(17);
  const CUrError err = app->CreateDbCollectionIfNotExists(db_params_t("group1", "db1"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 77);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "collection manager down");
}

// The name is appended to the prefix fsindex_, and the two equal results differ only in the last
// argument.
TEST_F(FsAppTest, FormSolrSeverURLWritesThePortInDecimalAndIgnoresTheFourthText) {
  std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(17);
  const unsigned long port = 8983;
  EXPECT_EQ(app->FormSolrSeverURL("host1", port, "Name_1", ""),
            "http://host1:8983/solr/fsindex_Name_1");
  EXPECT_EQ(app->FormSolrSeverURL("host1", port, "Name_1", "anything"),
            "http://host1:8983/solr/fsindex_Name_1");
  // A name that is empty or has characters with a meaning in a URL, such as a slash, a question
  // mark or a hash, gives an empty string instead of an address. Callers have to check for that.
  for (const char* bad : {"", "n/../admin", "n?q=*:*", "n#"}) {
    EXPECT_EQ(app->FormSolrSeverURL("host1", port, bad, ""), "") << bad;
  }
}

// The fixed answers of the class, checked on a Windows application.
TEST_F(FsAppTest, SmallOperations) {
  std::unique_ptr<IdxLuceneFSApp> app = MakeFsApp(1);
  databrowse::BrowseRequest browse;
  EXPECT_TRUE(app->ShouldIncludeRunningJobs(browse));
  EXPECT_FALSE(app->ShouldCleanupLogsAfterPlayback());

  App::KWCentralIndexItemReq req;
  app->SetCoreTypeForAFileInfoCommand(req);
  // The request starts without options, so the call has to create them. The assertion stops the
  // test before the pointer is used.
  ASSERT_NE(req.FindMessage(App::KWCentralIndexItemReq::kOptions), nullptr);
  EXPECT_EQ(req.FindMessage(App::KWCentralIndexItemReq::kOptions)
                ->GetInt64(App::KWCentralIndexOptions::kCoreType),
            1);

  Indexing::PlayBackReq chunk;
  // Both overloads report success, the text form even with a null second argument.
  EXPECT_FALSE(app->SubmitCommitChunk(&chunk).IsError());
  EXPECT_FALSE(app->SubmitCommitChunk("text", nullptr).IsError());
  EXPECT_EQ(intToString(-12), "-12");
  // The largest value of a signed 32-bit int, next to a negative one above, covers the sign and
  // the full width of ten digits.
  EXPECT_EQ(intToString(2147483647), "2147483647");
}

}  // namespace
}  // namespace I2
