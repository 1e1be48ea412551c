// How long an HTTP call of the service clients may take: every kind of call
// carries the time-outs of the settings, a silent server holds none longer,
// and the service's shutdown ends the calls in flight and keeps queued work
// from sending.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/net/http/http_helpers.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "support/http_recorder.h"
#include "support/silent_http_server.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 200 answer every client takes for success.
I2::Http::HttpResponse SolrOk() {
  I2::Http::HttpResponse ok;
  ok.status = 200;
  ok.body = "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>";
  return ok;
}

// One kind of HTTP call the system makes.
struct CallKind {
  // A file download has no total time-out: it fails when it stalls.
  bool IsDownload() const { return std::string(name) == "export download"; }

  const char* name;
  // Makes the call to the server at base ("http://host:port"); true when it
  // failed.
  std::function<bool(const std::string& base)> fails;
};

// Every kind of call: the curl wrapper's helpers, the Solr client, the
// web-server client and the export download.
std::vector<CallKind> EveryKindOfCall(const std::string& stagingFile) {
  return {
      {"HttpGet", [](const std::string& base) {
         std::string reply;
         return HttpGet(base + "/solr/metainfo_db/select?q=*:*", reply) != 0;
       }},
      {"HttpsGetRespCheck", [](const std::string& base) {
         std::string reply;
         int code = 0;
         return HttpsGetRespCheck(1, 0, base + "/solr/fsindex_db/stream", reply, code) != 0;
       }},
      {"SendHttpsReq", [](const std::string& base) {
         std::string reply;
         return I2::SendHttpsReq(base + "/solr/metainfo_db/select?q=job", reply, false) != 0;
       }},
      {"GetCurlResponse6", [](const std::string& base) {
         std::string reply;
         return GetCurlResponse6(base + "/ProcessExchangeIdxRetentionRules", "<r/>", "", reply,
                                 "") != 0;
       }},
      {"HttpPost", [](const std::string& base) {
         std::string reply;
         return HttpPost(base + "/solr/c/update", "<add/>", "text/xml", reply) != 0;
       }},
      {"Solr client", [](const std::string& base) {
         SolrEngine solr(1);
         return solr.InitForUrl(base + "/solr/c", 50, false, nullptr, 0, false) != 0 ||
                !solr.SendReqToSolr("<delete/>", nullptr, "");
       }},
      {"web-server client", [](const std::string& base) {
         I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey, base);
         I2::KwWebSrvrClient web(I2::KWWEBSRVR_INIT_MODE_2, 50);
         App::KWCentralIndexItemReq req;
         return web.SubmitProcessRetentionRules(req).IsError();
       }},
      {"export download", [stagingFile](const std::string& base) {
         IdxKwSearchReqClient client(DM2ContentIndexing::KWSearchReq(), 1);
         client.setWebServerURL(base + "/stream/ExportSearchResults?writer=1");
         client.setStagingFile(stagingFile);
         return client.DownloadResults().IsError();
       }},
  };
}

class ServiceTimeoutsTest : public ::testing::Test {
 protected:
  ~ServiceTimeoutsTest() override {
    auto& store = I2::Utils::ConfigStore::Instance();
    store.Clear(I2::Services::kConnectTimeoutKey);
    store.Clear(I2::Services::kTotalTimeoutKey);
    store.Clear(I2::Services::kDownloadWindowKey);
    store.Clear(I2::Services::kDownloadMinRateKey);
    store.Clear(I2::Services::kWebServerUrlKey);
    I2::IdxLuceneDbManager::Instance()->Reset();
  }

  // Runs the call against the silent server on a thread of its own; the
  // seconds it took, or -1 when it was still waiting after `limitSeconds`
  // (the server is then released so the call comes back). `during` runs
  // while the call waits.
  double TimedAgainstSilence(const CallKind& kind, double limitSeconds,
                             const std::function<void()>& during = {}) {
    const Clock::time_point start = Clock::now();
    std::future<bool> failed =
        std::async(std::launch::async, [&] { return kind.fails(m_silent->Base()); });
    if (during) during();
    const bool done = failed.wait_for(std::chrono::duration<double>(limitSeconds)) ==
                      std::future_status::ready;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!done) m_silent->Release();
    EXPECT_TRUE(failed.get()) << "a call nobody answered succeeded";
    return done ? seconds : -1;
  }

  // How long a call may wait on the silent server before the test releases
  // it: far longer than any time-out the tests set, and than the second a
  // shutdown may take to be seen.
  static constexpr int kReleasedAfterSeconds = 10;

  I2::testing::TempDir m_tmp{"service_timeouts"};
  const std::vector<CallKind> m_calls = EveryKindOfCall(m_tmp / "exportresults.csv");
  std::unique_ptr<SilentHttpServer> m_silent{new SilentHttpServer(true)};
};

