// The backup set's identity: resolved from the configuration once per
// backup-set GUID and process, the cache-only form, and the predicates on
// the backup-set type.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_job_manager.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

using Utils::ConfigObjectTable;
using Utils::SubclientIdentity;

// A subclient of an Exchange backup set, every field distinct.
SubclientIdentity Identity(uint64_t subclientId, int32_t backupSetType) {
  // The fixed offsets keep the ids of one subclient apart: 11 gives client 111, backup set 211,
  // instance 311 and plexa number 411. A value copied into the wrong field therefore fails the
  // comparison in the test.
  SubclientIdentity identity;
  identity.subclientId = subclientId;
  identity.clientId = subclientId + 100;
  identity.clientGuid = "client-guid-" + std::to_string(subclientId);
  identity.backupSetId = subclientId + 200;
  identity.backupSetGuid = "bs-guid-" + std::to_string(subclientId);
  identity.exchangeBackupSetType = backupSetType;
  identity.useSharedCollection = 1;
  identity.instanceId = subclientId + 300;
  identity.instanceGuid = "instance-guid-" + std::to_string(subclientId);
  identity.appType = 137;
  identity.plexaNumber = subclientId + 400;
  return identity;
}

// The configuration table is one object for the whole process, so it is emptied on both sides of a
// test. A resolved identity also outlives the object that resolved it, which is why tests that
// resolve successfully take their key from FreshKey instead of a fixed string.
class AppIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigObjectTable::Instance().Reset(); }
  void TearDown() override { ConfigObjectTable::Instance().Reset(); }

  // An unchanged total between two calls shows that the second was served without asking the
  // configuration.
  static unsigned Queries() { return ConfigObjectTable::Instance().TotalQueryCount(); }

  EvDebugCapture log;
};

TEST_F(AppIdentityTest, AResolutionFillsEveryFieldFromTheConfiguration) {
  ConfigObjectTable::Instance().AddSubclient("app-a", Identity(11, 2));
  IdxExchangeApp app(137);
  // The shared-collection line checked at the end is captured with the level at 4. The old level
  // is put back before the first ASSERT, because a failing ASSERT leaves the test at once and
  // would skip a later restore.
  const int savedLevel = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(4);
  const CUrError err = app.populateAppInfo(FreshKey("bs-key"), "app-a");
  EvDebug::SetDebugLevel(savedLevel);
  ASSERT_FALSE(err.IsError());
  const AppInfo info = app.getAppInfo();
  EXPECT_EQ(11u, info.subclient.id);
  EXPECT_EQ("app-a", info.subclient.guid);
  EXPECT_EQ(211u, info.backupSet.id);
  EXPECT_EQ("bs-guid-11", info.backupSet.guid);
  EXPECT_EQ(2u, info.backupSetType);
  EXPECT_EQ(311u, info.instance.id);
  EXPECT_EQ("instance-guid-11", info.instance.guid);
  EXPECT_EQ(111u, info.client.id);
  EXPECT_EQ("client-guid-11", info.client.guid);
  EXPECT_EQ(137u, info.appType);
  EXPECT_EQ(411u, info.plexaNumber);
  EXPECT_EQ(1, info.useSharedCollection);
  EXPECT_TRUE(log.Contains("getUseSharedCollectionForCaseManager[TRUE]"));
}

