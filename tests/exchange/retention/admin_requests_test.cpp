// The requests an Exchange job commit sends to the web service.

#include <gtest/gtest.h>

#include "exchange/retention/idx_exchange_admin_ops.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/services/recording_web_server.h"

namespace I2 {
namespace {

using WebServer::RecordingService;

// The application ids of the request's subclient list.
std::vector<int64_t> SubclientIds(const LxMessageBase& request, uint32_t listField) {
  std::vector<int64_t> ids;
  for (size_t i = 0; i < request.ListSize(listField); ++i) {
    ids.push_back(request.ListAt(listField, i).GetInt64(App::ExchSubclientInfo::kAppId));
  }
  return ids;
}

TEST(ExchangeAdminRequests, DuplicateFolderCorrectionNamesTheJobAndOneSubclient) {
  RecordingService web;
  ASSERT_FALSE(
      IdxExchangeAdminOps::submitDuplicateFolderCorrectionReq(4711, 12, 0x1'0000'0009).IsError());
  const auto calls = web.Calls("ProcessExchangeIdxReparation");
  ASSERT_EQ(1u, calls.size());
  EXPECT_FALSE(calls[0].expectsReply);
  EXPECT_EQ(WebServer::ClientInfo::kByModeAndClient, calls[0].client.made);
  EXPECT_EQ(KWWEBSRVR_INIT_MODE_0, calls[0].client.mode);
  EXPECT_EQ(12u, calls[0].client.clientId);
  EXPECT_EQ(50u, calls[0].client.value);
  const LxMessageBase& req = *calls[0].request;
  EXPECT_EQ(1, req.GetInt64(App::ExchangeIdxReparationReq::kOperation));
  EXPECT_EQ(4711, req.GetInt64(App::ExchangeIdxReparationReq::kJobId));
  // The subclient id travels as a signed 32-bit value.
  EXPECT_EQ(std::vector<int64_t>{9},
            SubclientIds(req, App::ExchangeIdxReparationReq::kSubclients));
}

TEST(ExchangeAdminRequests, IdxStatsNameTheClientAndOneSubclientButNotTheJob) {
  RecordingService web;
  ASSERT_FALSE(IdxExchangeAdminOps::submitPopulateIdxStatsReq(4711, 12, 34).IsError());
  const auto calls = web.Calls("PopulateExchangeIdxStats");
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(calls[0].expectsReply);
  EXPECT_EQ(KWWEBSRVR_INIT_MODE_3, calls[0].client.mode);
  EXPECT_EQ(12u, calls[0].client.clientId);
  EXPECT_EQ(50u, calls[0].client.value);
  const LxMessageBase& req = *calls[0].request;
  EXPECT_EQ(12, req.GetInt64(Indexing::ExchangeIdxStatsReq::kClientId));
  EXPECT_EQ(std::vector<int64_t>{34}, SubclientIds(req, Indexing::ExchangeIdxStatsReq::kSubclients));
  EXPECT_FALSE(req.Has(Indexing::ExchangeIdxStatsReq::kStatsType));
}

TEST(ExchangeAdminRequests, FailuresAreReturned) {
  App::GenericResp refused;
  refused.SetInt64(App::GenericResp::kErrorCode, 3);
  {
    SCOPED_TRACE("a correction answered with an error");
    RecordingService web;
    web.Reply("ProcessExchangeIdxReparation", refused);
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(
                      IdxExchangeAdminOps::submitDuplicateFolderCorrectionReq(1, 2, 3)));
  }
  {
    SCOPED_TRACE("statistics not answered");
    RecordingService web;
    web.Fail("PopulateExchangeIdxStats", FXERR(22, "no answer"));
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(IdxExchangeAdminOps::submitPopulateIdxStatsReq(1, 2, 3)));
  }
  {
    SCOPED_TRACE("statistics read their answer, which is not looked at");
    RecordingService web;
    web.Reply("PopulateExchangeIdxStats", refused);
    EXPECT_FALSE(IdxExchangeAdminOps::submitPopulateIdxStatsReq(1, 2, 3).IsError());
  }
}

}  // namespace
}  // namespace I2
