// The export downloader: the export stream staged into a file and read back
// in pages; the download record published from a work item.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultSet;

std::string Line(const std::string& url) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, url);
  return item.ToString() + "\n";
}

std::vector<std::string> Urls(const KWSearchResp& page) {
  std::vector<std::string> urls;
  const LxMessageBase* set = page.FindMessage(KWSearchResp::kResultSet);
  for (size_t i = 0; set != nullptr && i < set->ListSize(ResultSet::kItems); ++i)
    urls.push_back(set->ListAt(ResultSet::kItems, i).GetString(GResultItem::kUrl));
  return urls;
}

class ExportDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    dir = tmp.path();
    search.SetInt64(KWSearchReq::kSiteMode, 6);
    client = std::make_shared<IdxKwSearchReqClient>(search, 4711);
    client->setWebServerURL(web.Url("/ws/stream/ExportSearchResults?writer=1"));
    client->setStagingFile((dir / "exportresults.csv").string());
  }
  I2::testing::TempDir tmp{"idxexport"};
  std::filesystem::path dir;
  std::string body;
  int status = 200;
  LoopbackHttpServer web{[this](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{status, "text/plain", body, {}};
  }};
  KWSearchReq search;
  std::shared_ptr<IdxKwSearchReqClient> client;
};

TEST_F(ExportDownloaderTest, StagesTheStreamAndReadsItBackInPages) {
  body = Line("a") + Line("b") + "\n" + Line("c") + Line("d");
  auto record = std::make_shared<IdxKwSearchDownloadResultsParam_t>(client);
  EXPECT_FALSE(record->IsDone());
  IdxKwSearchReqClient::DownloadResultsStatic(I2::Downloads::NewDownloadItem(record));
  ASSERT_TRUE(record->IsDone());
  ASSERT_FALSE(record->GetResult().IsError());
  // The search went out as sent, to the URL as given.
  ASSERT_EQ(web.Requests().size(), 1u);
  EXPECT_EQ(web.Requests()[0].target, "/ws/stream/ExportSearchResults?writer=1");
  KWSearchReq sent;
  ASSERT_FALSE(sent.FromXml(web.Requests()[0].body).IsError());
  EXPECT_EQ(sent.GetInt64(KWSearchReq::kSiteMode), 6);

  struct Page {
    std::vector<std::string> urls;
    bool more;
    uint64_t count, total;
  } expected[] = {{{"a", "b"}, true, 2, 2}, {{"c", "d"}, false, 2, 4}};
  for (const Page& want : expected) {
    KWSearchResp page;
    bool more = true;
    uint64_t count = 9, total = 9;
    ASSERT_FALSE(client->fetchDocuments(2, page, more, count, total).IsError());
    EXPECT_EQ(Urls(page), want.urls);
    EXPECT_EQ(more, want.more);
    EXPECT_EQ(count, want.count);
    EXPECT_EQ(total, want.total);
  }
}

TEST_F(ExportDownloaderTest, AFailedDownloadIsPublishedAndStagesNothing) {
  status = 503;
  auto record = std::make_shared<IdxKwSearchDownloadResultsParam_t>(client);
  IdxKwSearchReqClient::DownloadResultsStatic(I2::Downloads::NewDownloadItem(record));
  ASSERT_TRUE(record->IsDone());
  EXPECT_EQ(FXErrorUtil::GetErrNo(record->GetResult()), 22);
  EXPECT_FALSE(std::filesystem::exists(dir / "exportresults.csv"));

  KWSearchResp page;
  bool more = true;
  uint64_t count = 0, total = 0;
  EXPECT_EQ(FXErrorUtil::GetErrNo(client->fetchDocuments(10, page, more, count, total)), 22);
}

TEST_F(ExportDownloaderTest, ADownloadWithoutWhereToIsRefused) {
  IdxKwSearchReqClient noUrl(search, 1);
  noUrl.setStagingFile((dir / "x").string());
  EXPECT_EQ(FXErrorUtil::GetErrNo(noUrl.DownloadResults()), 22);
  IdxKwSearchReqClient noFile(search, 1);
  noFile.setWebServerURL(web.Url("/x"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(noFile.DownloadResults()), 22);
  EXPECT_TRUE(web.Requests().empty());
}

}  // namespace
