#include "platform/services/solr_http_service.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_reply_tree.h"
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

// The answer of a request after `attempts` tries, tried again while it got
// no answer and the target's retries are left. The request stays with the
// caller: no attempt copies it, and the memory of its body can serve the
// next request.
Http::HttpResponse Retried(const Target& target, Http::HttpRequest& request,
                           Http::HttpResponse response, int attempts) {
  // An answer too large to read would come again as large.
  for (; attempts <= target.retries && !response.Answered() && !response.Stopped() &&
         !response.TooLarge();
       ++attempts) {
    response = Http::SendHttpRequestInPlace(request);
  }
  return response;
}

Http::HttpResponse Send(const Target& target, Http::HttpRequest& request) {
  return Retried(target, request, Http::SendHttpRequestInPlace(request), 1);
}

// A post whose answer may take `answerBytes` bytes.
Http::HttpRequest XmlPost(const std::string& url, std::string body, size_t answerBytes) {
  // Documents go by id, updates set values, deletes and commits repeat
  // harmlessly: Send already tries an unanswered post again.
  Http::HttpRequest request = Http::XmlPost(url, std::move(body), true);
  request.maxReplyBytes = answerBytes;
  return request;
}

// What one update request sends, as far as its answer can speak of it: the
// documents (each may be refused once) and the bytes of their ids.
struct UpdateSent {
  size_t documents = 0;
  size_t idBytes = 0;
  void Add(const std::string& id) {
    ++documents;
    idBytes += id.size();
  }
};

bool Succeeded(const Http::HttpResponse& response, const std::string& url, std::string* answer) {
  if (answer != nullptr && response.Answered()) *answer = response.body;
  int status = -1;
  if (response.Succeeded() && SolrAnswerOk(response.body, &status)) return true;
  Utils::DbgLogger log;
  const std::string shown = Http::LoggedUrl(url);
  if (response.TooLarge()) {
    EV_LOG(log, -1, "Solr at [%s] answered more than the request may read: %s", shown.c_str(),
           response.error.c_str());
  } else if (!response.Answered()) {
    EV_LOG(log, -1, "No answer from Solr at [%s]: %s", shown.c_str(), response.error.c_str());
  } else {
    // An error text cut at its bound is no readable answer: its start is
    // shown instead of its message.
    const std::string message = SolrErrorMessage(response.body);
    EV_LOG(log, -1, "Solr at [%s] failed: HTTP [%ld], Solr status [%d], message [%s]",
           shown.c_str(), response.status, status,
           Utils::LoggedPeerText(message.empty() ? response.body : message).c_str());
  }
  return false;
}

// The documents the answer of an accepted update lists as refused; false
// when that list cannot be read or lists more documents than were sent.
bool TakeRefusals(const std::string& answer, const std::string& url, const UpdateSent& sent,
                  std::vector<RefusedDocument>& refused) {
  const size_t before = refused.size();
  if (ParseRefusedDocuments(answer, refused) && refused.size() - before <= sent.documents) {
    return true;
  }
  refused.resize(before);
  Utils::DbgLogger log;
  EV_LOG(log, -1, "Unreadable list of refused documents from Solr at [%s]",
         Http::LoggedUrl(url).c_str());
  return false;
}

std::string UpdateUrl(const Target& target, const std::string& route) {
  return WithQuery(target.Url(), "wt=xml" + RouteParam(route));
}

// Whether an update's answer took it, keeping the documents it refused.
bool UpdateTaken(const Http::HttpResponse& response, const std::string& url,
                 const UpdateSent& sent, std::vector<RefusedDocument>& refused) {
  std::string answer;
  return Succeeded(response, url, &answer) && TakeRefusals(answer, url, sent, refused);
}

// Runs `render`, which writes a request body; false, logged, when memory
// runs out for it: the request fails, never the process.
template <typename Render>
bool RenderedWithin(const char* what, Render render) {
  try {
    render();
    return true;
  } catch (const std::bad_alloc&) {
    Utils::DbgLogger log;
    EV_LOG(log, -1, "Out of memory while writing %s; it is not sent", what);
    return false;
  }
}

