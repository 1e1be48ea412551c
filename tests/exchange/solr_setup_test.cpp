// Setting up the Solr client of an Exchange application object against the
// database manager, and the deployment kind of a database.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

// Runs the set-up of an application object's Solr client against a database manager whose records,
// failures and call counts the tests control. A test edits the fixture's config, hands it over
// with Apply(), sets up an application object and then checks the engine's URL, cloud flag and
// collection name. Sent documents are read back from a recording service and messages from a log
// capture. The manager is one instance for the whole process, so its state is reset before and
// after each test.
const char kGroup[] = "g1";
const char kName[] = "db1";

class SolrSetupTest : public ::testing::Test {
 protected:
  // Starts from a record that works as it stands, a plain server with a named collection, so a
  // test changes only the fields it is about.
  void SetUp() override {
    db()->Reset();
    db()->CountCalls();
    config.solrHost = "solr1";
    config.solrPort = 8984;
    config.collectionName = "coll1";
    Apply();
  }
  void TearDown() override { db()->Reset(); }

  static IdxLuceneDbManager* db() { return IdxLuceneDbManager::Instance(); }
  // Needed after every edit of config: the edit is made on the fixture's member, and this call
  // hands it to the manager under the group and name that Params() asks for.
  void Apply() { db()->SetDbConfig(kGroup, kName, config); }
  static db_params_t Params() { return db_params_t(kGroup, kName); }

  DbConfig config;
  Solr::RecordingService solr;
  EvDebugCapture log;
};

TEST_F(SolrSetupTest, TheClientGoesToTheServerOfTheRecordAndTheCollectionIsKept) {
  ExchangeTestApp app;
  ASSERT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
  SolrEngine* engine = app.GetSolrEngine(false);
  ASSERT_NE(nullptr, engine);
  EXPECT_EQ("http://solr1:8984", engine->getSorServURl());
  EXPECT_FALSE(engine->GetTarget().cloud);
  EXPECT_EQ("coll1", app.getCollectionName());
  EXPECT_EQ(0u, db()->CallCount("CreateCollection"));
}

TEST_F(SolrSetupTest, ASecondSetUpOfTheSameObjectKeepsItsClientWhileTheRecordIsTheSame) {
  ExchangeTestApp app;
  ASSERT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
  SolrEngine* engine = app.GetSolrEngine(false);
  EXPECT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
  // Comparing addresses shows that the client was kept, not replaced by an equal one. Passing
  // false fetches the current client without asking for a set-up.
  EXPECT_EQ(engine, app.GetSolrEngine(false));
  EXPECT_EQ(0u, db()->CallCount("CreateCollection"));
  // A record that cannot be read then is the set-up's failure: the
  // database may have moved. The client stays as it was.
  db()->SetFailure("GetCloudInfo", 22);
  // The manager's own number comes through unchanged, unlike the 1001 reported when the client
  // itself fails to initialize.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.InitializeSolrEngine(Params(), true)));
  EXPECT_EQ(engine, app.GetSolrEngine(false));
}

// Routes one journal document of the given id as playback does for an
// item of the database's kind, and hands it to the client unsent.
CUrError RouteAndAdd(ExchangeTestApp& app, const char* id, SolrType kind) {
  SolrEngineInfo& routing = app.routing();
  routing.setBackupSetType(App::EXCHANGE_JOURNAL_MAILBOX);
  routing.setCollectionName(app.getCollectionName());
  routing.setSolrType(kind);
  // Comes after the three setters because the update path depends on them: a standalone journal
  // database gives solr/journalmbx/update, while a cloud one with coll1 gives solr/coll1/update.
  CUrError err = routing.setUpdateHandler("", false);
  if (err.IsError()) return err;
  SolrEngine* engine = app.GetSolrEngine(false);
  SolrXmlDocument* doc = engine->CreateDocument(id, SolrEngine::DOC_BY_ID, false);
  if (doc == nullptr || !engine->SubmitDocument(doc, false, true)) {
    return FXERR(1001, "document [%s] not taken", id);
  }
  return CUrError::Success();
}

