// The export downloader: the export stream staged into a file and read back
// in pages; the download record published from a work item.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/config_loader.h"
#include "platform/net/http/curl_transport.h"
#include "platform/services/service_settings.h"

#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "support/file_size_cap.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/thread_write_calls.h"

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
    NewClient();
  }
  // A fresh downloader of the search into the staging file.
  void NewClient() {
    client = std::make_shared<IdxKwSearchReqClient>(search, 4711);
    client->setWebServerURL(web.Url("/ws/stream/ExportSearchResults?writer=1"));
    client->setStagingFile((dir / "exportresults.csv").string());
  }
  void TearDown() override {
    for (const char* key :
         {I2::Http::CurlHttpTransport::kMaxReplyBytesKey, I2::Services::kTotalTimeoutKey,
          I2::Services::kDownloadWindowKey, I2::Services::kDownloadMinRateKey})
      I2::Utils::ConfigStore::Instance().Clear(key);
  }
  static void Set(const char* key, const std::string& value) {
    I2::Utils::ConfigStore::Instance().Set(key, value);
  }
  // Downloads and reads every staged document back.
  CUrError DownloadAndRead(std::vector<std::string>& urls) {
    CUrError err = client->DownloadResults();
    if (err.IsError()) return err;
    for (bool more = true; more;) {
      KWSearchResp page;
      uint64_t count = 0, total = 0;
      err = client->fetchDocuments(1000, page, more, count, total);
      if (err.IsError()) return err;
      for (const std::string& url : Urls(page)) urls.push_back(url);
    }
    return CUrError::Success();
  }
  bool Staged() const {
    return std::filesystem::exists(dir / "exportresults.csv") ||
           std::filesystem::exists(dir / "exportresults.csv.part");
  }

  I2::testing::TempDir tmp{"idxexport"};
  std::filesystem::path dir;
  std::string body;
  int status = 200;
  std::function<bool(std::string&)> stream;  // set: the body is streamed
  bool chunked = true;  // a streamed body goes in chunks, as the web server sends it
  LoopbackHttpServer::Reply::Fault fault = LoopbackHttpServer::Reply::Fault::kNone;
  LoopbackHttpServer web{[this](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Reply reply{status, "text/plain", body, {}, stream};
    reply.chunked = chunked;
    reply.fault = fault;
    return reply;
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

// The stream comes in pieces of a few KiB; the staging file must not take a
// system call for each (a large export was a quarter slower than a plain
// download for it).
TEST_F(ExportDownloaderTest, TheStreamReachesItsFileInLargeWrites) {
  const std::string line = Line("/data/projects/reports/file-000000");
  constexpr size_t kBytes = size_t{8} << 20;
  const size_t lines = kBytes / line.size();
  auto sent = std::make_shared<size_t>(0);
  stream = [&line, lines, sent](std::string& piece) {
    for (int i = 0; i < 16 && *sent < lines; ++i, ++*sent) piece += line;
    return *sent < lines;
  };
  const int64_t before = ThreadWriteCalls();
  ASSERT_GE(before, 0) << "the kernel does not count this thread's writes";
  std::vector<std::string> urls;
  ASSERT_FALSE(DownloadAndRead(urls).IsError());
  EXPECT_LE(ThreadWriteCalls() - before, 64) << "write calls for " << kBytes / 1024 << " KiB";
  ASSERT_EQ(urls.size(), lines);
  EXPECT_EQ(urls.back(), "/data/projects/reports/file-000000");
}

// Lines are read as they were written, whatever their length against the
// reading's buffer; a line longer than any item takes is an error, not
// read whole.
TEST_F(ExportDownloaderTest, EachLineIsReadWithinWhatAnItemTakes) {
  const std::string longest(16u << 20, 'x');  // an item of it takes more
  // The URL of an item whose line takes exactly what an item may.
  const std::string fitting((16u << 20) - (Line("").size() - 1), 'f');
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> urls;  // read, when all is read
    bool read;
  };
  const Case cases[] = {
      {"lines around the buffer's size",
       Line(std::string(65400, 'a')) + Line(std::string(65535, 'b')) +
           Line(std::string(70000, 'c')) + Line("d").substr(0, Line("d").size() - 1),
       {std::string(65400, 'a'), std::string(65535, 'b'), std::string(70000, 'c'), "d"}, true},
      {"a line of exactly what an item takes", Line("a") + Line(fitting) + Line("b"),
       {"a", fitting, "b"}, true},
      {"a line one byte past what an item takes", Line("a") + Line(fitting + "f") + Line("b"),
       {}, false},
      {"a line past what an item takes", Line("a") + Line(longest) + Line("b"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body = c.body;
    std::vector<std::string> urls;
    const CUrError err = DownloadAndRead(urls);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.read ? 0 : 22);
    ASSERT_EQ(urls.size(), c.read ? c.urls.size() : 0u);
    for (size_t i = 0; c.read && i < urls.size(); ++i) EXPECT_EQ(urls[i], c.urls[i]) << i;
    NewClient();
  }
}

// The export has no end marker: only the answer's framing tells a whole
// export from one cut short. An answer framed by its length or by chunks
// is taken whole and refused cut; one that ends only with its connection
// could be either, and is refused whole or cut, before its body is read:
// a restore never works from part of an export reported whole.
TEST_F(ExportDownloaderTest, OnlyAnExportWhoseEndIsMarkedIsTaken) {
  using Fault = LoopbackHttpServer::Reply::Fault;
  enum class Framing { kLength, kChunked, kClose };
  constexpr size_t kLines = 1000;
  struct Case {
    const char* what;
    Framing framing;
    size_t sent;  // lines before the answer ends; a cut length ends midway
    bool taken;
  };
  const Case cases[] = {
      {"length, whole", Framing::kLength, kLines, true},
      {"length, cut", Framing::kLength, 0, false},
      {"chunked, whole", Framing::kChunked, kLines, true},
      {"chunked, cut", Framing::kChunked, 400, false},
      {"closed, whole", Framing::kClose, kLines, false},
      {"closed, cut", Framing::kClose, 400, false},
      {"closed, cut before its first line", Framing::kClose, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body.clear();
    stream = nullptr;
    chunked = c.framing == Framing::kChunked;
    fault = c.sent < kLines ? Fault::kCutBody : Fault::kNone;
    if (c.framing == Framing::kLength) {
      for (size_t i = 0; i < kLines; ++i) body += Line("u" + std::to_string(i));
    } else {
      auto next = std::make_shared<size_t>(0);
      const size_t sent = c.sent;
      stream = [next, sent](std::string& piece) {
        for (int i = 0; i < 50 && *next < sent; ++i) piece += Line("u" + std::to_string((*next)++));
        return *next < sent;
      };
    }
    std::ofstream(dir / "exportresults.csv") << Line("old");
    std::vector<std::string> urls;
    const CUrError err = DownloadAndRead(urls);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.taken ? 0 : 22) << err.AsString();
    EXPECT_EQ(urls.size(), c.taken ? kLines : 0u);
    if (!c.taken) {
      EXPECT_FALSE(Staged());
    }
    if (c.framing == Framing::kClose) {
      EXPECT_NE(err.AsString().find("end is not marked"), std::string::npos) << err.AsString();
    }
    NewClient();
  }
}

TEST_F(ExportDownloaderTest, AFailedDownloadIsPublishedAndStagesNothing) {
  status = 503;
  auto record = std::make_shared<IdxKwSearchDownloadResultsParam_t>(client);
  IdxKwSearchReqClient::DownloadResultsStatic(I2::Downloads::NewDownloadItem(record));
  ASSERT_TRUE(record->IsDone());
  EXPECT_EQ(FXErrorUtil::GetErrNo(record->GetResult()), 22);
  EXPECT_FALSE(Staged());

  KWSearchResp page;
  bool more = true;
  uint64_t count = 0, total = 0;
  EXPECT_EQ(FXErrorUtil::GetErrNo(client->fetchDocuments(10, page, more, count, total)), 22);
}

TEST_F(ExportDownloaderTest, AnExportLargerThanAnyReplyIsStagedWhole) {
  Set(I2::Http::CurlHttpTransport::kMaxReplyBytesKey, "1000");
  for (int i = 0; i < 100; ++i) body += Line("u" + std::to_string(i));
  ASSERT_GT(body.size(), 1000u);
  std::vector<std::string> urls;
  CUrError err = DownloadAndRead(urls);
  ASSERT_FALSE(err.IsError()) << err.AsString();
  ASSERT_EQ(urls.size(), 100u);
  EXPECT_EQ(urls.back(), "u99");
}

// No total time-out cuts a download that keeps moving; one that stops
// moving for the stall time fails, cut while its peer would go on for
// half a minute more, and leaves no staging file, not even the one an
// earlier download left.
TEST_F(ExportDownloaderTest, OnlyAStalledDownloadTimesOut) {
  Set(I2::Services::kTotalTimeoutKey, "100");
  Set(I2::Services::kDownloadWindowKey, "1");
  int pieces = 0;
  stream = [&pieces](std::string& piece) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    piece = Line("p" + std::to_string(pieces));
    return ++pieces < 6;
  };
  std::vector<std::string> urls;
  CUrError err = DownloadAndRead(urls);
  ASSERT_FALSE(err.IsError()) << err.AsString();
  EXPECT_EQ(urls.size(), 6u);

  std::ofstream(dir / "exportresults.csv") << Line("old");
  const auto start = std::chrono::steady_clock::now();
  bool first = true;
  auto peerEnded = std::make_shared<std::atomic<bool>>(false);
  stream = [&first, start, peerEnded](std::string& piece) {
    if (first) piece = Line("a") + "<GResultItem url=\"half";
    first = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    *peerEnded = std::chrono::steady_clock::now() - start >= std::chrono::seconds(30);
    return !*peerEnded;
  };
  err = client->DownloadResults();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_NE(err.AsString().find("below the floor"), std::string::npos) << err.AsString();
  EXPECT_FALSE(*peerEnded) << "the download ended with its peer, not at its stall";
  EXPECT_FALSE(Staged());
}

// A download must move at the floor of the settings in each window of the
// settings (1 s here): one that drips fails at the end of its first
// window, whatever its drip, however long the peer would go on; a slow one
// above the floor takes as long as it takes. Each drip would end, whole,
// after 8 s: the download cut while the peer still drips failed at its
// floor, not at the answer's end.
TEST_F(ExportDownloaderTest, ADownloadBelowTheRateFloorFailsAndASlowOneAboveItFinishes) {
  using std::chrono::milliseconds;
  Set(I2::Services::kDownloadWindowKey, "1");
  Set(I2::Services::kDownloadMinRateKey, "256");
  const std::string line = Line("s");
  struct Case {
    const char* what;
    std::string piece;  // sent every `pause`
    milliseconds pause;
    milliseconds lasts;  // how long the peer goes on
    bool taken;
  };
  const Case cases[] = {
      {"a drip of 1 byte a second", "\n", milliseconds(1000), milliseconds(8000), false},
      {"a drip of 3.3 bytes a second", "\n", milliseconds(300), milliseconds(8000), false},
      {"a slow export that moves", line + line, milliseconds(20), milliseconds(2500), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A peer starved of the CPU until the first window ended sent nothing
    // in it: that run tells nothing of the floor, and is run again.
    for (int run = 1;; ++run) {
      const auto start = std::chrono::steady_clock::now();
      // The peer stops once the download has ended, so that the server,
      // which serves one connection at a time, is free for the next run.
      auto ended = std::make_shared<std::atomic<bool>>(false);
      auto peerEnded = std::make_shared<std::atomic<bool>>(false);
      auto first = std::make_shared<bool>(true);
      stream = [&c, start, ended, peerEnded, first](std::string& piece) {
        const auto due = std::chrono::steady_clock::now() + (std::exchange(*first, false)
                                                                 ? milliseconds(0)
                                                                 : c.pause);
        while (!*ended && std::chrono::steady_clock::now() < due) {
          std::this_thread::sleep_for(milliseconds(5));
        }
        if (*ended) return false;
        piece = c.piece;
        *peerEnded = std::chrono::steady_clock::now() - start >= c.lasts;
        return !*peerEnded;
      };
      NewClient();
      std::vector<std::string> urls;
      const CUrError err = DownloadAndRead(urls);
      const auto took = std::chrono::steady_clock::now() - start;
      *ended = true;
      if (run < 10 && err.AsString().find("no byte of the answer came") != std::string::npos) {
        continue;
      }
      if (c.taken) {
        EXPECT_FALSE(err.IsError()) << err.AsString();
        EXPECT_GT(urls.size(), 0u);
        EXPECT_GE(took, c.lasts);
        break;
      }
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
      EXPECT_NE(err.AsString().find("below the floor"), std::string::npos) << err.AsString();
      // Never before the end of the first window.
      EXPECT_GE(took, milliseconds(1000));
      EXPECT_FALSE(*peerEnded) << "the download ended with its peer, not at its floor";
      EXPECT_FALSE(Staged());
      break;
    }
  }
}

// A stream the file cannot hold (cut at the file-size limit when the last
// of it is written out) fails the download with the write's error; neither
// the cut file nor an earlier download's is left to read as this one's.
TEST_F(ExportDownloaderTest, AStreamTheFileCannotHoldFailsTheDownload) {
  while (body.size() < 10000) body += Line("u" + std::to_string(body.size()));
  std::ofstream(dir / "exportresults.csv") << Line("old");
  CUrError err;
  {
    I2::testing::FileSizeCap cap(4096);
    ASSERT_TRUE(cap.ok());
    err = client->DownloadResults();
  }
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), EFBIG) << err.AsString();
  EXPECT_FALSE(Staged());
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