// Every call of every kind carries both time-outs of the settings, and a
// setting cannot turn a time-out off; a file download carries the connect
// time-out and its rate floor in place of the total time-out, and asks for
// an answer whose end is marked.
TEST_F(ServiceTimeoutsTest, EveryCallCarriesTheTimeOutsOfTheSettings) {
  HttpRecorder http;
  http.SetDefault(SolrOk());
  struct Case {
    const char* connect;  // the settings; null: not set
    const char* total;
    const char* window;
    const char* minRate;
    long connectMs;
    long totalMs;
    long windowSeconds;
    long minBytesPerSecond;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 10000, 300000, 300, 1024},  // defaults
      {"2500", "60000", "60", "256", 2500, 60000, 60, 256},
      {"0", "-1", "0", "-1", 100, 100, 1, 1},  // no setting turns a wait or a floor off
      {"ten", "", "ten", "", 10000, 300000, 300, 1024},  // unreadable: the defaults
  };
  auto& store = I2::Utils::ConfigStore::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect ? c.connect : "unset");
    if (c.connect) store.Set(I2::Services::kConnectTimeoutKey, c.connect);
    if (c.total) store.Set(I2::Services::kTotalTimeoutKey, c.total);
    if (c.window) store.Set(I2::Services::kDownloadWindowKey, c.window);
    if (c.minRate) store.Set(I2::Services::kDownloadMinRateKey, c.minRate);
    for (const CallKind& kind : m_calls) {
      SCOPED_TRACE(kind.name);
      http.Clear();
      kind.fails("http://svc");
      ASSERT_EQ(1u, http.Requests().size());
      EXPECT_EQ(c.connectMs, http.Last().connectTimeoutMs);
      if (kind.IsDownload()) {
        EXPECT_EQ(0, http.Last().timeoutMs);
        EXPECT_EQ(c.windowSeconds, http.Last().lowSpeedSeconds);
        EXPECT_EQ(c.minBytesPerSecond, http.Last().lowSpeedBytes);
        EXPECT_TRUE(http.Last().endMustBeMarked);
      } else {
        EXPECT_EQ(c.totalMs, http.Last().timeoutMs);
        EXPECT_EQ(0, http.Last().lowSpeedSeconds);
        EXPECT_FALSE(http.Last().endMustBeMarked);
      }
    }
  }
}

// The download's rate floor has tests of its own (the export downloader's).
// A call that carries no time-out waits until the server is released, long
// after the time-out.
TEST_F(ServiceTimeoutsTest, ASilentServerHoldsNoCallLongerThanTheTimeOut) {
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kTotalTimeoutKey, "300");
  for (const CallKind& kind : m_calls) {
    if (kind.IsDownload()) continue;
    SCOPED_TRACE(kind.name);
    const double seconds = TimedAgainstSilence(kind, kReleasedAfterSeconds);
    EXPECT_GE(seconds, 0) << "still waiting after " << kReleasedAfterSeconds
                          << " s with a time-out of 0.3 s";
  }
}

// The time-outs are the defaults (300 s): only the shutdown, once the call
// is in flight (its request is at the server), can end the wait before the
// server is released.
TEST_F(ServiceTimeoutsTest, ShutdownEndsEveryCallInFlight) {
  for (const CallKind& kind : m_calls) {
    SCOPED_TRACE(kind.name);
    I2::IdxLuceneDbManager::Instance()->Reset();
    const size_t before = m_silent->Received();
    const double seconds = TimedAgainstSilence(kind, kReleasedAfterSeconds, [&] {
      EXPECT_TRUE(m_silent->AwaitReceived(before + 1, std::chrono::seconds(30)))
          << "the call never reached the server";
      I2::IdxLuceneDbManager::Instance()->InitiateShutdown();
    });
    EXPECT_GE(seconds, 0) << "still waiting " << kReleasedAfterSeconds << " s after the shutdown";
  }
}

TEST_F(ServiceTimeoutsTest, NothingIsSentOnceTheServiceShutsDown) {
  HttpRecorder http;
  http.SetDefault(SolrOk());
  I2::IdxLuceneDbManager::Instance()->InitiateShutdown();
  for (const CallKind& kind : m_calls) {
    SCOPED_TRACE(kind.name);
    EXPECT_TRUE(kind.fails("http://svc"));
  }
  EXPECT_TRUE(http.Requests().empty());
}

// Eight searches queued behind one another on a download pool, as the
// finds of a browse pool queue up, against a server that never answers:
// the shutdown ends the one in flight, and the queued ones send nothing.
TEST_F(ServiceTimeoutsTest, ShutdownWithQueuedCallsAndASilentServerReturnsPromptly) {
  struct Search {
    std::string base;
    CUrError result;
  };
  std::vector<Search> searches(8, Search{m_silent->Base(), CUrError()});
  KwThreadPool pool("SilentSearches", 1);
  for (Search& search : searches) {
    pool.doWork(TP_NO_SERIAL_ID, [](void* item) -> void* {
      Search* search = static_cast<Search*>(item);
      I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey, search->base);
      I2::KwWebSrvrClient web(I2::KWWEBSRVR_INIT_MODE_0, 50);
      DM2ContentIndexing::KWSearchReq req;
      DM2ContentIndexing::KWSearchResp resp;
      search->result = web.SendKwSearchReq(req, resp);
      return nullptr;
    }, &search, nullptr);
  }
  ASSERT_TRUE(m_silent->AwaitReceived(1, std::chrono::seconds(30)));
  I2::IdxLuceneDbManager::Instance()->InitiateShutdown();
  const bool done =
      pool.waitForAllThreads(false, false, false, kReleasedAfterSeconds * 1000);
  if (!done) m_silent->Release();
  pool.waitForAllWork();
  ASSERT_TRUE(done) << "queued searches still running " << kReleasedAfterSeconds
                    << " s after the shutdown";
  // Only the search in flight was sent; the server reads every connection.
  EXPECT_EQ(1u, m_silent->Received());
  for (const Search& search : searches) EXPECT_EQ(1003, FXErrorUtil::GetErrNo(search.result));
}

}  // namespace