TEST_F(AppIdentityTest, AKeyIsResolvedOnceAndServesEveryLaterObject) {
  ConfigObjectTable::Instance().AddSubclient("app-a", Identity(12, 1));
  ConfigObjectTable::Instance().AddSubclient("app-b", Identity(13, 2));
  const std::string key = FreshKey("bs-key");
  IdxExchangeApp first(137);
  ASSERT_FALSE(first.populateAppInfo(key, "app-a").IsError());
  // The baseline is taken after the first resolution, so it already holds the queries that one
  // needed; the next two objects must add none.
  const unsigned queries = Queries();
  EXPECT_GT(queries, 0u);

  IdxExchangeApp second(137);
  ASSERT_FALSE(second.populateAppInfo(key, "app-a").IsError());
  // The key alone decides what is served. The app-b entry would give id 13 and a journal mailbox,
  // yet this object must receive id 12 and app-a, because the key was resolved for app-a first.
  IdxExchangeApp third(137);
  ASSERT_FALSE(third.populateAppInfo(key, "app-b").IsError());

  EXPECT_EQ(queries, Queries());
  for (IdxExchangeApp* app : {&second, &third}) {
    EXPECT_EQ(12u, app->getAppInfo().subclient.id);
    EXPECT_EQ("app-a", app->getAppInfo().subclient.guid);
    EXPECT_EQ("bs-guid-12", app->getBackupsetGUID());
    EXPECT_TRUE(app->isUserMbx());
  }
}

TEST_F(AppIdentityTest, AnUnresolvableIdentityIsNotCachedAndIsAskedAgain) {
  SubclientIdentity noBackupSetGuid = Identity(15, 1);
  // Only the backup set's GUID is missing, so the subclient is found and its id 15 is written
  // before the step that fails.
  noBackupSetGuid.backupSetGuid.clear();
  struct Case {
    std::string key;
    const char* appGuid;
    bool known;
    SubclientIdentity identity;
    const char* message;
    uint64_t subclientIdAfter;  // the subclient pair written before the failure
  } cases[] = {
      {FreshKey("bs-key-nosc"), "app-unknown", false, {}, "Failed to fetch the subclientId from the appGUID",
       0},
      {FreshKey("bs-key-nobs"), "app-nobs", true, noBackupSetGuid,
       "Failed to fetch the backupsetGUID from appGUID", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.known) ConfigObjectTable::Instance().AddSubclient(c.appGuid, c.identity);
    IdxExchangeApp app(137);
    for (unsigned attempt = 1; attempt <= 2; ++attempt) {
      const CUrError err = app.populateAppInfo(c.key, c.appGuid);
      EXPECT_EQ(1003, FXErrorUtil::GetErrNo(err));
      EXPECT_EQ(c.message, FXErrorUtil::GetMessage(err));
      // The count grows with each attempt, 1 and then 2, so the failure was not remembered. It
      // also shows that a subclient id left by the first attempt does not make the object count as
      // filled.
      EXPECT_EQ(attempt, ConfigObjectTable::Instance().LookupCount(c.appGuid));
    }
    EXPECT_EQ(c.subclientIdAfter, app.getAppInfo().subclient.id);
    // The type stays 0 even where the configuration offered 1. The type is what marks an identity
    // as filled, so a failed resolution must not set it.
    EXPECT_EQ(0u, app.getAppInfo().backupSetType);
    EXPECT_EQ("", app.getBackupsetGUID());

    IdxExchangeApp other(137);
    // A second object asks by key alone, which cannot reach the configuration. Error 1001 proves
    // that the partial identity was not stored under the key for others to pick up.
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(other.populateAppInfo(c.key)));

    // Once the configuration can answer, the object that failed twice resolves under the same key.
    // Type 2 makes it a journal mailbox, and no new object is needed.
    ConfigObjectTable::Instance().AddSubclient(c.appGuid, Identity(16, 2));
    EXPECT_FALSE(app.populateAppInfo(c.key, c.appGuid).IsError());
    EXPECT_TRUE(app.isJournalMbx());
  }
}

TEST_F(AppIdentityTest, ABackupSetTypeTheConfigurationDoesNotReportStaysUserMailbox) {
  // The configuration gives type 0 here, and the identity ends with type 1 instead of taking over
  // the 0, so the object does not look unfilled afterwards.
  ConfigObjectTable::Instance().AddSubclient("app-untyped", Identity(17, 0));
  IdxExchangeApp app(137);
  ASSERT_FALSE(app.populateAppInfo(FreshKey("bs-key"), "app-untyped").IsError());
  EXPECT_EQ(1u, app.getAppInfo().backupSetType);
  EXPECT_TRUE(app.isUserMbx());
}

