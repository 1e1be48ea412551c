#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/config_loader.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "support/http_recorder.h"

namespace {

const char kOk[] = "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>";

class ServiceTimeoutsTest : public ::testing::Test {
 protected:
  ~ServiceTimeoutsTest() override {
    auto& store = I2::Utils::ConfigStore::Instance();
    store.Clear(I2::Services::kConnectTimeoutKey);
    store.Clear(I2::Services::kTotalTimeoutKey);
    store.Clear(I2::Services::kWebServerUrlKey);
  }
  HttpRecorder http;
};

// Every call of every client carries both time-outs of the settings, and a
// setting cannot turn a time-out off.
TEST_F(ServiceTimeoutsTest, EveryCallCarriesTheTimeOutsOfTheSettings) {
  http.SetDefault([] {
    I2::Http::HttpResponse ok;
    ok.status = 200;
    ok.body = kOk;
    return ok;
  }());
  auto& store = I2::Utils::ConfigStore::Instance();
  store.Set(I2::Services::kWebServerUrlKey, "http://ws");
  SolrEngine solr(1);
  ASSERT_EQ(0, solr.Init("solr", 8983, 50, false, nullptr, 0, false));
  const I2::KwWebSrvrClientInitMode mode = I2::KWWEBSRVR_INIT_MODE_2;
  I2::KwWebSrvrClient web(mode, 50);
  App::KWCentralIndexItemReq req;
  const std::function<void()> calls[] = {
      [&] { solr.CommitChunk(false); },
      [&] { solr.SendReqToSolr("<delete/>", nullptr, ""); },
      [&] { web.SubmitProcessRetentionRules(req); },
  };
  struct Case {
    const char* connect;
    const char* total;
    long connectMs;
    long totalMs;
  };
  const Case cases[] = {
      {nullptr, nullptr, 10000, 300000},  // defaults
      {"2500", "60000", 2500, 60000},
      {"0", "-1", 100, 100},              // no setting turns a wait off
      {"ten", "", 10000, 300000},         // unreadable: the defaults
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect ? c.connect : "unset");
    if (c.connect) store.Set(I2::Services::kConnectTimeoutKey, c.connect);
    if (c.total) store.Set(I2::Services::kTotalTimeoutKey, c.total);
    for (const auto& call : calls) {
      http.Clear();
      call();
      ASSERT_EQ(1u, http.Requests().size());
      EXPECT_EQ(c.connectMs, http.Last().connectTimeoutMs);
      EXPECT_EQ(c.totalMs, http.Last().timeoutMs);
    }
  }
}

}  // namespace