// A database moved to another server (host, port, cloud mode) or
// collection between two set-ups of one object: a new client goes there,
// what the old one held is sent to the old server first, and the next
// document routes afresh.
TEST_F(SolrSetupTest, ASecondSetUpAfterTheDatabaseMovedMakesAClientForTheNewServer) {
  // Each row moves the record away from solr1:8984 and coll1. The server and cloud columns
  // describe the new client, and the extension is the path expected for the document sent after
  // the move.
  const struct {
    const char* name;
    std::function<void(DbConfig&)> move;
    const char* server;
    bool cloud;
    const char* extension;
  } cases[] = {
      {"another host", [](DbConfig& c) { c.solrHost = "solr2"; }, "http://solr2:8984", false,
       "solr/journalmbx/update"},
      {"another port", [](DbConfig& c) { c.solrPort = 8985; }, "http://solr1:8985", false,
       "solr/journalmbx/update"},
      {"a cloud on the same host and port",
       [](DbConfig& c) {
         // The two fields act in different places: serverKind 4 turns on the client's cloud flag,
         // while cloudMode makes this test route the second document as SOLR_CLOUD.
         c.serverKind = 4;
         c.cloudMode = true;
       },
       "http://solr1:8984", true, "solr/coll1/update"},
      {"another collection",
       [](DbConfig& c) {
         // A standalone journal path does not contain the collection, so without cloudMode the
         // move to coll2 would not show in the URL. With serverKind left alone, the client's cloud
         // flag stays false.
         c.cloudMode = true;
         c.collectionName = "coll2";
       },
       "http://solr1:8984", false, "solr/coll2/update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each row, or the cloudMode and serverKind of an earlier row would carry
    // over.
    config = DbConfig();
    config.solrHost = "solr1";
    config.solrPort = 8984;
    config.collectionName = "coll1";
    Apply();
    // The flush counts of 1 and 2 below hold for one row only, so earlier events must go.
    solr.Clear();
    ExchangeTestApp app;
    BackupJobInfo job("job", kGroup, kName, 5301);
    app.SetJobInfoObject(&job);
    ASSERT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
    ASSERT_FALSE(RouteAndAdd(app, "held", SOLR_STANDALONE).IsError());

    c.move(config);
    Apply();
    ASSERT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
    SolrEngine* engine = app.GetSolrEngine(false);
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(c.server, engine->getSorServURl());
    EXPECT_EQ(c.cloud, engine->GetTarget().cloud);
    EXPECT_EQ(config.collectionName, app.getCollectionName());
    // The test has not called Flush() yet, so this one event comes from the second set-up, and its
    // URL must still name the old server and path.
    const auto flushes = solr.EventsOf(Solr::RecordingService::kFlush);
    ASSERT_EQ(1u, flushes.size());
    EXPECT_EQ("http://solr1:8984/solr/journalmbx/update", flushes[0].url);
    ASSERT_EQ(1u, flushes[0].docs.size());
    EXPECT_EQ("held", flushes[0].docs[0].id);

    // The kind follows config.cloudMode and not the row's cloud column, since the coll2 row needs
    // cloud routing although its client's flag is false.
    ASSERT_FALSE(
        RouteAndAdd(app, "moved", config.cloudMode ? SOLR_CLOUD : SOLR_STANDALONE).IsError());
    ASSERT_TRUE(app.GetSolrEngine(false)->Flush().sent);
    const auto after = solr.EventsOf(Solr::RecordingService::kFlush);
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ(std::string(c.server) + "/" + c.extension, after[1].url);
  }
}

TEST_F(SolrSetupTest, AMissingCollectionIsCreatedOnceAndLookedUpAgainWithoutCreation) {
  // The passes column counts reads of the record: one finds no collection, and a second follows
  // only if creation was requested. With creation pending the second read is still empty, and the
  // set-up ends with 1001 instead of trying again.
  struct Case {
    const char* named;
    bool create;
    bool creationPending;
    int errNo;
    unsigned creations;
    unsigned passes;
    std::string collection;
  } cases[] = {
      {"created", true, false, 0, 1, 2, "g1_db1"},
      {"creation pending: still empty", true, true, 1001, 1, 2, ""},
      {"creation not allowed", false, false, 1001, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // Drops the counts and the record left by the previous case, so each case begins without a
    // collection.
    db()->Reset();
    db()->CountCalls();
    config.collectionName.clear();
    config.cloudMode = true;
    config.collectionCreationPending = c.creationPending;
    Apply();
    log.Clear();
    ExchangeTestApp app;
    const CUrError err = app.InitializeSolrEngine(Params(), c.create);
    EXPECT_EQ(c.errNo, FXErrorUtil::GetErrNo(err));
    if (c.errNo != 0) {
      EXPECT_EQ("failed to get collection details.", FXErrorUtil::GetMessage(err));
    }
    EXPECT_EQ(c.creations, db()->CallCount("CreateCollection"));
    EXPECT_EQ(c.creations,
              log.Count("Collection doesn't exist. Submitting collection creation request."));
    EXPECT_EQ(c.passes, db()->CallCount("GetCloudInfo"));
    EXPECT_EQ(c.collection, app.getCollectionName());
    EXPECT_EQ(c.errNo == 0, app.GetSolrEngine(false) != nullptr);
  }
}

TEST_F(SolrSetupTest, ServerKinds4And5PutTheClientInCloudMode) {
  // Kinds 3 and 6 fix the edges of the cloud range. The record's cloudMode stays unset throughout,
  // so the kind alone decides.
  const std::pair<uint32_t, bool> cases[] = {{1, false}, {3, false}, {4, true}, {5, true}, {6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    config.serverKind = c.first;
    Apply();
    ExchangeTestApp app;
    ASSERT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
    EXPECT_EQ(c.second, app.GetSolrEngine(false)->GetTarget().cloud);
  }
}

TEST_F(SolrSetupTest, AFailedInitIs1001AndALaterSetUpOfTheSameRecordSucceedsWithoutInit) {
  // Port 0 makes the client's initialization fail while the record itself can still be read.
  config.solrPort = 0;
  Apply();
  ExchangeTestApp app;
  const CUrError err = app.InitializeSolrEngine(Params(), true);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("failed to initialize SolrEngine client.", FXErrorUtil::GetMessage(err));
  EXPECT_TRUE(log.Contains("failed to initialize SolrEngine client."));

  SolrEngine* engine = app.GetSolrEngine(false);
  // The record has not changed, so the client whose initialization failed is kept and the set-up
  // reports success. Only IsInitialized() tells the two states apart.
  EXPECT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
  ASSERT_NE(nullptr, app.GetSolrEngine(false));
  EXPECT_EQ(engine, app.GetSolrEngine(false));
  EXPECT_FALSE(app.GetSolrEngine(false)->IsInitialized());

  // The record mended: the next set-up makes the client it names.
  config.solrPort = 8984;
  Apply();
  EXPECT_FALSE(app.InitializeSolrEngine(Params(), true).IsError());
  ASSERT_NE(nullptr, app.GetSolrEngine(false));
  EXPECT_TRUE(app.GetSolrEngine(false)->IsInitialized());
}

TEST_F(SolrSetupTest, DatabaseManagerFailuresArePassedOnAndMakeNoClient) {
  const char* operations[] = {"GetCloudInfo", "GetCollectionName", "CreateCollection"};
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    // Also clears the failure set for the previous operation, which would otherwise strike first.
    db()->Reset();
    // With a collection already named, CreateCollection would not be called and its failure could
    // not show.
    config.collectionName.clear();
    Apply();
    db()->SetFailure(operation, 22);
    ExchangeTestApp app;
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.InitializeSolrEngine(Params(), true)));
    EXPECT_EQ(nullptr, app.GetSolrEngine(false));
  }
}

