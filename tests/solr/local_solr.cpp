/*
 * Reads the cluster's ready line once per process and speaks to its nodes over plain HTTP.
 * SolrTest::SetUp asks LocalSolr::Get() first, and a test goes on only when at least one node is
 * known. AddDocuments, Commit and GetJson each build a request and send it through Exchange, which
 * sets the time limits. Select and Count share SelectAnswer, which reads through GetJson, and
 * RouteOnAnotherShard combines AddDocuments with Count.
 */
#include "solr/local_solr.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_xml.h"

namespace I2 {
namespace testing {

namespace {

Http::HttpResponse Exchange(Http::HttpRequest request) {
  request.timeoutMs = 60000;
  request.connectTimeoutMs = 5000;
  return Http::SendHttpRequest(request);
}

// Seeded on the first call; the process id in the upper half keeps processes that start at the
// same moment apart. Draws take no lock.
std::mt19937_64& Random() {
  static std::mt19937_64 random(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(getpid()) << 32));
  return random;
}

}  // namespace

// Ends ready with nodes, skipped with a reason, or neither with a reason: "ready A B" gives the
// nodes A and B.
LocalSolr::LocalSolr() {
  const char* file = std::getenv("IDX_SOLR_READY_FILE");
  if (file == nullptr || *file == '\0') {
    m_reason = "IDX_SOLR_READY_FILE is not set: run these tests through ctest (label solr)";
    return;
  }
  std::ifstream in(file);
  std::string line;
  // An empty file fails here just as an unreadable one does.
  if (!std::getline(in, line)) {
    m_reason = std::string("no local Solr: cannot read ") + file;
    return;
  }
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word == "skip:") {
    m_skipped = true;
    m_reason = line;
    return;
  }
  if (word != "ready") {
    m_reason = "no local Solr: " + line;
    return;
  }
  while (words >> word) m_nodes.push_back(word);
  m_ready = !m_nodes.empty();
  if (!m_ready) m_reason = "no local Solr: the ready line names no node";
}

const LocalSolr& LocalSolr::Get() {
  // Built on the first call, so a ready file written or changed later goes unseen.
  static const LocalSolr solr;
  return solr;
}

std::string LocalSolr::CollectionUrl(const std::string& collection, size_t node) const {
  // Wraps around: with two nodes, node 3 is node 1. It needs at least one node, so call it only
  // when ready() holds.
  return m_nodes.at(node % m_nodes.size()) + "/solr/" + collection;
}

void SolrTest::SetUp() {
  const LocalSolr& local = LocalSolr::Get();
  // Asked before ready(), because a skipped cluster is not ready either and would count as a
  // failure.
  if (local.skipped()) GTEST_SKIP() << local.reason();
  ASSERT_TRUE(local.ready()) << local.reason();
}

std::string UniqueGuid() {
  const uint64_t a = Random()();
  const uint64_t b = Random()();
  char text[40];
  // The fixed 4 and 8 give the version 4 shape; the other 30 digits are random. The 36 characters
  // and the terminator fit in 40.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012llx",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>(a & 0xffff),
                static_cast<unsigned>((a >> 16) & 0xfff), static_cast<unsigned>(b >> 52),
                static_cast<unsigned long long>(b & 0xffffffffffffull));
  return text;
}

int32_t UniqueNumber() {
  // Starts between 1000 and 1000000999, which leaves over a billion steps before int32_t
  // overflows.
  static std::atomic<int32_t> next{static_cast<int32_t>(Random()() % 1000000000) + 1000};
  return next++;
}

// All documents travel in one request. False can also mean that some were added and others
// refused.
bool AddDocuments(const std::string& collectionUrl, const std::vector<Fields>& docs,
                  std::string* answer) {
  std::string body = "<add>";
  for (const Fields& doc : docs) {
    body += "<doc>";
    for (const auto& field : doc) {
      body += "<field name=\"" + Solr::XmlEscape(field.first) + "\">" +
              Solr::XmlEscape(field.second) + "</field>";
    }
    body += "</doc>";
  }
  body += "</add>";
  Http::HttpRequest request;
  request.method = "POST";
  request.url = collectionUrl + "/update?commit=true&wt=xml";
  request.body = body;
  request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  const Http::HttpResponse response = Exchange(request);
  if (answer != nullptr) *answer = response.body;
  // A tolerant chain answers status 0 for a request whose documents it
  // refused one by one.
  std::vector<Solr::RefusedDocument> refused;
  return response.Succeeded() && Solr::SolrAnswerOk(response.body) &&
         Solr::ParseRefusedDocuments(response.body, refused) && refused.empty();
}

bool Commit(const std::string& collectionUrl) {
  Http::HttpRequest request;
  request.url = collectionUrl + "/update?commit=true&wt=json";
  const Http::HttpResponse response = Exchange(request);
  return response.Succeeded() && Solr::SolrAnswerOk(response.body);
}

nlohmann::json GetJson(const std::string& url, long* status) {
  Http::HttpRequest request;
  request.url = url;
  const Http::HttpResponse response = Exchange(request);
  if (status != nullptr) *status = response.status;
  // Text that is not JSON gives a discarded value instead of an exception; is_object() is false
  // for it, which Select and Count rely on.
  return nlohmann::json::parse(response.body, nullptr, false);
}

namespace {

nlohmann::json SelectAnswer(const std::string& collectionUrl, const std::string& query,
                            const std::string& fl, const std::string& route, int rows) {
  std::string url = collectionUrl + "/select?wt=json&sort=contentid%20asc&rows=" +
                    std::to_string(rows) + "&q=" + Utils::UrlEncode(query) +
                    "&fl=" + Utils::UrlEncode(fl);
  if (!route.empty()) url += "&_route_=" + Utils::UrlEncode(route);
  long status = 0;
  nlohmann::json answer = GetJson(url, &status);
  // Records the failure but goes on, so callers must cope with an answer that has no "response".
  EXPECT_EQ(status, 200) << url << "\n" << answer.dump();
  return answer;
}

}  // namespace

nlohmann::json Select(const std::string& collectionUrl, const std::string& query,
                      const std::string& fl, const std::string& route) {
  // At most 100000 documents come back.
  const nlohmann::json answer = SelectAnswer(collectionUrl, query, fl, route, 100000);
  if (!answer.is_object() || !answer.contains("response")) return nlohmann::json::array();
  return answer["response"]["docs"];
}

uint64_t Count(const std::string& collectionUrl, const std::string& query,
               const std::string& route) {
  const nlohmann::json answer = SelectAnswer(collectionUrl, query, "contentid", route, 0);
  // Not 0, which RouteOnAnotherShard would take for a probe on another shard.
  if (!answer.is_object() || !answer.contains("response")) return UINT64_MAX;
  return answer["response"]["numFound"].get<uint64_t>();
}

std::string RouteOnAnotherShard(const std::string& collectionUrl, const std::string& route,
                                const std::string& probeId) {
  // For route "31" it tries 1, 2 and so on, passing over 31. Each probe is committed before it is
  // counted, and stays in the collection afterwards.
  for (int key = 1; key < 200; ++key) {
    const std::string id = std::to_string(key) + "!" + probeId;
    if (std::to_string(key) == route) continue;
    EXPECT_TRUE(AddDocuments(collectionUrl, {Fields{{"contentid", id}}}));
    // The quotes keep the query parser from reading "!" as an operator.
    if (Count(collectionUrl, "contentid:\"" + id + "\"", route + "!") == 0) {
      return std::to_string(key);
    }
  }
  ADD_FAILURE() << "every routing key landed on the shard of " << route;
  return std::string();
}

}  // namespace testing
}  // namespace I2
