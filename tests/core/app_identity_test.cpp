// The process-wide identity cache: application GUID to subclient and client
// ids, resolved once per GUID; failures leave no trace.

#include <gtest/gtest.h>

#include <string>

#include "core/app_identity.h"
#include "platform/services/config_objects.h"
#include "recording_app.h"

namespace I2 {
namespace {

using testing::RecordingApp;
using Utils::ConfigObjectTable;
using Utils::SubclientIdentity;

// The cache lives for the process: every test uses GUIDs of its own.
class AppIdentityTest : public ::testing::Test {
 protected:
  // Clears only the configuration side; identities already cached stay, so a GUID resolved in one
  // test must not be expected to miss in another.
  void TearDown() override { ConfigObjectTable::Instance().Reset(); }
  // Sets the ids only and leaves the result fields at their defaults, so the added GUID resolves
  // without error.
  void Add(const std::string& guid, uint64_t subclientId, uint64_t clientId) {
    SubclientIdentity identity;
    identity.subclientId = subclientId;
    identity.clientId = clientId;
    ConfigObjectTable::Instance().AddSubclient(guid, identity);
  }
  RecordingApp m_app;
};

TEST_F(AppIdentityTest, ResolvedOnceThenAnsweredFromTheCache) {
  Add("hit-guid", 41, 9);
  // Call 1 asks the configuration, call 2 must not: the lookup count is 1 after both.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    AppInfo info;
    ASSERT_FALSE(m_app.GetAppIdForAppGuid("hit-guid", info).IsError());
    EXPECT_EQ(info.subclient.id, 41u);
    EXPECT_EQ(info.client.id, 9u);
    EXPECT_EQ(info.subclient.guid, "");
    EXPECT_EQ(info.appType, 0u);
    EXPECT_EQ(ConfigObjectTable::Instance().LookupCount("hit-guid"), 1u);
  }
  unsigned long appId = 0;
  ASSERT_FALSE(m_app.GetAppIdForAppGuid("hit-guid", appId).IsError());
  EXPECT_EQ(appId, 41ul);
  EXPECT_EQ(ConfigObjectTable::Instance().LookupCount("hit-guid"), 1u);

  // Letter case makes another key.
  Add("HIT-guid", 42, 9);
  ASSERT_FALSE(m_app.GetAppIdForAppGuid("HIT-guid", appId).IsError());
  EXPECT_EQ(appId, 42ul);

  // A hit overwrites the whole record.
  AppInfo filled;
  // The record cached for hit-guid came from an empty AppInfo, so 5 and "set" must be replaced by
  // 0 and an empty text.
  filled.appType = 5;
  filled.backupSet.guid = "set";
  ASSERT_FALSE(m_app.GetAppIdForAppGuid("hit-guid", filled).IsError());
  EXPECT_EQ(filled.appType, 0u);
  EXPECT_EQ(filled.backupSet.guid, "");
}

// Each row breaks one step: the GUID is unknown, the subclient id fails, the client id is 0, or
// the client id query fails. All of them must give 1001, whatever number the step itself returned.
TEST_F(AppIdentityTest, FailuresAreError1001AndAreNotCached) {
  struct Case {
    const char* guid;
    bool known;
    int subclientIdResult;
    uint64_t clientId;
    int clientIdResult;
  } cases[] = {
      {"unknown-guid", false, 0, 9, 0},
      {"no-subclient-id-guid", true, 3, 9, 0},
      {"no-client-guid", true, 0, 0, 0},
      {"no-client-id-guid", true, 0, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guid);
    if (c.known) {
      SubclientIdentity identity;
      // In the last two rows the subclient id 77 is found before the client step fails; appId must
      // still keep its 5, so nothing is handed out until the whole identity is resolved.
      identity.subclientId = 77;
      identity.clientId = c.clientId;
      identity.subclientIdResult = c.subclientIdResult;
      identity.clientIdResult = c.clientIdResult;
      ConfigObjectTable::Instance().AddSubclient(c.guid, identity);
    }
    // The second call must ask again and reach 2, which shows that the failure was not stored.
    for (unsigned expectedLookups : {1u, 2u}) {
      unsigned long appId = 5;
      const CUrError err = m_app.GetAppIdForAppGuid(c.guid, appId);
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
      EXPECT_EQ(appId, 5ul);
      EXPECT_EQ(ConfigObjectTable::Instance().LookupCount(c.guid), expectedLookups);
    }
  }
  AppInfo info;
  // This is the record form, whose text names the GUID and the number 1 of the failed lookup. The
  // record passed in keeps its subclient id 0.
  EXPECT_EQ(FXErrorUtil::GetMessage(m_app.GetAppIdForAppGuid("unknown-guid", info)),
            "Failed to get subclient id for subclient guid [unknown-guid], ret [1]");
  EXPECT_EQ(info.subclient.id, 0u);
}

}  // namespace
}  // namespace I2