TEST_F(SolrSetupTest, OpeningTheDatabaseSetsUpTheClientAndMayCreateTheCollection) {
  config.collectionName.clear();
  Apply();
  ExchangeTestApp app;
  ASSERT_FALSE(app.OpenDb(Params(), DBMODE_DEFAULT).IsError());
  EXPECT_EQ(1u, db()->CallCount("CreateCollection"));
  EXPECT_NE(nullptr, app.GetSolrEngine(false));
}

TEST_F(SolrSetupTest, GetSolrEngineSetsUpTheClientOfTheAttachedJob) {
  ExchangeTestApp app;
  EXPECT_EQ(nullptr, app.GetSolrEngine(true));  // no job: nothing to set up
  BackupJobInfo job("job", kGroup, kName, 5301);
  app.SetJobInfoObject(&job);
  SolrEngine* engine = app.GetSolrEngine(true);
  ASSERT_NE(nullptr, engine);
  EXPECT_EQ("http://solr1:8984", engine->getSorServURl());

  db()->SetFailure("GetCloudInfo", 22);
  // A fresh object is used because the first one already holds a client. GetSolrEngine() returns
  // no error, so the failed set-up appears as a null pointer.
  ExchangeTestApp failing;
  failing.SetJobInfoObject(&job);
  EXPECT_EQ(nullptr, failing.GetSolrEngine(true));
}

