#include "platform/services/solr_http_service.h"

#include <atomic>

#include "platform/base/ev_debug.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"

namespace I2 {
namespace Solr {

namespace {

std::atomic<Service*> g_installed{nullptr};

HttpService& DefaultService() {
  static HttpService service;
  return service;
}

void LogReplacements(size_t replaced, const std::string& field) {
  if (replaced == 0) return;
  Utils::DbgLogger log;
  EV_LOG(log, -1, "Replaced [%zu] characters XML cannot carry with U+FFFD in field [%s]",
         replaced, field.c_str());
}

std::string WithQuery(const std::string& url, const std::string& params) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + params;
}

std::string RouteParam(const std::string& route) {
  return route.empty() ? std::string() : "&_route_=" + Utils::UrlEncode(route);
}

// The select handler beside the handler of the target.
std::string SelectUrl(const Target& target) {
  std::string url = target.Url();
  const size_t query = url.find('?');
  if (query != std::string::npos) url.erase(query);
  const size_t slash = url.rfind('/');
  const size_t hostEnd = url.find('/', url.find("//") + 2);
  if (slash != std::string::npos && hostEnd != std::string::npos && slash >= hostEnd) {
    url.erase(slash);
  }
  return url + "/select";
}

Http::HttpResponse Send(const Target& target, Http::HttpRequest request) {
  const Services::HttpTimeouts timeouts = Services::ReadHttpTimeouts();
  request.connectTimeoutMs = timeouts.connectMs;
  request.timeoutMs = timeouts.totalMs;
  Http::HttpResponse response;
  for (int attempt = 0; attempt <= target.retries; ++attempt) {
    response = Http::SendHttpRequest(request);
    if (response.Answered()) break;
  }
  return response;
}

Http::HttpRequest XmlPost(const std::string& url, std::string body) {
  Http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  return request;
}

bool Succeeded(const Http::HttpResponse& response, const std::string& url, std::string* answer) {
  if (answer != nullptr && response.Answered()) *answer = response.body;
  int status = -1;
  if (response.Succeeded() && SolrAnswerOk(response.body, &status)) return true;
  Utils::DbgLogger log;
  if (!response.Answered()) {
    EV_LOG(log, -1, "No answer from Solr at [%s]: %s", url.c_str(), response.error.c_str());
  } else {
    EV_LOG(log, -1, "Solr at [%s] failed: HTTP [%ld], Solr status [%d]", url.c_str(),
           response.status, status);
  }
  return false;
}

bool PostUpdate(const Target& target, const std::string& route, const std::string& docsXml) {
  const std::string url = WithQuery(target.Url(), "wt=xml" + RouteParam(route));
  return Succeeded(Send(target, XmlPost(url, "<add>" + docsXml + "</add>")), url, nullptr);
}

// The ids the query of `doc` selects, page by page.
bool SelectIds(const Target& target, const DocumentRecord& doc, std::vector<std::string>& ids) {
  const unsigned rows = Services::ReadSolrSelectRows();
  const std::string base = SelectUrl(target) + "?q=" + Utils::UrlEncode(doc.query) + "&fl=" +
                           SolrEngine::kKeyField + "&wt=xml&rows=" + std::to_string(rows);
  uint64_t start = 0;
  for (;;) {
    const std::string url = base + "&start=" + std::to_string(start) + RouteParam(doc.route);
    Http::HttpRequest request;
    request.url = url;
    const Http::HttpResponse response = Send(target, request);
    if (!Succeeded(response, url, nullptr)) return false;
    std::vector<std::string> page;
    uint64_t numFound = 0;
    if (!ParseSelectIds(response.body, SolrEngine::kKeyField, page, numFound)) return false;
    ids.insert(ids.end(), page.begin(), page.end());
    start += page.size();
    if (page.empty() || start >= numFound) return true;
  }
}

}  // namespace

std::string Target::Url() const {
  if (extension.empty()) return baseUrl;
  return baseUrl + (extension.front() == '/' ? "" : "/") + extension;
}

Service& CurrentService() {
  Service* installed = g_installed.load();
  return installed != nullptr ? *installed : DefaultService();
}

ScopedService::ScopedService(Service& service) : m_previous(g_installed.exchange(&service)) {}

ScopedService::~ScopedService() { g_installed.store(m_previous); }

std::string RenderDocument(const DocumentRecord& doc, const std::string& id) {
  std::string xml = "<doc>";
  bool hasKey = false;
  for (const Field& f : doc.fields) hasKey = hasKey || f.name == SolrEngine::kKeyField;
  if (!hasKey && !id.empty()) {
    size_t replaced = 0;
    xml += std::string("<field name=\"") + SolrEngine::kKeyField + "\">" + CData(id, &replaced) +
           "</field>";
    LogReplacements(replaced, SolrEngine::kKeyField);
  }
  const char* op = doc.atomicMode == AtomicMode::Add ? "add" : "set";
  for (const Field& f : doc.fields) {
    size_t replaced = 0;
    xml += "<field name=\"" + XmlEscape(f.name) + "\"";
    if (doc.atomic && f.name != SolrEngine::kKeyField) xml += std::string(" update=\"") + op + "\"";
    xml += ">";
    xml += f.kind == FieldKind::Text ? CData(f.value, &replaced) : XmlEscape(f.value);
    xml += "</field>";
    LogReplacements(replaced, f.name);
  }
  return xml + "</doc>";
}

bool HttpService::Update(const Target& target, const std::vector<const DocumentRecord*>& docs) {
  std::string batch;
  std::string batchRoute;
  for (const DocumentRecord* doc : docs) {
    if (doc->opType == SolrEngine::DOC_BY_QUERY) {
      if (!batch.empty() && !PostUpdate(target, batchRoute, batch)) return false;
      batch.clear();
      std::vector<std::string> ids;
      if (!SelectIds(target, *doc, ids)) return false;
      std::string updates;
      for (const std::string& id : ids) updates += RenderDocument(*doc, id);
      if (!updates.empty() && !PostUpdate(target, doc->route, updates)) return false;
      continue;
    }
    if (!batch.empty() && doc->route != batchRoute) {
      if (!PostUpdate(target, batchRoute, batch)) return false;
      batch.clear();
    }
    batchRoute = doc->route;
    batch += RenderDocument(*doc, doc->id);
  }
  return batch.empty() || PostUpdate(target, batchRoute, batch);
}

bool HttpService::Commit(const Target& target) {
  const std::string url = WithQuery(target.Url(), "wt=xml");
  return Succeeded(Send(target, XmlPost(url, "<commit/>")), url, nullptr);
}

bool HttpService::Post(const Target& target, const std::string& text, std::string& answer) {
  const std::string url = target.Url();
  return Succeeded(Send(target, XmlPost(url, text)), url, &answer);
}

}  // namespace Solr
}  // namespace I2
