// Replies to the requester from the results of a search: items under the
// data query, then count, folder size, top/bottom and facets; failures of
// the search as an event or as text.
#include "browse/send_browse_response.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse_test_app.h"
#include "platform/base/config_loader.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/service_settings.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;
using DM2ContentIndexing::SearchProcessingInfo;

// Checks which replies a requester gets for a search, and in what order. The fixture stands in for
// the search service with a handler that answers page by page, and a recording server keeps what
// is sent to the handle. Send runs a fetcher over those pages, the converter turns the items into
// browse data, and the reply handler sends them; answers to the other queries wait in the handler
// until SendEndResponse. Tests shape the outcome through the queries added here and through
// fixture members that the handler reads at each call.
void AddQuery(BrowseRequest& request, int64_t type, const std::string& id, int64_t aggrType = -1) {
  LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
  query.SetInt64(databrowse::Query::kQueryType, type);
  query.SetString(databrowse::Query::kQueryId, id);
  if (aggrType >= 0) {
    query.GetMessage(databrowse::Query::kAggrParam)
        .SetInt64(databrowse::AggregateParam::kAggrType, aggrType);
  }
}

class SendBrowseResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    converter = std::make_unique<GResultItem2BrowseDataConverter>(nullptr, &request, &app);
    // With two rows a page, the default three items need two requests, so paging is part of the
    // tests. The store is shared by the process, which is why TearDown clears the key.
    Utils::ConfigStore::Instance().Set(Services::kSearchPageSizeKey, "2");
    // The search's canned answer: `total` items "/d/item-<n>", a page at a
    // time; pages from failAt on carry a search error instead.
    web.Handle(KwWebSrvrClient::kSearch, [this](const LxMessageBase& req, LxMessageBase* reply) {
      const LxMessageBase* info = req.FindMessage(KWSearchReq::kProcessingInfo);
      const int64_t start = info ? info->GetInt64(SearchProcessingInfo::kStartIndex) : 0;
      const int64_t rows = info ? info->GetInt64(SearchProcessingInfo::kPageSize) : 0;
      // Two kinds of failure: here the call itself fails and there is no usable reply, while below
      // the call succeeds and the reply carries an error entry. The tests expect them to reach the
      // requester in different forms.
      if (failWith.IsError()) return failWith;
      // Compares the start index, not a page number; the default of 1000 is out of reach for the
      // totals used here.
      if (start >= failAt) {
        reply->AddToList(KWSearchResp::kErrors)
            .SetString(DM2ContentIndexing::Error::kErrorMessage, "index offline");
        return CUrError::Success();
      }
      reply->GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, total);
      LxMessageBase& set = reply->GetMessage(KWSearchResp::kResultSet);
      // Stops at the end of the page or of the results, whichever comes first: start 2 with 2 rows
      // and a total of 3 gives only item 2.
      for (int64_t i = start; i < total && i < start + rows; ++i) {
        set.AddToList(ResultSet::kItems)
            .SetString(GResultItem::kUrl, "/d/item-" + std::to_string(i));
      }
      if (withFacets) {
        reply->GetMessage(KWSearchResp::kFacetResults)
            .AddToList(databrowse::FacetResults::kFacetData)
            .SetString(databrowse::FacetData::kName, "FileExtension");
      }
      return CUrError::Success();
    });
  }
  void TearDown() override { Utils::ConfigStore::Instance().Clear(Services::kSearchPageSizeKey); }

  CUrError Send() {
    KwWebSrvrClient client(KWWEBSRVR_INIT_MODE_2, 50);
    KWSearchReq search;
    // The fetcher is built on the two locals above, so they have to live until the call returns. A
    // new fetcher for each Send starts from the first page.
    DM2ResultsFetcher fetcher(client, search);
    return SendBrowseResponseFromKwSearchResponse(fetcher, request, converter, replies.get());
  }
  std::vector<std::shared_ptr<const LxMessageBase>> Sent() { return server.SentMessages(kHandle); }
  static int64_t TypeOf(const std::shared_ptr<const LxMessageBase>& r) {
    return r->GetInt64(BrowseResponse::kResponseType);
  }
  static std::string QueryOf(const std::shared_ptr<const LxMessageBase>& r) {
    return r->GetString(BrowseResponse::kQueryId);
  }
  static int64_t AggregateOf(const std::shared_ptr<const LxMessageBase>& r) {
    return r->ListAt(BrowseResponse::kAggrResults, 0)
        .GetInt64(databrowse::AggregateResult::kAggrValue);
  }

  static constexpr int64_t kHandle = 77;
  WebServer::RecordingService web;
  CKwNetworkServer server;
  BrowseRequest request;
  BrowseSession session;
  testing::BrowseTestApp app{17, '/'};
  std::unique_ptr<BrowseResponseHandler> replies;
  // Declared after app, whose address it is given, so it is destroyed first.
  std::unique_ptr<GResultItem2BrowseDataConverter> converter;
  int64_t total = 3;
  int64_t failAt = 1000;
  bool withFacets = false;
  CUrError failWith = CUrError::Success();
};

