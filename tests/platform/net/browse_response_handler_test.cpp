// The browse reply sender: replies grouped per query id, sent on the
// session in order, nothing sent once the session is released.
#include "platform/net/browse_response_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/restore_vector.h"
#include "platform/net/browse_session.h"

namespace I2 {
namespace {

using databrowse::BrowseResponse;

class BrowseResponseHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
  }

  // The replies delivered so far, in order.
  std::vector<std::shared_ptr<const LxMessageBase>> Sent() const {
    return server.SentMessages(kHandle);
  }
  static int64_t TypeOf(const std::shared_ptr<const LxMessageBase>& reply) {
    return reply->GetInt64(BrowseResponse::kResponseType);
  }
  static databrowse::BrowseData Item(const std::string& name) {
    databrowse::BrowseData item;
    item.SetString(databrowse::BrowseData::kName, name);
    return item;
  }

  static constexpr int64_t kHandle = 41;
  CKwNetworkServer server;
  databrowse::BrowseRequest request;
  BrowseSession session;
};

TEST_F(BrowseResponseHandlerTest, RepliesAreGroupedPerQueryAndEndLast) {
  BrowseResponseHandler replies(session, "tag7", "session7");
  databrowse::BrowseData a = Item("a"), b = Item("b"), c = Item("c");
  databrowse::AggregateResult count;
  count.SetInt64(databrowse::AggregateResult::kAggrValue, 3);
  EXPECT_FALSE(replies.HandleDataQueryResult("2", a).IsError());
  EXPECT_FALSE(replies.HandleAggregateQueryResult("1", count).IsError());
  EXPECT_FALSE(replies.HandleDataQueryResult("2", b).IsError());
  EXPECT_FALSE(replies.HandleTopBottomQueryResult("3", {c}).IsError());
  EXPECT_TRUE(Sent().empty()) << "collected replies wait for a flush";

  EXPECT_FALSE(replies.SendEndResponse().IsError());
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  const int64_t types[] = {databrowse::BROWSE_RESPONSE_AGGREGATE, databrowse::BROWSE_RESPONSE_DATA,
                           databrowse::BROWSE_RESPONSE_TOP_BOTTOM, databrowse::BROWSE_RESPONSE_END};
  const char* queries[] = {"1", "2", "3", ""};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TypeOf(sent[i]), types[i]);
    EXPECT_EQ(sent[i]->GetString(BrowseResponse::kQueryId), queries[i]);
    EXPECT_EQ(sent[i]->GetString(BrowseResponse::kSessionId), "session7");
    EXPECT_EQ(sent[i]->GetString(BrowseResponse::kReplyTag), "tag7");
  }
  ASSERT_EQ(sent[1]->ListSize(BrowseResponse::kBrowseData), 2u);
  EXPECT_EQ(
      sent[1]->ListAt(BrowseResponse::kBrowseData, 1).GetString(databrowse::BrowseData::kName),
      "b");
  EXPECT_EQ(sent[0]
                ->ListAt(BrowseResponse::kAggrResults, 0)
                .GetInt64(databrowse::AggregateResult::kAggrValue),
            3);
}

TEST_F(BrowseResponseHandlerTest, AFullDataReplyGoesOutWithoutFlush) {
  BrowseResponseHandler replies(session, "tag", "s");
  databrowse::BrowseData item = Item("x");
  for (uint64_t i = 0; i < BrowseResponseHandler::kDefaultBatchSize + 1; ++i) {
    ASSERT_FALSE(replies.HandleDataQueryResult("1", item).IsError());
  }
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->ListSize(BrowseResponse::kBrowseData),
            BrowseResponseHandler::kDefaultBatchSize);
  EXPECT_FALSE(replies.FlushAll().IsError());
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]->ListSize(BrowseResponse::kBrowseData), 1u);
}

TEST_F(BrowseResponseHandlerTest, RepliesSentAtOnceFollowWhatIsPending) {
  BrowseResponseHandler replies(session, "tag", "s");
  databrowse::BrowseData item = Item("x");
  ASSERT_FALSE(replies.HandleDataQueryResult("1", item).IsError());
  EvMessageContainer event;
  event.SetMessageID(0x0E000130, true);
  event.AddString("arg");
  EXPECT_FALSE(replies.SendErrorMessage(event, databrowse::BROWSE_ERROR_GENERIC).IsError());
  EXPECT_FALSE(replies.SendProgressResponse().IsError());
  EXPECT_FALSE(replies.SendErrorMessage("failed", databrowse::BROWSE_ERROR_GENERIC).IsError());

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(TypeOf(sent[0]), databrowse::BROWSE_RESPONSE_DATA);
  EXPECT_EQ(TypeOf(sent[1]), databrowse::BROWSE_RESPONSE_ERROR);
  EXPECT_EQ(sent[1]->GetInt64(BrowseResponse::kEventMessageId), 0x0E000130);
  EXPECT_EQ(sent[1]->GetTextList(BrowseResponse::kEventArgs), std::vector<std::string>{"arg"});
  EXPECT_EQ(TypeOf(sent[2]), databrowse::BROWSE_RESPONSE_PROGRESS);
  EXPECT_EQ(sent[3]->GetString(BrowseResponse::kErrorMessage), "failed");
  EXPECT_EQ(sent[3]->GetInt64(BrowseResponse::kErrorCode), 1);
}