TEST_F(AppIdentityTest, TheCacheOnlyFormFillsOnlyAnEmptyIdentity) {
  ConfigObjectTable::Instance().AddSubclient("app-c", Identity(18, 3));
  const std::string key = FreshKey("bs-key");
  IdxExchangeApp resolver(137);
  ASSERT_FALSE(resolver.populateAppInfo(key, "app-c").IsError());

  IdxExchangeApp filled(137);
  ASSERT_FALSE(filled.populateAppInfo(key).IsError());
  EXPECT_EQ(18u, filled.getAppInfo().subclient.id);
  EXPECT_TRUE(filled.isTrovewayMbx());

  // A type already set counts as filled, cached key or not.
  EXPECT_FALSE(filled.populateAppInfo("bs-key-never-cached").IsError());
  EXPECT_EQ(18u, filled.getAppInfo().subclient.id);

  IdxExchangeApp empty(137);
  // The capture is emptied first so that the single line counted below can only come from the
  // failing call.
  log.Clear();
  const CUrError err = empty.populateAppInfo("bs-key-never-cached");
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("AppId info not found for backupsetGUID[bs-key-never-cached]",
            FXErrorUtil::GetMessage(err));
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ(-1, log.Lines()[0].level);
  EXPECT_EQ(0u, empty.getAppInfo().subclient.id);
}

TEST(AppIdentityPredicatesTest, TheBackupSetTypeDecidesTheMailboxKind) {
  // The last row stores a value wider than 32 bits: 0x100000002 has 2 in its low half and is
  // judged as a journal mailbox. Types 2 and 3 both count as journal types, although isJournalMbx
  // accepts only 2.
  struct Case {
    uint64_t stored;
    App::ExchangeMonosweepBackupsetType type;
    bool user, journal, troveway, journalType;
  } cases[] = {
      {0, App::EXCHANGE_BACKUPSET_NONE, false, false, false, false},
      {1, App::EXCHANGE_USER_MAILBOX, true, false, false, false},
      {2, App::EXCHANGE_JOURNAL_MAILBOX, false, true, false, true},
      {3, App::EXCHANGE_TROVEWAY_MAILBOX, false, false, true, true},
      {0x100000002ull, App::EXCHANGE_JOURNAL_MAILBOX, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ExchangeTestApp app;
    app.setBackupSetType(c.stored);
    EXPECT_EQ(c.type, app.getMailboxType());
    EXPECT_EQ(c.user, app.isUserMbx());
    EXPECT_EQ(c.journal, app.isJournalMbx());
    EXPECT_EQ(c.troveway, app.isTrovewayMbx());
    EXPECT_EQ(c.journalType, app.isJournalType());
  }
}

TEST(AppIdentityPredicatesTest, OnlyADataCopyJobUsesTheSharedCollection) {
  Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
  JobManager::RecordingJobManager jobs;
  struct Case {
    KWOpType opType;
    int32_t flag;
    bool expected;
  } cases[] = {
      {KW_OPTYPE_DATA_COPY, 1, true},
      {KW_OPTYPE_DATA_COPY, 0, false},
      {KW_OPTYPE_EXCHANGE_IMPORT, 1, false},
      {KW_OPTYPE_NONE, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opType << " " << c.flag);
    // Each row has its own job id, so an operation type set for one row cannot answer for another.
    // The job is declared before the app that is given its address, and so is destroyed after it.
    const uint64_t jobId = FreshJobId();
    jobs.SetOpType(jobId, c.opType);
    BackupJobInfo job("job", "g1", "db1", jobId);
    ExchangeTestApp app;
    app.SetJobInfoObject(&job);
    app.setSharedCollection(c.flag);
    EXPECT_EQ(c.expected, app.isCaseManagerWithSharedCollection());
  }
  Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
}

}  // namespace
}  // namespace I2