TEST_F(SendBrowseResponseTest, ItemsUnderTheLastDataQueryThenCountFolderSizeTopBottomAndFacets) {
  AddQuery(request, 0, "first-data");
  AddQuery(request, 1, "count", 4);
  AddQuery(request, 1, "folder", 3);
  // An aggregate type that gets no answer, unlike 4 for the count and 3 for the folder size; its
  // query id must not turn up among the replies.
  AddQuery(request, 1, "other-aggregate", 9);
  AddQuery(request, 2, "top");
  AddQuery(request, 0, "data");
  SolrBrowseFolderSizeMap sizes;
  KWSearchResp folderSizes;
  LxMessageBase& stats = folderSizes.GetMessage(KWSearchResp::kFacetResults)
                             .AddToList(databrowse::FacetResults::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, "SIZEINKB");
  LxMessageBase& group = stats.AddToList(databrowse::StatsInfo::kGroups)
                             .AddToList(databrowse::StatsGroup::kGroupItems);
  group.SetString(databrowse::GroupItem::kName, "sub");
  group.GetMessage(databrowse::GroupItem::kStatsValue).SetDouble(databrowse::StatsValue::kSum, 300);
  ASSERT_FALSE(sizes.Populate("/d", folderSizes, '/').IsError());
  converter->setFolderSizeMap(&sizes);
  // One empty entry is enough for the top/bottom query to be answered.
  converter->GetTopBottomResults().emplace_back();
  withFacets = true;

  ASSERT_FALSE(Send().IsError());
  const auto flushed = Sent();
  ASSERT_EQ(1u, flushed.size()) << "the items are flushed before the query answers";
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_DATA, TypeOf(flushed[0]));
  EXPECT_EQ("data", QueryOf(flushed[0]));
  // The items of both pages arrive in one reply, under the last of the two data queries.
  ASSERT_EQ(3u, flushed[0]->ListSize(BrowseResponse::kBrowseData));
  EXPECT_EQ(
      "/d/item-2",
      flushed[0]->ListAt(BrowseResponse::kBrowseData, 2).GetString(databrowse::BrowseData::kPath));

  replies->SendEndResponse();
  const auto sent = Sent();
  // The data reply, four pending answers and the end. Sorted by query id the pending ones are
  // "count", "data", "folder" and "top"; the facets stand second because they are sent under the
  // id of the data query. The count of 3 is the search's total hits, and 300 is the sum from the
  // folder-size map.
  ASSERT_EQ(6u, sent.size());
  // Pending answers go out in query-id order before the end.
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_AGGREGATE, TypeOf(sent[1]));
  EXPECT_EQ("count", QueryOf(sent[1]));
  EXPECT_EQ(3, AggregateOf(sent[1]));
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_FACETS, TypeOf(sent[2]));
  EXPECT_EQ("data", QueryOf(sent[2]));
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_AGGREGATE, TypeOf(sent[3]));
  EXPECT_EQ("folder", QueryOf(sent[3]));
  EXPECT_EQ(300, AggregateOf(sent[3]));
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_TOP_BOTTOM, TypeOf(sent[4]));
  EXPECT_EQ("top", QueryOf(sent[4]));
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_END, TypeOf(sent[5]));
}

TEST_F(SendBrowseResponseTest, NoResultsGiveACountOfZeroAndNothingElse) {
  // The count is still answered, since 0 is a valid result, but without items no data reply is
  // sent. That leaves only the count and the end.
  total = 0;
  AddQuery(request, 1, "count", 4);
  AddQuery(request, 1, "folder", 3);  // no folder-size map: no answer
  AddQuery(request, 2, "top");        // nothing collected: no answer
  ASSERT_FALSE(Send().IsError());
  replies->SendEndResponse();
  const auto sent = Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("count", QueryOf(sent[0]));
  EXPECT_EQ(0, AggregateOf(sent[0]));
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_END, TypeOf(sent[1]));
}

TEST_F(SendBrowseResponseTest, ASearchFailureAfterSomeItemsIsSentAsTheEvent) {
  total = 5;
  failAt = 2;  // the second page fails
  AddQuery(request, 0, "data");
  // The first page delivers items 0 and 1; as 5 hits were reported, the fetcher asks again from
  // index 2 and gets the error entry. The two items go out before the error, and both replies are
  // there without a call to SendEndResponse.
  CUrError err = Send();
  EXPECT_EQ(1015, FXErrorUtil::GetErrNo(err));
  const auto sent = Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_DATA, TypeOf(sent[0]));
  EXPECT_EQ(2u, sent[0]->ListSize(BrowseResponse::kBrowseData)) << "items already handed on stay";
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_ERROR, TypeOf(sent[1]));
  EXPECT_EQ(0x0E000130, sent[1]->GetInt64(BrowseResponse::kEventMessageId));
  EXPECT_EQ(databrowse::BROWSE_ERROR_GENERIC, sent[1]->GetInt64(BrowseResponse::kErrorCode));
}

TEST_F(SendBrowseResponseTest, OtherFailuresAreSentAsText) {
  // Fails the first request already, so the error is the only reply. It carries the message text
  // and no event id, and the caller gets the same error number back.
  failWith = FXERR(22, "web server unreachable");
  CUrError err = Send();
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
  const auto sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(databrowse::BROWSE_RESPONSE_ERROR, TypeOf(sent[0]));
  EXPECT_NE(std::string::npos,
            sent[0]->GetString(BrowseResponse::kErrorMessage).find("web server unreachable"));
  EXPECT_FALSE(sent[0]->isSet(BrowseResponse::kEventMessageId));
}

TEST_F(SendBrowseResponseTest, WithoutAReplySenderTheRepliesGoNowhere) {
  AddQuery(request, 0, "data");
  KwWebSrvrClient client(KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq search;
  DM2ResultsFetcher fetcher(client, search);
  // A null reply handler is allowed: the search still runs and succeeds.
  EXPECT_FALSE(
      SendBrowseResponseFromKwSearchResponse(fetcher, request, converter, nullptr).IsError());
  // A missing converter, in contrast, is refused with 22. The last check covers both calls, as
  // neither may leave a message on the server.
  std::unique_ptr<GResultItem2BrowseDataConverter> none;
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(
                    SendBrowseResponseFromKwSearchResponse(fetcher, request, none, nullptr)));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace I2
