/*
 * Tests how DM2ResultsFetcher turns page-by-page searches through KwWebSrvrClient into one walk
 * over result items. SearchPage plays the server's part: it reads the start index and page size
 * from a request and builds the matching slice of numbered items. One test sends that over a
 * loopback HTTP server, and the others answer from a RecordingService. A walk is FetchFirst, then
 * FetchNext until an error; error 61 means the end of the results, and other numbers are real
 * failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/services/dm2_results_fetcher.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/service_settings.h"
#include "support/loopback_http_server.h"

namespace {

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;
using DM2ContentIndexing::SearchProcessingInfo;
using I2::DM2ResultsFetcher;
using I2::KwWebSrvrClient;

// The page of a search over `total` items named "item-<n>".
KWSearchResp SearchPage(const KWSearchReq& req, int64_t total) {
  // A request without processing info gets start 0 and zero rows, so the reply holds no items but
  // still reports the total.
  const LxMessageBase* info = req.FindMessage(KWSearchReq::kProcessingInfo);
  const int64_t start = info ? info->GetInt64(SearchProcessingInfo::kStartIndex) : 0;
  const int64_t rows = info ? info->GetInt64(SearchProcessingInfo::kPageSize) : 0;
  KWSearchResp resp;
  resp.GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, total);
  LxMessageBase& set = resp.GetMessage(KWSearchResp::kResultSet);
  // Both bounds matter on the last page: with total 2500, start 2000 and 1000 rows, the loop stops
  // at item-2499 and returns 500 items.
  for (int64_t i = start; i < total && i < start + rows; ++i) {
    set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "item-" + std::to_string(i));
  }
  resp.GetMessage(KWSearchResp::kFacetResults);
  return resp;
}

class ResultsFetcherTest : public ::testing::Test {
 protected:
  // The config store is a single instance shared by the whole process, so a page size or URL left
  // set would leak into later tests.
  void TearDown() override {
    auto& store = I2::Utils::ConfigStore::Instance();
    store.Clear(I2::Services::kWebServerUrlKey);
    store.Clear(I2::Services::kSearchPageSizeKey);
  }
};

TEST_F(ResultsFetcherTest, PagesThroughAllResultsOverTheWireAndEndsWith61) {
  const int64_t kTotal = 2500;
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
    KWSearchReq req;
    // A wrong path or an unreadable body gets a 400, so a malformed request shows up as a failed
    // fetch instead of an empty page.
    if (r.target != "/ws/Search" || req.FromXml(r.body).IsError()) {
      return LoopbackHttpServer::Reply{400, "text/plain", "bad request", {}};
    }
    return LoopbackHttpServer::Reply{200, "text/xml", SearchPage(req, kTotal).ToXml(), {}};
  });
  auto& store = I2::Utils::ConfigStore::Instance();
  store.Set(I2::Services::kWebServerUrlKey, server.Url("/ws"));
  store.Set(I2::Services::kSearchPageSizeKey, "1000");
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq request;
  // A field unrelated to paging, set so that the loop over the received requests can check that
  // every page request carries the caller's own fields.
  request.SetInt64(KWSearchReq::kSiteMode, 1);
  DM2ResultsFetcher fetcher(client, request);

  unsigned long count = 0;
  ASSERT_FALSE(fetcher.GetResultsCount(count).IsError());
  EXPECT_EQ(2500ul, count);
  GResultItem* item = nullptr;
  CUrError err = fetcher.FetchFirst(item);
  int64_t seen = 0;
  while (!err.IsError()) {
    ASSERT_NE(nullptr, item);
    // The running count is also the expected index, so a skipped, repeated or reordered item fails
    // at the first place it occurs.
    ASSERT_EQ("item-" + std::to_string(seen), item->GetString(GResultItem::kUrl));
    ++seen;
    err = fetcher.FetchNext(item);
  }
  EXPECT_EQ(kTotal, seen);
  EXPECT_EQ(61, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(nullptr, item);
  // Asking again past the end repeats 61, and the list of start indexes below shows that it sends
  // no further request.
  EXPECT_EQ(61, FXErrorUtil::GetErrNo(fetcher.FetchNext(item)));

  // The first page answers the count and starts the walk; three pages in all.
  std::vector<int64_t> starts;
  for (const auto& r : server.Requests()) {
    KWSearchReq sent;
    ASSERT_FALSE(sent.FromXml(r.body).IsError());
    EXPECT_EQ(1, sent.GetInt64(KWSearchReq::kSiteMode));
    const LxMessageBase& info = sent.GetMessage(KWSearchReq::kProcessingInfo);
    EXPECT_EQ(1000, info.GetInt64(SearchProcessingInfo::kPageSize));
    starts.push_back(info.GetInt64(SearchProcessingInfo::kStartIndex));
  }
  EXPECT_EQ((std::vector<int64_t>{0, 1000, 2000}), starts);
  EXPECT_TRUE(fetcher.GetFacetResults().Equals(databrowse::FacetResults()));
}

TEST_F(ResultsFetcherTest, TheRequestsWindowLimitsWhatIsFetched) {
  I2::WebServer::RecordingService web;
  web.Handle(KwWebSrvrClient::kSearch, [](const LxMessageBase& req, LxMessageBase* reply) {
    static_cast<LxMessageBase&>(*reply) = SearchPage(static_cast<const KWSearchReq&>(req), 100);
    return CUrError::Success();
  });
  // The page size is smaller than the window of 6, so the fetcher has to split the window: items
  // 10 to 13 first, then 14 and 15.
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSearchPageSizeKey, "4");
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq request;
  LxMessageBase& info = request.GetMessage(KWSearchReq::kProcessingInfo);
  info.SetInt64(SearchProcessingInfo::kStartIndex, 10);
  info.SetInt64(SearchProcessingInfo::kPageSize, 6);
  DM2ResultsFetcher fetcher(client, request);
  std::vector<std::string> urls;
  GResultItem* item = nullptr;
  for (CUrError err = fetcher.FetchFirst(item); !err.IsError(); err = fetcher.FetchNext(item)) {
    urls.push_back(item->GetString(GResultItem::kUrl));
  }
  EXPECT_EQ((std::vector<std::string>{"item-10", "item-11", "item-12", "item-13", "item-14",
                                      "item-15"}),
            urls);
  const auto calls = web.Calls(KwWebSrvrClient::kSearch);
  ASSERT_EQ(2u, calls.size());
  const LxMessageBase& second = calls[1].request->FindMessage(KWSearchReq::kProcessingInfo)[0];
  // The second request starts at 10 + 4 = 14 and asks for the 6 - 4 = 2 rows still wanted, not a
  // full page of 4, although the server has 100 items.
  EXPECT_EQ(14, second.GetInt64(SearchProcessingInfo::kStartIndex));
  EXPECT_EQ(2, second.GetInt64(SearchProcessingInfo::kPageSize));
  // The caller's request is not touched.
  EXPECT_EQ(10, info.GetInt64(SearchProcessingInfo::kStartIndex));
}

TEST_F(ResultsFetcherTest, ASearchFailureIsNotTheEndOfTheResults) {
  I2::WebServer::RecordingService web;
  KWSearchResp failed;
  // This search gets a reply, but the reply lists an error. The fetcher reports 1015 with the
  // server's message in its text, not the server's own code 7.
  LxMessageBase& e = failed.AddToList(KWSearchResp::kErrors);
  e.SetInt64(DM2ContentIndexing::Error::kErrorCode, 7);
  e.SetString(DM2ContentIndexing::Error::kErrorMessage, "index offline");
  web.Reply(KwWebSrvrClient::kSearch, failed);
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq request;
  DM2ResultsFetcher fetcher(client, request);
  GResultItem* item = nullptr;
  const CUrError err = fetcher.FetchFirst(item);
  EXPECT_EQ(1015, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos, err.AsString().find("index offline"));
  EXPECT_EQ(nullptr, item);

  // Clearing also drops the calls recorded so far, so the count at the end covers just the two
  // fetches below.
  web.Clear();
  web.Fail(KwWebSrvrClient::kSearch, FXERR(22, "no answer"));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(fetcher.FetchFirst(item)));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(fetcher.FetchFirst(item)));  // asked again, not "the end"
  // One call for each FetchFirst: a failure is neither remembered as a result nor retried within
  // the same fetch.
  EXPECT_EQ(2u, web.Calls().size());
}

TEST_F(ResultsFetcherTest, AServerThatMiscountsCannotKeepTheFetcherAsking) {
  I2::WebServer::RecordingService web;
  KWSearchResp empty;
  // The reply claims a million hits but holds no items. A fetcher that trusted the total alone
  // would keep asking; the empty page has to end the walk with 61 after a single call.
  empty.GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, 1000000);
  web.Reply(KwWebSrvrClient::kSearch, empty);
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq request;
  DM2ResultsFetcher fetcher(client, request);
  GResultItem* item = nullptr;
  EXPECT_EQ(61, FXErrorUtil::GetErrNo(fetcher.FetchFirst(item)));
  EXPECT_EQ(1u, web.Calls().size());
}

}  // namespace
