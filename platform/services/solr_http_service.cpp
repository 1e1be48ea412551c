#include "platform/services/solr_http_service.h"

#include <atomic>
#include <cstring>
#include <unordered_set>

#include "platform/base/ev_debug.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"

namespace I2 {
namespace Solr {

namespace {

Service& DefaultService() {
  static HttpService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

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

// The request stays with the caller: no attempt copies it, and the memory of
// its body can serve the next request.
Http::HttpResponse Send(const Target& target, Http::HttpRequest& request) {
  Http::HttpResponse response;
  for (int attempt = 0; attempt <= target.retries; ++attempt) {
    response = Http::SendHttpRequestInPlace(request);
    if (response.Answered() || response.Stopped()) break;
  }
  return response;
}

Http::HttpRequest XmlPost(const std::string& url, std::string body) {
  Http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  // Documents go by id, updates set values, deletes and commits repeat
  // harmlessly: Send already tries an unanswered post again.
  request.idempotent = true;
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
    EV_LOG(log, -1, "Solr at [%s] failed: HTTP [%ld], Solr status [%d], message [%s]",
           url.c_str(), response.status, status, SolrErrorMessage(response.body).c_str());
  }
  return false;
}

// The documents the answer of an accepted update lists as refused; false
// when that list cannot be read.
bool TakeRefusals(const std::string& answer, const std::string& url,
                  std::vector<RefusedDocument>& refused) {
  if (ParseRefusedDocuments(answer, refused)) return true;
  Utils::DbgLogger log;
  EV_LOG(log, -1, "Unreadable list of refused documents from Solr at [%s]", url.c_str());
  return false;
}

// Sends "<add>" + the documents + "</add>"; `docs` starts with "<add>".
bool PostUpdate(const Target& target, const std::string& route, std::string& docs,
                std::vector<RefusedDocument>& refused) {
  const std::string url = WithQuery(target.Url(), "wt=xml" + RouteParam(route));
  docs += "</add>";
  Http::HttpRequest request = XmlPost(url, std::move(docs));
  std::string answer;
  const bool ok = Succeeded(Send(target, request), url, &answer) &&
                  TakeRefusals(answer, url, refused);
  docs = std::move(request.body);  // its memory serves the next request
  docs.assign("<add>");
  return ok;
}

// Keeps the ids of `page` not seen before, in order; false when there was
// none.
bool TakeNewIds(const std::vector<std::string>& page, std::unordered_set<std::string>& seen,
                std::vector<std::string>& ids) {
  bool added = false;
  for (const std::string& id : page) {
    if (!seen.insert(id).second) continue;
    ids.push_back(id);
    added = true;
  }
  return added;
}

// The ids the query of `doc` selects, page by page, each once. The pages
// end when one is empty, when numFound ids have been paged through, or
// when a page brings no id not seen before: a server that keeps repeating
// itself (or claims more than it lists) cannot keep the loop going.
bool SelectIds(const Target& target, const DocumentRecord& doc, std::vector<std::string>& ids) {
  const unsigned rows = Services::ReadSolrSelectRows();
  const std::string base = SelectUrl(target) + "?q=" + Utils::UrlEncode(XmlFragmentText(doc.query)) + "&fl=" +
                           SolrEngine::kKeyField + "&wt=xml&rows=" + std::to_string(rows);
  std::unordered_set<std::string> seen;
  uint64_t start = 0;
  for (;;) {
    const std::string url = base + "&start=" + std::to_string(start) + RouteParam(doc.route);
    Http::HttpRequest request;
    request.url = url;
    const Http::HttpResponse response = Send(target, request);
    if (!Succeeded(response, url, nullptr)) return false;
    std::vector<std::string> page;
    uint64_t numFound = 0;
    if (!ParseSelectIds(response.body, SolrEngine::kKeyField, page, numFound)) {
      Utils::DbgLogger log;
      EV_LOG(log, -1, "Unreadable select answer from [%s]", url.c_str());
      return false;
    }
    if (!TakeNewIds(page, seen, ids)) return true;
    start += page.size();
    if (start >= numFound) return true;
  }
}

}  // namespace

std::string Target::Url() const {
  if (extension.empty()) return baseUrl;
  return baseUrl + (extension.front() == '/' ? "" : "/") + extension;
}

Service& CurrentService() {
  return g_seam.Current();
}

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

size_t ApproximateRenderedSize(const DocumentRecord& doc) {
  constexpr size_t kMarkup = 80;        // the document's own elements and the key field
  constexpr size_t kUpdateMarkup = 16;  // an update attribute
  const size_t updates = doc.atomic ? doc.updateAt.size() * kUpdateMarkup : 0;
  return doc.id.size() + doc.query.size() + doc.route.size() + kMarkup + doc.fieldsXml.size() +
         updates;
}

namespace {

constexpr std::string_view kFieldOpen = "<field name=\"";
constexpr std::string_view kFieldValue = "\">";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
constexpr std::string_view kFieldClose = "</field>";

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A field whose name and value go in as they are: the same bytes as the
// general path. A field of usual size is put together on the stack and
// appended at once: growing the buffer to write into it would first zero
// what is then overwritten.
void AppendPlainFieldXml(std::string& out, std::string_view name, bool text,
                         std::string_view value) {
  const size_t size = kFieldOpen.size() + name.size() + kFieldValue.size() + value.size() +
                      kFieldClose.size() + (text ? kCDataOpen.size() + kCDataClose.size() : 0);
  char field[256];
  if (size > sizeof(field)) {
    out.append(kFieldOpen).append(name).append(kFieldValue);
    if (text) out.append(kCDataOpen);
    out.append(value);
    if (text) out.append(kCDataClose);
    out.append(kFieldClose);
    return;
  }
  char* at = Put(field, kFieldOpen);
  at = Put(at, name);
  at = Put(at, kFieldValue);
  if (text) at = Put(at, kCDataOpen);
  at = Put(at, value);
  if (text) at = Put(at, kCDataClose);
  Put(at, kFieldClose);
  out.append(field, size);
}

}  // namespace

void AppendFieldXml(DocumentRecord& doc, std::string_view name, FieldKind kind,
                    std::string_view value) {
  std::string& out = doc.fieldsXml;
  if (out.empty()) {
    // Room for a mail item's fields at once, instead of doubling up to it.
    constexpr size_t kTypicalXml = 1024;
    constexpr size_t kTypicalFields = 32;
    out.reserve(kTypicalXml);
    doc.updateAt.reserve(kTypicalFields);
  }
  const bool key = name == SolrEngine::kKeyField;
  doc.hasKeyField = doc.hasKeyField || key;
  const bool text = kind == FieldKind::Text;
  // Digits and date-times need no escaping.
  if (FitsAttributeAsIs(name) && (!text || FitsCDataAsIs(value))) {
    if (!key) doc.updateAt.push_back(out.size() + kFieldOpen.size() + name.size());
    AppendPlainFieldXml(out, name, text, value);
    return;
  }
  out += kFieldOpen;
  size_t replaced = AppendXmlEscaped(out, name);
  if (!key) doc.updateAt.push_back(out.size());
  out += kFieldValue;
  if (text) {
    replaced += AppendCData(out, value);
  } else {
    out += value;
  }
  out += kFieldClose;
  if (replaced != 0) LogReplacements(replaced, std::string(name));
}

void RenderDocument(const DocumentRecord& doc, const std::string& id, std::string& out) {
  out += "<doc>";
  if (!doc.hasKeyField && !id.empty()) {
    if (FitsCDataAsIs(id)) {
      AppendPlainFieldXml(out, SolrEngine::kKeyField, true, id);  // most ids
    } else {
      out += "<field name=\"";
      out += SolrEngine::kKeyField;
      out += "\">";
      LogReplacements(AppendCData(out, id), SolrEngine::kKeyField);
      out += "</field>";
    }
  }
  if (!doc.atomic) {
    out += doc.fieldsXml;
  } else {
    const char* update = doc.atomicMode == AtomicMode::Add ? "\" update=\"add" : "\" update=\"set";
    size_t from = 0;
    for (size_t at : doc.updateAt) {
      out.append(doc.fieldsXml, from, at - from);
      out += update;
      from = at;
    }
    out.append(doc.fieldsXml, from, std::string::npos);
  }
  out += "</doc>";
}

bool HttpService::Update(const Target& target, const std::vector<const DocumentRecord*>& docs) {
  std::string buffer;
  std::vector<RefusedDocument> refused;
  return UpdateInBuffer(target, docs, buffer, refused) && refused.empty();
}

bool HttpService::UpdateInBuffer(const Target& target,
                                 const std::vector<const DocumentRecord*>& docs,
                                 std::string& batch, std::vector<RefusedDocument>& refused) {
  static const std::string kOpen = "<add>";
  // `batch` gathers consecutive by-id documents of one routing key.
  size_t estimate = kOpen.size() + 8;
  for (const DocumentRecord* doc : docs) estimate += ApproximateRenderedSize(*doc);
  batch.clear();
  batch.reserve(estimate);  // grown once, not copied over and over
  batch = kOpen;
  std::string batchRoute;
  for (const DocumentRecord* doc : docs) {
    const bool pending = batch.size() > kOpen.size();
    if (doc->opType == SolrEngine::DOC_BY_QUERY) {
      if (pending && !PostUpdate(target, batchRoute, batch, refused)) return false;
      if (doc->query.empty()) {
        Utils::DbgLogger log;
        EV_LOG(log, -1, "A document made by query has no query; nothing sent for it");
        return false;
      }
      std::vector<std::string> ids;
      if (!SelectIds(target, *doc, ids)) return false;
      // Every id is read before the first change, so a query whose matches
      // the change itself alters is still applied to each of them; the
      // changes go in requests of at most one select page.
      const size_t perRequest = Services::ReadSolrSelectRows();
      std::string updates = kOpen;
      for (size_t i = 0; i < ids.size(); ++i) {
        RenderDocument(*doc, ids[i], updates);
        const bool full = (i + 1) % perRequest == 0 || i + 1 == ids.size();
        if (full && !PostUpdate(target, doc->route, updates, refused)) return false;
      }
      continue;
    }
    if (pending && doc->route != batchRoute && !PostUpdate(target, batchRoute, batch, refused)) {
      return false;
    }
    batchRoute = doc->route;
    RenderDocument(*doc, doc->id, batch);
  }
  return batch.size() == kOpen.size() || PostUpdate(target, batchRoute, batch, refused);
}

bool HttpService::Commit(const Target& target) {
  const std::string url = WithQuery(target.Url(), "wt=xml");
  Http::HttpRequest request = XmlPost(url, "<commit/>");
  return Succeeded(Send(target, request), url, nullptr);
}

bool HttpService::Post(const Target& target, const std::string& text, std::string& answer) {
  const std::string url = target.Url();
  Http::HttpRequest request = XmlPost(url, text);
  return Succeeded(Send(target, request), url, &answer);
}

}  // namespace Solr
}  // namespace I2
