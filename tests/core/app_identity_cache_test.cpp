// The application identity cache: the configuration is asked once per GUID,
// only fully resolved identities are kept, a failure leaves no trace.
//
// The cache lives as long as the process, so every test uses GUIDs of its
// own, and a new one on each run (--gtest_repeat runs the tests again in
// the same process, where the entries of the earlier runs are still held).

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/app_info.h"
#include "platform/services/config_objects.h"
#include "recording_app.h"

namespace I2 {
namespace {

using testing::RecordingApp;
using Utils::ConfigObjectTable;
using Utils::SubclientIdentity;

// Leaves the three result fields at their defaults, which the table treats as success; tests that
// need a failing step set one of them afterwards.
SubclientIdentity Identity(uint64_t subclientId, uint64_t clientId) {
  SubclientIdentity identity;
  identity.subclientId = subclientId;
  identity.clientId = clientId;
  return identity;
}

// The configuration table is emptied around each test, while the application's cache is not. Tests
// therefore tell a miss from a hit by the table's lookup count, which rises only when the
// configuration is really asked.
class AppIdentityCacheTest : public ::testing::Test {
 protected:
  // Also reset before the test, since other tests in the same process may have left entries or
  // counts behind.
  void SetUp() override { ConfigObjectTable::Instance().Reset(); }
  void TearDown() override { ConfigObjectTable::Instance().Reset(); }

  static unsigned Lookups(const std::string& guid) {
    return ConfigObjectTable::Instance().LookupCount(guid);
  }
  // `name` and a number no other run of a test in this process had.
  static std::string Fresh(const std::string& name) {
    // Static, so the number goes on across tests and repeated runs: names come out as guid-once-1,
    // then guid-case-a-2.
    static std::atomic<unsigned> runs{0};
    return name + "-" + std::to_string(++runs);
  }

  RecordingApp app;
};

TEST_F(AppIdentityCacheTest, AGuidIsResolvedOnceAndThenAnsweredFromTheCache) {
  const std::string guid = Fresh("guid-once");
  ConfigObjectTable::Instance().AddSubclient(guid, Identity(11, 21));
  // The first pass is the miss, the next two are hits, and all three must return the same record.
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    AppInfo info;
    ASSERT_FALSE(app.GetAppIdForAppGuid(guid, info).IsError());
    EXPECT_EQ(info.subclient.id, 11u);
    EXPECT_EQ(info.client.id, 21u);
    // Nothing else is filled, on a miss or a hit.
    EXPECT_TRUE(info.subclient.guid.empty());
    EXPECT_EQ(info.backupSet.id, 0u);
    EXPECT_EQ(info.instance.id, 0u);
    EXPECT_EQ(info.appType, 0u);
    EXPECT_EQ(info.useSharedCollection, 0);
  }
  EXPECT_EQ(Lookups(guid), 1u);
  // The client id is a separate query, and a hit must save that one too. The count covers all
  // GUIDs, which works because SetUp has reset the table.
  EXPECT_EQ(ConfigObjectTable::Instance().QueryCount("getClientId"), 1u);

