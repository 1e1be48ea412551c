// Browse session records: copies share the session, which reaches its
// server's release exactly once.
#include <gtest/gtest.h>

#include "platform/net/browse_session.h"
#include "platform/messages/databrowse.h"

namespace I2 {
namespace {

class BrowseSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server.OpenSession(kHandle).IsError()); }
  uint64_t Releases() const { return server.GetStats(kHandle).releases; }

  static constexpr int64_t kHandle = 31;
  CKwNetworkServer server;
  databrowse::BrowseRequest request;
};

TEST_F(BrowseSessionTest, ExplicitReleaseIsNotRepeatedByCopies) {
  {
    BrowseSession session;
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
    BrowseSession copy = session;  // the reply sender's copy
    EXPECT_TRUE(copy.IsAcquired());
    EXPECT_NE(nullptr, copy.GetSession());
    ASSERT_FALSE(ReleaseBrowseSession(session, &request).IsError());
    EXPECT_FALSE(copy.IsAcquired());
    EXPECT_FALSE(ReleaseBrowseSession(copy, &request).IsError());
  }
  EXPECT_EQ(1u, Releases());
}

TEST_F(BrowseSessionTest, LastCopyReleasesAnAcquiredSession) {
  {
    BrowseSession session;
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
    BrowseSession copy = session;
  }
  EXPECT_EQ(1u, Releases());
}

TEST_F(BrowseSessionTest, AcquireFailures) {
  BrowseSession session;
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(AcquireBrowseSession(session, &request, kHandle, nullptr)));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(AcquireBrowseSession(session, nullptr, kHandle, &server)));
  EXPECT_TRUE(AcquireBrowseSession(session, &request, 999, &server).IsError());
  EXPECT_FALSE(session.IsAcquired());
  ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(AcquireBrowseSession(session, &request, kHandle, &server)));
}

}  // namespace
}  // namespace I2