// Sends "<add>" + the documents + "</add>"; `docs` starts with "<add>".
bool PostUpdate(const Target& target, const std::string& route, std::string& docs,
                const UpdateSent& sent, std::vector<RefusedDocument>& refused) {
  std::string url;
  Http::HttpRequest request;
  // A body that fills its string grows to twice its size for the closing
  // tag, while the documents it was written from are still held.
  const bool closed = RenderedWithin("an update", [&] {
    url = UpdateUrl(target, route);
    docs += "</add>";
    request = XmlPost(url, std::move(docs), UpdateAnswerBound(sent.documents, sent.idBytes));
  });
  const bool ok = closed && UpdateTaken(Send(target, request), url, sent, refused);
  if (closed) docs = std::move(request.body);  // its memory serves the next request
  docs.assign("<add>");
  return ok;
}

// An update request started and not yet answered; it is tried again, as
// any update is, when no answer comes.
class PendingPost : public PendingUpdate {
 public:
  // `docs` starts with "<add>"; it goes with the request.
  // It throws std::bad_alloc when memory runs out for the request.
  PendingPost(const Target& target, const std::string& route, std::string& docs,
              const UpdateSent& sent)
      : m_target(target), m_url(UpdateUrl(target, route)), m_sent(sent) {
    docs += "</add>";
    m_request = XmlPost(m_url, std::move(docs), UpdateAnswerBound(sent.documents, sent.idBytes));
    m_started = Http::StartHttpRequest(m_request);
  }

  void Advance() override { m_started->Advance(); }
  bool Finish(std::vector<RefusedDocument>& refused, std::string& body) override {
    const Http::HttpResponse response = Retried(m_target, m_request, m_started->Await(), 1);
    m_started.reset();
    const bool ok = UpdateTaken(response, m_url, m_sent, refused);
    body = std::move(m_request.body);
    return ok;
  }

 private:
  const Target m_target;
  const std::string m_url;
  const UpdateSent m_sent;
  Http::HttpRequest m_request;
  std::unique_ptr<Http::StartedRequest> m_started;  // after the request it uses
};

// The most select pages a query whose first answer counted `numFound`
// documents may take: the pages of that count, one that finds the end,
// and one for documents added meanwhile.
uint64_t PageBound(uint64_t numFound, unsigned rows) {
  const uint64_t pages = numFound / rows;
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  return pages > most - 2 ? most : pages + 2;
}

// Sends the updates of `doc` for `ids`, one request.
bool UpdateIds(const Target& target, const DocumentRecord& doc,
               const std::vector<std::string>& ids, std::string& updates,
               std::vector<RefusedDocument>& refused) {
  UpdateSent sent;
  const bool rendered = RenderedWithin("the update of a query's page", [&] {
    updates.assign("<add>");
    for (const std::string& id : ids) {
      RenderDocument(doc, id, updates);
      sent.Add(id);
    }
  });
  return rendered && PostUpdate(target, doc.route, updates, sent, refused);
}