  unsigned long appId = 0;
  // The form that returns only the id uses the same cache, so the lookup count stays at 1.
  ASSERT_FALSE(app.GetAppIdForAppGuid(guid, appId).IsError());
  EXPECT_EQ(appId, 11u);
  EXPECT_EQ(Lookups(guid), 1u);
}

TEST_F(AppIdentityCacheTest, GuidsThatDifferInCaseAreDifferentEntries) {
  const std::string lowerGuid = Fresh("guid-case-a");
  // The first 11 characters are "guid-case-a"; the rest is the run number. guid-case-a-2 becomes
  // GUID-CASE-A-2, so the two keys differ in letter case alone.
  const std::string upperGuid = "GUID-CASE-A" + lowerGuid.substr(11);
  ConfigObjectTable::Instance().AddSubclient(lowerGuid, Identity(12, 22));
  ConfigObjectTable::Instance().AddSubclient(upperGuid, Identity(13, 23));
  unsigned long lower = 0, upper = 0;
  ASSERT_FALSE(app.GetAppIdForAppGuid(lowerGuid, lower).IsError());
  ASSERT_FALSE(app.GetAppIdForAppGuid(upperGuid, upper).IsError());
  EXPECT_EQ(lower, 12u);
  EXPECT_EQ(upper, 13u);
  EXPECT_EQ(Lookups(upperGuid), 1u);
}

TEST_F(AppIdentityCacheTest, UnresolvedIdentitiesAreErrorsAndNotCached) {
  struct Case {
    const char* guid;
    SubclientIdentity identity;
    bool known;
    const char* text;
  };
  // Each identity breaks exactly one step of the resolution: the lookup, the subclient id, then
  // the client id. Its ids are valid otherwise, so the text shows which step stopped it.
  SubclientIdentity lookupFails = Identity(14, 24);
  lookupFails.lookupResult = 5;
  SubclientIdentity idFails = Identity(15, 25);
  idFails.subclientIdResult = 6;
  SubclientIdentity clientIdFails = Identity(16, 26);
  clientIdFails.clientIdResult = 7;
  const Case cases[] = {
      {"guid-unknown", {}, false,
       "Failed to get subclient id for subclient guid [guid-unknown], ret [1]"},
      {"guid-lookup-fails", lookupFails, true,
       "Failed to get subclient id for subclient guid [guid-lookup-fails], ret [5]"},
      {"guid-id-fails", idFails, true,
       "Failed to get subclient id for subclient guid [guid-id-fails], ret [6]"},
      {"guid-no-client", Identity(17, 0), true,
       "Failed to get client of subclient id [17] for subclient guid [guid-no-client]"},
      {"guid-client-id-fails", clientIdFails, true,
       "Failed to get client id for subclient guid [guid-client-id-fails], ret [7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guid);
    // guid-unknown is never added, so its lookup itself fails with 1.
    if (c.known) ConfigObjectTable::Instance().AddSubclient(c.guid, c.identity);
    // Fixed GUIDs are enough here, without Fresh, because a failure is never stored. The second
    // attempt must raise the lookup count to 2; a cached failure would leave it at 1.
    for (unsigned attempt = 1; attempt <= 2; ++attempt) {
      AppInfo info;
      // A marker: were the record cleared or partly filled before the error, 99 or one of the zero
      // ids below would change.
      info.appType = 99;
      const CUrError err = app.GetAppIdForAppGuid(c.guid, info);
      ASSERT_TRUE(err.IsError());
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
      EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
      EXPECT_EQ(info.subclient.id, 0u) << "the caller's record is left as it was";
      EXPECT_EQ(info.client.id, 0u);
      EXPECT_EQ(info.appType, 99u);
      EXPECT_EQ(Lookups(c.guid), attempt) << "a failure is asked again";
    }
  }
}

// On a miss the ids are written into the caller's record and the whole record is stored, including
// fields the lookup never set. The first caller for a GUID thus decides what later callers
// receive, here type 5 and the backup set "bs".
TEST_F(AppIdentityCacheTest, AMissStoresTheCallersRecordAndAHitOverwritesAllOfIt) {
  const std::string guid = Fresh("guid-fields");
  ConfigObjectTable::Instance().AddSubclient(guid, Identity(18, 28));
  AppInfo given;
  given.appType = 5;
  given.backupSet.guid = "bs";
  given.useSharedCollection = 1;
  ASSERT_FALSE(app.GetAppIdForAppGuid(guid, given).IsError());
  EXPECT_EQ(given.subclient.id, 18u);
  EXPECT_EQ(given.appType, 5u);

  AppInfo later;
  // Both fields were left at their defaults in `given`, so the hit must turn 3 back into 0 and
  // "other" into an empty text; a merge of the two records would keep them.
  later.plexaNumber = 3;
  later.client.guid = "other";
  ASSERT_FALSE(app.GetAppIdForAppGuid(guid, later).IsError());
  EXPECT_EQ(later.subclient.id, 18u);
  EXPECT_EQ(later.client.id, 28u);
  EXPECT_EQ(later.appType, 5u);
  EXPECT_EQ(later.backupSet.guid, "bs");
  EXPECT_EQ(later.useSharedCollection, 1);
  EXPECT_EQ(later.plexaNumber, 0u);
  EXPECT_TRUE(later.client.guid.empty());
}

TEST_F(AppIdentityCacheTest, TheIdFormLeavesItsOutputOnFailureAndAddsItsLocation) {
  unsigned long appId = 4242;
  const CUrError err = app.GetAppIdForAppGuid("guid-id-form-unknown", appId);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(appId, 4242u);
  const std::string text = err.AsString();
  size_t sites = 0;
  // Each " < " in the text separates two places the error passed through, so the three places need
  // at least two separators. The search resumes one character further on, or it would find the
  // same one for ever.
  for (size_t at = text.find(" < "); at != std::string::npos; at = text.find(" < ", at + 1)) {
    ++sites;
  }
  EXPECT_GE(sites, 2u) << text;  // made, record form, id form
}

}  // namespace
}  // namespace I2
