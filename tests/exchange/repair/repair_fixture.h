// What the GUID repair tests share: a Solr client whose documents the
// recording Solr service keeps, an HTTP recorder for the folder selects,
// and select replies listing folder documents.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/repair/idx_exchange_guid_cache.h"
#include "exchange/repair/repair_records.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "support/http_recorder.h"

namespace I2 {

constexpr char kSolrBase[] = "http://solr:8983";

// A select reply listing folder documents as (contentid, lnks) pairs.
inline std::string FolderReply(const std::vector<std::pair<std::string, std::string>>& docs,
                               const std::string& lnksField = "lnks") {
  std::string body =
      "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
      "</lst><result name=\"response\" numFound=\"" + std::to_string(docs.size()) + "\">";
  for (const auto& doc : docs) {
    body += "<doc><str name=\"contentid\">" + doc.first + "</str><str name=\"" + lnksField +
            "\">" + doc.second + "</str></doc>";
  }
  return body + "</result></response>";
}

inline I2::Http::HttpResponse Answer(long status, const std::string& body) {
  I2::Http::HttpResponse response;
  response.status = status;
  response.body = body;
  return response;
}

class RepairFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, m_engine.InitForUrl(kSolrBase, 50, false, nullptr, 0, false));
    IdxExchangeGUIDCache::destory();
    m_http.SetDefault(Answer(200, FolderReply({})));
  }
  void TearDown() override { IdxExchangeGUIDCache::destory(); }

  std::unique_ptr<SolrInfo> MakeSolr(SolrType type, const std::string& collection = "exch_c1") {
    return std::unique_ptr<SolrInfo>(new SolrInfo(&m_engine, type, collection));
  }
  // The folder selects sent so far.
  std::vector<std::string> Selects() const { return m_http.Urls(); }

  Solr::RecordingService m_solr;
  HttpRecorder m_http;
  SolrEngine m_engine;
};

}  // namespace I2