// The alternate host is read once per process, so each case runs in a
// process of its own.
TEST_F(SolrSetupTest, TheAlternateHostReplacesTheRecordsHostButNotItsPort) {
  // In this style the child process runs the test binary anew instead of continuing from a fork,
  // so it does not inherit a host value already read by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* key = CONFIGID_INDEXSERVER_LUCENE_ALTERANTE_INDEX_SERVER;
  // The key changes between the two set-ups, yet both clients must use alt-solr with the record's
  // port 8984. The verdict travels as the exit code because expectations failing in the child
  // would not be reported by the parent.
  EXPECT_EXIT(
      {
        Utils::ConfigStore::Instance().Set(key, "alt-solr");
        ExchangeTestApp first;
        first.InitializeSolrEngine(Params(), true);
        Utils::ConfigStore::Instance().Set(key, "other-solr");
        ExchangeTestApp second;
        second.InitializeSolrEngine(Params(), true);
        const bool ok = first.GetSolrEngine(false)->getSorServURl() == "http://alt-solr:8984" &&
                        second.GetSolrEngine(false)->getSorServURl() == "http://alt-solr:8984" &&
                        Utils::ConfigStore::Instance().ReadCount(key) == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SolrSetupTest, TheDeploymentKindFollowsTheDatabaseManagersFlags) {
  // When both flags are set, cloud wins: the type is SOLR_CLOUD and isMultiNode() is false.
  struct Case {
    bool cloudMode, multiNode;
    SolrType type;
    bool cloud, multi, cloudOrMulti;
  } cases[] = {
      {false, false, SOLR_STANDALONE, false, false, false},
      {true, false, SOLR_CLOUD, true, false, true},
      {false, true, SOLR_MULTI_NODE, false, true, true},
      {true, true, SOLR_CLOUD, true, false, true},
  };
  BackupJobInfo job("job", kGroup, kName, 5302);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cloudMode << c.multiNode);
    config.cloudMode = c.cloudMode;
    config.multiNode = c.multiNode;
    Apply();
    ExchangeTestApp app;
    // The questions without arguments take their database from this job; the overload given
    // Params() returns the type rather than a yes or no.
    app.SetJobInfoObject(&job);
    EXPECT_EQ(c.type, app.isSolrCloudOrMultiNode(Params()));
    EXPECT_EQ(c.type, app.getSolrType());
    EXPECT_EQ(c.cloud, app.isSolrCloud());
    EXPECT_EQ(c.multi, app.isMultiNode());
    EXPECT_EQ(c.cloudOrMulti, app.isSolrCloudOrMultiNode());
  }
}

TEST_F(SolrSetupTest, EachDeploymentKindQuestionAsksTheDatabaseManagerAgain) {
  BackupJobInfo job("job", kGroup, kName, 5303);
  ExchangeTestApp app;
  app.SetJobInfoObject(&job);
  EXPECT_EQ(SOLR_STANDALONE, app.getSolrType());
  config.cloudMode = true;
  Apply();
  EXPECT_EQ(SOLR_CLOUD, app.getSolrType());
  // Two questions made two calls, so no answer is cached and a changed record is noticed at once.
  EXPECT_EQ(2u, db()->CallCount("IsCloudModeOrMultiNode"));

  db()->SetFailure("IsCloudModeOrMultiNode", 22);
  // A failed lookup falls back to standalone, not to the SOLR_CLOUD answered just before, and the
  // caller can learn of it only from the log.
  EXPECT_EQ(SOLR_STANDALONE, app.getSolrType());
  EXPECT_TRUE(log.Contains("Failed to fetch the cloudMode property"));
}

}  // namespace
}  // namespace I2