TEST_F(BrowseResponseHandlerTest, PredictionAndHeaderReplies) {
  BrowseResponseHandler replies(session, "tag", "s");
  databrowse::LogicalMedia media;
  databrowse::BrowseData item = Item("v1");
  item.GetMessage(databrowse::BrowseData::kAdvancedData)
      .SetInt32(databrowse::BrowseAdvancedData::kArchiveFileId, 77);
  EXPECT_FALSE(replies.HandlePredictionResult("4", item, media).IsError());
  EXPECT_EQ(media.GetInt64(databrowse::LogicalMedia::kAfileId), 77);
  EXPECT_EQ(media.ListSize(databrowse::LogicalMedia::kPrediction), 1u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(replies.SendPredictionResult("4", media).IsError());

  Indexing::RestoreVectorInfo info;
  info.SetInt64(Indexing::RestoreVectorInfo::kNumFiles, 1);
  info.SetInt64(Indexing::RestoreVectorInfo::kNumRecords, 12);
  EXPECT_FALSE(replies.HandleSynthFullResult(info).IsError());

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(TypeOf(sent[0]), databrowse::BROWSE_RESPONSE_PREDICTION);
  EXPECT_EQ(sent[0]->GetString(BrowseResponse::kQueryId), "4");
  ASSERT_NE(sent[0]->FindMessage(BrowseResponse::kLogicalMedia), nullptr);
  EXPECT_TRUE(sent[0]->FindMessage(BrowseResponse::kLogicalMedia)->Equals(media));
  EXPECT_EQ(TypeOf(sent[1]), databrowse::BROWSE_RESPONSE_SYNTH_FULL);
  Indexing::RestoreVectorInfo back;
  ASSERT_FALSE(back.FromXml(sent[1]->GetString(BrowseResponse::kRestoreVectorHeader)).IsError());
  EXPECT_TRUE(back.Equals(info));
}

TEST_F(BrowseResponseHandlerTest, DestructionSendsWhatIsPending) {
  {
    BrowseResponseHandler replies(session, "tag", "s");
    databrowse::FacetResults facets;
    ASSERT_FALSE(replies.HandleFacetQueryResults("9", facets).IsError());
  }
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TypeOf(sent[0]), databrowse::BROWSE_RESPONSE_FACETS);
}

TEST_F(BrowseResponseHandlerTest, NothingGoesOutOnAReleasedSession) {
  EvDebugCapture log;
  {
    BrowseResponseHandler replies(session, "tag", "s");
    databrowse::BrowseData item = Item("x");
    ASSERT_FALSE(replies.HandleDataQueryResult("1", item).IsError());
    ASSERT_FALSE(ReleaseBrowseSession(session, &request).IsError());

    const CUrError flushed = replies.FlushAll();
    EXPECT_EQ(FXErrorUtil::GetErrNo(flushed), 22);
    EXPECT_TRUE(log.Contains("[1] pending replies not sent")) << flushed.AsString();
    EXPECT_EQ(FXErrorUtil::GetErrNo(replies.SendProgressResponse()), 22);
    // Collected again, and dropped when the sender goes.
    ASSERT_FALSE(replies.HandleDataQueryResult("1", item).IsError());
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(server.GetStats(kHandle).releases, 1u) << "the sender's copy releases nothing";
}

TEST_F(BrowseResponseHandlerTest, SendFailuresAndRepliesAfterTheEndAreErrors) {
  BrowseResponseHandler replies(session, "tag", "s");
  ASSERT_FALSE(server.SetFault(kHandle, KwSessionFault::kSendFails).IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(replies.SendProgressResponse()), 22);
  ASSERT_FALSE(server.SetFault(kHandle, KwSessionFault::kSendTimesOut).IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(replies.SendProgressResponse()), 22);
  ASSERT_FALSE(server.SetFault(kHandle, KwSessionFault::kNone).IsError());

  EXPECT_FALSE(replies.SendEndResponse().IsError());
  databrowse::BrowseData item = Item("late");
  EXPECT_EQ(FXErrorUtil::GetErrNo(replies.HandleDataQueryResult("1", item)), 22);
  EXPECT_EQ(FXErrorUtil::GetErrNo(replies.SendEndResponse()), 22);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TypeOf(sent[0]), databrowse::BROWSE_RESPONSE_END);
}

}  // namespace
}  // namespace I2
