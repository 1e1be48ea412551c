// Base behaviour of the application class: database operations, the
// answers of the Success operations and of operations not offered yet.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/idx_app_factory.h"
#include "platform/runtime/db_manager.h"
#include "platform/base/ur_error.h"
#include "recording_app.h"

namespace I2 {
namespace {

using testing::RecordingApp;

// Runs application objects, either a RecordingApp or one made by the factory, and compares their
// errors, texts and recorded calls. The database manager is one instance shared by the whole
// process, so a failure planted in it would reach later tests; TearDown clears it even when a test
// stops at an ASSERT.
class AppBaseTest : public ::testing::Test {
 protected:
  void TearDown() override { IdxLuceneDbManager::Instance()->Reset(); }
};

TEST_F(AppBaseTest, CreateDbFailureIsError1001NamingTheDatabase) {
  // The manager's own number 5 must not reach the caller: CreateDb answers with 1001 and a text
  // that carries the database name but not the group.
  IdxLuceneDbManager::Instance()->SetFailure("Create", 5);
  RecordingApp app;
  const CUrError err = app.CreateDb("group1", "db1");
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Could not create database metafiles [db1]");
}

TEST_F(AppBaseTest, CreateDbPassesEmptyTextsToTheManager) {
  // The texts are not checked by the application; the manager refuses them.
  RecordingApp app;
  const CUrError err = app.CreateDb("", "");
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Could not create database metafiles []");
}

TEST_F(AppBaseTest, OpenDbInitialisesTheSolrEngineWithTrue) {
  RecordingApp app;
  const db_params_t params("g", "n");
  // The mode has no influence on the flag: each of the two calls records one true.
  for (DBMODE mode : {DBMODE_DEFAULT, static_cast<DBMODE>(7)}) {
    EXPECT_FALSE(app.OpenDb(params, mode).IsError());
  }
  EXPECT_EQ(app.script().solrEngineFlags, (std::vector<bool>{true, true}));
}

TEST_F(AppBaseTest, CloseDbAnswersWithTheClassFlush) {
  RecordingApp app;
  // CloseDb has no result of its own here; the number 5 of the flush comes back unchanged.
  app.script().flushResult = FXERR(5, "flush failed");
  EXPECT_EQ(FXErrorUtil::GetErrNo(app.CloseDb()), 5);

  // The Exchange flush: nothing buffered, nothing to send.
  std::unique_ptr<IdxLuceneApp> exchange(CreateIdxLuceneApp(137));
  EXPECT_FALSE(exchange->CloseDb().IsError());
}

// While a base destructor runs, the derived part is already gone and a virtual call reaches the
// base version, so buffered data must be flushed before destruction. The script lives outside the
// object so that its counter can be read afterwards.
TEST_F(AppBaseTest, DestroyingAnObjectDoesNotCallTheDerivedFlush) {
  testing::AppScript script;
  std::make_unique<RecordingApp>(&script).reset();
  EXPECT_EQ(script.flushes, 0);
}

// The arguments start with recognisable values, so that even a reset to zero would be noticed.
TEST_F(AppBaseTest, SuccessOperationsLeaveOutputArgumentsAlone) {
  RecordingApp app;
  unsigned int startTime = 1234;
  EXPECT_FALSE(app.GetFirstCommitedFullJobStartTime(startTime).IsError());
  EXPECT_EQ(startTime, 1234u);

  std::set<BinGuidStr_t> guids{"a"};
  unsigned long fullTime = 99;
  EXPECT_FALSE(app.GetLastFullJobTime(guids, 17, fullTime, db_params_t("g", "n"), true).IsError());
  EXPECT_EQ(fullTime, 99ul);
  EXPECT_EQ(guids, std::set<BinGuidStr_t>{"a"});

  // The braced list works because the handlers share one member function type. They are called
  // with a null message, which they must accept.
  for (auto handler :
       {&IdxLuceneApp::HandleFailJobMsg, &IdxLuceneApp::HandleCompactReqMsg,
        &IdxLuceneApp::HandleLockDbReqMsg, &IdxLuceneApp::HandleValidateDbReqMsg,
        &IdxLuceneApp::HandleDataValidationReq, &IdxLuceneApp::HandleHardCommitReq}) {
    EXPECT_FALSE((app.*handler)(nullptr).IsError());
  }
}

// The same stream gives two directories: the base class appends the database name, the object made
// for type 17 appends the group name.
TEST_F(AppBaseTest, JobLogDirectoryIsNamedByDatabaseOrByGroup) {
  Indexing::StreamInfo stream;
  stream.SetString(Indexing::StreamInfo::kDbGroup, "group1");
  stream.GetMessage(Indexing::StreamInfo::kDatabase)
      .SetString(databrowse::DatabaseInfo::kDbName, "db1");

  RecordingApp base;
  EXPECT_EQ(base.FormJobDbLogDirPath("/logs/job", stream), "/logs/job/db1");
  std::unique_ptr<IdxLuceneApp> fs(CreateIdxLuceneApp(17));
  EXPECT_EQ(fs->FormJobDbLogDirPath("/logs/job", stream), "/logs/job/group1");
}

}  // namespace
}  // namespace I2