// Changes each document the query of `doc` selects. The ids come a select
// page at a time and each page is changed before the next is asked for,
// so memory holds one page whatever the count. The pages follow a cursor
// in key order rather than an offset: a change that takes a document out
// of the matches (or brings one in) moves no other document across a
// page boundary, so none is skipped. The pages end with a short page or
// an unchanged cursor; a server that keeps answering beyond the bound of
// the count it first gave fails the update, and so does a first count
// above the setting's bound, before anything is changed.
bool UpdateByQuery(const Target& target, const DocumentRecord& doc,
                   std::vector<RefusedDocument>& refused) {
  const unsigned rows = Services::ReadSolrSelectRows();
  const std::string key = SolrEngine::kKeyField;
  const std::string base = SelectUrl(target) +
                           "?q=" + Utils::UrlEncode(XmlFragmentText(doc.query)) + "&fl=" + key +
                           "&sort=" + key + "%20asc&wt=xml&rows=" + std::to_string(rows) +
                           RouteParam(doc.route);
  std::string cursor = "*";
  std::vector<std::string> ids;
  std::string updates;
  uint64_t bound = 1;  // until the first answer gives the count
  for (uint64_t page = 0;; ++page) {
    const std::string url = base + "&cursorMark=" + Utils::UrlEncode(cursor);
    if (page == bound) {
      Utils::DbgLogger log;
      EV_LOG(log, -1, "Solr at [%s] answers more than [%llu] select pages; the query's update ends",
             Http::LoggedUrl(url).c_str(), static_cast<unsigned long long>(bound));
      return false;
    }
    Http::HttpRequest request;
    request.url = url;
    // The page's keys, read within their bytes while they arrive.
    request.maxReplyBytes = AnswerByteBound(AnswerAsked{rows, 1}, url.size());
    const Http::HttpResponse response = Send(target, request);
    // A page bigger than asked is refused before any of it is parsed, its
    // status included.
    if (response.Succeeded() && HoldsMoreThanAsked(response.body, AnswerAsked{rows, 1})) {
      Utils::DbgLogger log;
      EV_LOG(log, -1, "Solr at [%s] answers more than the [%u] documents asked for",
             Http::LoggedUrl(url).c_str(), rows);
      return false;
    }
    if (!Succeeded(response, url, nullptr)) return false;
    ids.clear();
    uint64_t numFound = 0;
    std::string next;
    // A full page needs the cursor that goes on from it.
    const bool read =
        ParseSelectIds(response.body, SolrEngine::kKeyField, ids, numFound, &next, rows);
    const bool last = ids.size() < rows;
    if (!read || (!last && next.empty())) {
      Utils::DbgLogger log;
      EV_LOG(log, -1, "Unreadable select answer from [%s]", Http::LoggedUrl(url).c_str());
      return false;
    }
    if (page == 0) {
      const uint64_t most = Services::ReadSolrQueryUpdateMaxDocs();
      if (numFound > most) {
        Utils::DbgLogger log;
        EV_LOG(log, -1,
               "Solr at [%s] counts [%llu] documents for the query, more than the [%llu] one "
               "change by query may change (%s); nothing is changed",
               Http::LoggedUrl(url).c_str(), static_cast<unsigned long long>(numFound),
               static_cast<unsigned long long>(most), Services::kSolrQueryUpdateMaxDocsKey);
        return false;
      }
      bound = PageBound(numFound, rows);
    }
    if (!ids.empty() && !UpdateIds(target, doc, ids, updates, refused)) return false;
    if (last || next == cursor) return true;
    cursor = std::move(next);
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
constexpr std::string_view kTextFieldClose = "]]></field>";

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A plain field whose opening markup was made with its checked name: three
// pieces, put together on the stack when they are of usual size (see
// AppendPlainFieldXml).
void AppendOpenedFieldXml(std::string& out, std::string_view textFieldOpen, bool text,
                          std::string_view value) {
  const std::string_view open =
      text ? textFieldOpen : textFieldOpen.substr(0, textFieldOpen.size() - kCDataOpen.size());
  const std::string_view close = text ? kTextFieldClose : kFieldClose;
  const size_t size = open.size() + value.size() + close.size();
  char field[256];
  if (size > sizeof(field)) {
    out.append(open).append(value).append(close);
    return;
  }
  Put(Put(Put(field, open), value), close);
  out.append(field, size);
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

CheckedFieldName::CheckedFieldName(std::string name)
    : m_text(std::move(name)), m_plain(!m_text.empty() && FitsAttributeAsIs(m_text)) {
  if (!m_plain) return;
  m_open.reserve(kFieldOpen.size() + m_text.size() + kFieldValue.size() + kCDataOpen.size());
  m_open.append(kFieldOpen).append(m_text).append(kFieldValue).append(kCDataOpen);
}

namespace {

// Room for a mail item's fields at once, instead of doubling up to it.
void ReserveTypicalFields(std::string& fieldsXml) {
  constexpr size_t kTypicalXml = 1024;
  if (fieldsXml.empty()) fieldsXml.reserve(kTypicalXml);
}

}  // namespace

bool FieldXmlAsIs(const FieldName& name, FieldKind kind, std::string_view value) {
  // Digits and date-times need no escaping.
  return name.plain && (kind != FieldKind::Text || FitsCDataAsIs(value));
}

void AppendFieldXml(DocumentRecord& doc, const FieldName& name, FieldKind kind,
                    std::string_view value) {
  ReserveTypicalFields(doc.fieldsXml);
  AppendFieldXml(doc.fieldsXml, 0, doc, name, kind, value);
}

void AppendFieldXml(std::string& out, size_t fieldsBegin, DocumentRecord& doc,
                    const FieldName& field, FieldKind kind, std::string_view value) {
  const std::string_view name = field.text;
  const bool key = name == SolrEngine::kKeyField;
  doc.hasKeyField = doc.hasKeyField || key;
  const bool text = kind == FieldKind::Text;
  if (FieldXmlAsIs(field, kind, value)) {
    if (!key) doc.updateAt.push_back(out.size() - fieldsBegin + kFieldOpen.size() + name.size());
    if (field.textFieldOpen.empty()) {
      AppendPlainFieldXml(out, name, text, value);
    } else {
      AppendOpenedFieldXml(out, field.textFieldOpen, text, value);
    }
    return;
  }
  out += kFieldOpen;
  size_t replaced = AppendXmlEscaped(out, name);
  if (!key) doc.updateAt.push_back(out.size() - fieldsBegin);
  out += kFieldValue;
  if (text) {
    replaced += AppendCData(out, value);
  } else {
    out += value;
  }
  out += kFieldClose;
  if (replaced != 0) LogReplacements(replaced, std::string(name));
}

void AppendFieldsXml(DocumentRecord& doc, const DocumentRecord& run) {
  ReserveTypicalFields(doc.fieldsXml);
  AppendFieldsXml(doc.fieldsXml, 0, doc, run);
}

void AppendFieldsXml(std::string& out, size_t fieldsBegin, DocumentRecord& doc,
                     const DocumentRecord& run) {
  const size_t at = out.size() - fieldsBegin;
  out += run.fieldsXml;
  for (size_t runAt : run.updateAt) doc.updateAt.push_back(at + runAt);
  doc.hasKeyField = doc.hasKeyField || run.hasKeyField;
}

namespace {

constexpr std::string_view kDocOpen = "<doc>";
constexpr std::string_view kDocClose = "</doc>";

void AppendKeyField(const std::string& id, std::string& out) {
  if (id.empty()) return;
  if (FitsCDataAsIs(id)) {
    AppendPlainFieldXml(out, SolrEngine::kKeyField, true, id);  // most ids
    return;
  }
  out += "<field name=\"";
  out += SolrEngine::kKeyField;
  out += "\">";
  LogReplacements(AppendCData(out, id), SolrEngine::kKeyField);
  out += "</field>";
}

std::string_view UpdateAttribute(const DocumentRecord& doc) {
  return doc.atomicMode == AtomicMode::Add ? "\" update=\"add" : "\" update=\"set";
}

}  // namespace

void RenderDocument(const DocumentRecord& doc, const std::string& id, std::string& out) {
  out += kDocOpen;
  if (!doc.hasKeyField) AppendKeyField(id, out);
  if (!doc.atomic) {
    out += doc.fieldsXml;
  } else {
    const std::string_view update = UpdateAttribute(doc);
    size_t from = 0;
    for (size_t at : doc.updateAt) {
      out.append(doc.fieldsXml, from, at - from);
      out += update;
      from = at;
    }
    out.append(doc.fieldsXml, from, std::string::npos);
  }
  out += kDocClose;
}

void RenderDocumentStart(const std::string& id, std::string& out) {
  out += kDocOpen;
  AppendKeyField(id, out);
}

void RenderDocumentEnd(const DocumentRecord& doc, size_t docBegin, size_t fieldsBegin,
                       std::string& out) {
  size_t begin = fieldsBegin;
  if (doc.hasKeyField) {
    // A field write named the key: the key field of the id goes.
    begin = docBegin + kDocOpen.size();
    out.erase(begin, fieldsBegin - begin);
  }
  if (doc.atomic && !doc.updateAt.empty()) {
    // The attributes go in from the back, each piece moved once.
    const std::string_view update = UpdateAttribute(doc);
    const size_t oldSize = out.size();
    out.resize(oldSize + doc.updateAt.size() * update.size());
    char* data = &out[0];
    size_t to = out.size();
    size_t from = oldSize;
    for (size_t k = doc.updateAt.size(); k-- > 0;) {
      const size_t at = begin + doc.updateAt[k];
      const size_t piece = from - at;
      to -= piece;
      std::memmove(data + to, data + at, piece);
      to -= update.size();
      std::memcpy(data + to, update.data(), update.size());
      from = at;
    }
  }
  out += kDocClose;
}

bool HttpService::Update(const Target& target, const std::vector<const DocumentRecord*>& docs) {
  std::string buffer;
  std::vector<RefusedDocument> refused;
  return UpdateInBuffer(target, docs, buffer, refused) && refused.empty();
}

namespace {

// Sends a document made by query; one without a query is an error.
bool SendMadeByQuery(const Target& target, const DocumentRecord& doc,
                     std::vector<RefusedDocument>& refused) {
  if (doc.query.empty()) {
    Utils::DbgLogger log;
    EV_LOG(log, -1, "A document made by query has no query; nothing sent for it");
    return false;
  }
  return UpdateByQuery(target, doc, refused);
}

}  // namespace

namespace {

// Walks a batch in its order, one request at a time: a document made by
// query on its own (`onQuery(record)`), consecutive by-id documents of one
// routing key together (`onGroup(first, end, route)` for docs[first, end)).
// Stops at the first call that answers false.
template <typename Docs, typename RecordOf, typename OnQuery, typename OnGroup>
bool ForEachRequest(const Docs& docs, RecordOf recordOf, OnQuery onQuery, OnGroup onGroup) {
  size_t i = 0;
  while (i < docs.size()) {
    const DocumentRecord& first = recordOf(docs[i]);
    if (first.opType == SolrEngine::DOC_BY_QUERY) {
      if (!onQuery(first)) return false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < docs.size() && recordOf(docs[j]).opType != SolrEngine::DOC_BY_QUERY &&
           recordOf(docs[j]).route == first.route) {
      ++j;
    }
    if (!onGroup(i, j, first.route)) return false;
    i = j;
  }
  return true;
}

constexpr std::string_view kBatchOpen = "<add>";

}  // namespace

bool HttpService::UpdateInBuffer(const Target& target,
                                 const std::vector<const DocumentRecord*>& docs,
                                 std::string& batch, std::vector<RefusedDocument>& refused) {
  size_t estimate = kBatchOpen.size() + 8;
  for (const DocumentRecord* doc : docs) estimate += ApproximateRenderedSize(*doc);
  batch.clear();
  batch.reserve(estimate);  // grown once, not copied over and over
  batch.assign(kBatchOpen);
  return ForEachRequest(
      docs, [](const DocumentRecord* doc) -> const DocumentRecord& { return *doc; },
      [&](const DocumentRecord& doc) { return SendMadeByQuery(target, doc, refused); },
      [&](size_t first, size_t end, const std::string& route) {
        UpdateSent sent;
        const bool rendered = RenderedWithin("an update", [&] {
          batch.assign(kBatchOpen);
          for (size_t k = first; k < end; ++k) {
            RenderDocument(*docs[k], docs[k]->id, batch);
            sent.Add(docs[k]->id);
          }
        });
        return rendered && PostUpdate(target, route, batch, sent, refused);
      });
}

namespace {

// Whether docs[first, end), the last of the batch, are the whole body, as
// it was written.
bool WholeBody(const std::vector<RenderedDocument>& docs, size_t first, size_t end,
               const std::string& body) {
  if (first >= end || end != docs.size()) return false;
  if (docs[first].begin != kBatchOpen.size() || docs[end - 1].end != body.size()) return false;
  for (size_t k = first + 1; k < end; ++k) {
    if (docs[k].begin != docs[k - 1].end) return false;
  }
  return true;
}

// What the request of docs[first, end) sends.
UpdateSent SentOf(const std::vector<RenderedDocument>& docs, size_t first, size_t end) {
  UpdateSent sent;
  for (size_t k = first; k < end; ++k) sent.Add(docs[k].record->id);
  return sent;
}

}  // namespace

bool HttpService::UpdateRendered(const Target& target, std::string& body,
                                 const std::vector<RenderedDocument>& docs,
                                 std::vector<RefusedDocument>& refused) {
  std::string scratch;  // a request that is not the whole body
  return ForEachRequest(
      docs, [](const RenderedDocument& doc) -> const DocumentRecord& { return *doc.record; },
      [&](const DocumentRecord& doc) { return SendMadeByQuery(target, doc, refused); },
      [&](size_t first, size_t end, const std::string& route) {
        const UpdateSent sent = SentOf(docs, first, end);
        if (WholeBody(docs, first, end, body)) {
          // The whole body, as it was written: sent without a copy.
          return PostUpdate(target, route, body, sent, refused);
        }
        const bool copied = RenderedWithin("an update", [&] {
          scratch.assign(kBatchOpen);
          for (size_t k = first; k < end; ++k) {
            scratch.append(body, docs[k].begin, docs[k].end - docs[k].begin);
          }
        });
        return copied && PostUpdate(target, route, scratch, sent, refused);
      });
}

std::unique_ptr<PendingUpdate> HttpService::StartUpdateRendered(
    const Target& target, std::string& body, const std::vector<RenderedDocument>& docs) {
  // One request, by id and of one routing key, as the documents were written.
  const bool oneRequest =
      !docs.empty() && std::all_of(docs.begin(), docs.end(), [&](const RenderedDocument& doc) {
        return doc.record->opType != SolrEngine::DOC_BY_QUERY &&
               doc.record->route == docs.front().record->route;
      });
  if (!oneRequest || !WholeBody(docs, 0, docs.size(), body)) {
    return Service::StartUpdateRendered(target, body, docs);
  }
  std::unique_ptr<PendingUpdate> pending;
  const bool started = RenderedWithin("an update", [&] {
    pending = std::make_unique<PendingPost>(target, docs.front().record->route, body,
                                            SentOf(docs, 0, docs.size()));
  });
  if (started) return pending;
  body.assign(kBatchOpen);
  return std::make_unique<FinishedUpdate>(false, std::vector<RefusedDocument>(), std::move(body));
}

bool HttpService::Commit(const Target& target) {
  const std::string url = WithQuery(target.Url(), "wt=xml");
  Http::HttpRequest request = XmlPost(url, "<commit/>", UpdateAnswerBound(0, 0));
  return Succeeded(Send(target, request), url, nullptr);
}

bool HttpService::Post(const Target& target, const std::string& text, std::string& answer) {
  const std::string url = target.Url();
  // The caller's text may be anything: its answer may speak of all of it.
  Http::HttpRequest request = XmlPost(url, text, UpdateAnswerBound(0, text.size()));
  return Succeeded(Send(target, request), url, &answer);
}

}  // namespace Solr
}  // namespace I2
