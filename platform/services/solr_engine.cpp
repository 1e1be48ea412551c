#include "platform/services/solr_engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_http_service.h"
#include "platform/services/solr_xml.h"

using I2::Solr::AtomicMode;
using I2::Solr::DocumentRecord;
using I2::Solr::FieldKind;

namespace {

char* CopyOut(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

bool IsHttpUrl(const std::string& url) {
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

// The decimal text of a number, without the heap.
class Decimal {
 public:
  template <typename Number>
  explicit Decimal(Number value)
      : m_end(std::to_chars(m_text, m_text + sizeof(m_text), value).ptr) {}
  std::string_view view() const { return std::string_view(m_text, m_end - m_text); }

 private:
  char m_text[24];
  char* m_end;
};

// The memory kept from batch to batch, by the spare documents and by the
// request body alike: about a batch of mail items' worth. Big documents and
// big batches give theirs back.
constexpr size_t kKeptMemoryBytes = 1 << 20;

// Asked once a batch: the absent setting, the usual case, builds no error.
size_t ReadBound(const char* key, int preset, int low, int high) {
  int value = preset;
  I2::Utils::ConfigLoader().TryGetProperty(key, value);
  return static_cast<size_t>(std::max(low, std::min(value, high)));
}

}  // namespace

// ---- SolrXmlDocument ----

SolrXmlDocument::SolrXmlDocument(SolrEngine* engine, const char* id, bool)
    : m_engine(engine),
      m_recordFields(engine != nullptr && I2::Solr::CurrentService().RecordsFields()) {
  if (id != nullptr) m_record.id = id;
}

void SolrXmlDocument::Reuse(const char* id) {
  m_record.Clear();
  if (id != nullptr) m_record.id = id;
  m_recordFields = I2::Solr::CurrentService().RecordsFields();
  m_inBody = false;
  m_begin = m_fieldsBegin = m_end = 0;
}

namespace {

// Whether a write by `name` has a name to write by.
bool Named(const char* name) { return name != nullptr && *name != '\0'; }
bool Named(const I2::Solr::CheckedFieldName& name) { return !name.empty(); }

}  // namespace

bool SolrXmlDocument::Add(const char* name, FieldKind kind, std::string_view value) {
  return Named(name) && Add(I2::Solr::FieldName(name), kind, value);
}

bool SolrXmlDocument::Add(const CheckedFieldName& name, FieldKind kind, std::string_view value) {
  return Named(name) && Add(I2::Solr::FieldName(name), kind, value);
}

bool SolrXmlDocument::Add(const I2::Solr::FieldName& name, FieldKind kind,
                          std::string_view value) {
  if (m_recordFields) {
    I2::Solr::Field field{std::string(name.text), kind, std::string(value)};
    if (m_run) return AddToRun(name, std::move(field));
    if (!I2::Solr::CurrentService().AcceptField(m_record, field)) return false;
    m_record.fields.push_back(std::move(field));
  }
  if (m_inBody) {
    I2::Solr::AppendFieldXml(m_engine->m_body, m_fieldsBegin, m_record, name, kind, value);
  } else {
    I2::Solr::AppendFieldXml(m_record, name, kind, value);
  }
  return true;
}

bool SolrXmlDocument::AddToRun(const I2::Solr::FieldName& name, I2::Solr::Field field) {
  // A write to escape or replace is made again by each AddRun, which logs
  // its replacements for the document; the run only keeps it.
  if (I2::Solr::FieldXmlAsIs(name, field.kind, field.value)) {
    I2::Solr::AppendFieldXml(m_record, name, field.kind, field.value);
  } else {
    m_runRewrites = true;
  }
  m_record.fields.push_back(std::move(field));
  return true;
}

std::unique_ptr<SolrXmlDocument> SolrXmlDocument::MakeRun() {
  std::unique_ptr<SolrXmlDocument> run(new SolrXmlDocument(nullptr, nullptr, false));
  run->m_run = true;
  run->m_recordFields = true;
  return run;
}

bool SolrXmlDocument::AddRun(const SolrXmlDocument& run, std::string* refused) {
  if (m_recordFields || run.m_runRewrites) {
    for (const I2::Solr::Field& field : run.m_record.fields) {
      if (Add(I2::Solr::FieldName(field.name), field.kind, field.value)) continue;
      if (refused != nullptr) *refused = field.name;
      return false;
    }
    return true;
  }
  // The usual case: the run's XML is copied as it was rendered.
  if (m_inBody) {
    I2::Solr::AppendFieldsXml(m_engine->m_body, m_fieldsBegin, m_record, run.m_record);
  } else {
    I2::Solr::AppendFieldsXml(m_record, run.m_record);
  }
  return true;
}

// A number's write that its skip condition leaves out is done, when the
// field has a name.
template <typename Name, typename Number>
bool SolrXmlDocument::AddNumber(const Name& name, FieldKind kind, Number value,
                                SKIPCONDITION skip) {
  if (skip == SKIP_IF_ZERO && value == 0) return Named(name);
  return Add(name, kind, Decimal(value).view());
}

template <typename Name>
bool SolrXmlDocument::AddDateTime(const Name& name, int32_t epochSeconds) {
  char text[32];
  return Add(name, FieldKind::DateTime, I2::Solr::FormatSolrDateTime(epochSeconds, text));
}

bool SolrXmlDocument::AddIntegerField(const char* name, int32_t value) {
  return AddNumber(name, FieldKind::Integer, value, SKIP_NEVER);
}

bool SolrXmlDocument::AddIntegerField(const char* name, int32_t value, SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::Integer, value, skip);
}

bool SolrXmlDocument::AddTextField(const char* name, const char* value) {
  if (value == nullptr) return false;
  return Add(name, FieldKind::Text, value);
}

bool SolrXmlDocument::AddDateTimeField(const char* name, int32_t epochSeconds) {
  return AddDateTime(name, epochSeconds);
}

bool SolrXmlDocument::AddUInt64Field(const char* name, uint64_t value, SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::UInt64, value, skip);
}

bool SolrXmlDocument::AddInt64Field(const char* name, int64_t value, SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::Int64, value, skip);
}

bool SolrXmlDocument::AddIntegerField(const CheckedFieldName& name, int32_t value) {
  return AddNumber(name, FieldKind::Integer, value, SKIP_NEVER);
}

bool SolrXmlDocument::AddIntegerField(const CheckedFieldName& name, int32_t value,
                                      SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::Integer, value, skip);
}

bool SolrXmlDocument::AddTextField(const CheckedFieldName& name, std::string_view value) {
  return Add(name, FieldKind::Text, value);
}

bool SolrXmlDocument::AddDateTimeField(const CheckedFieldName& name, int32_t epochSeconds) {
  return AddDateTime(name, epochSeconds);
}

bool SolrXmlDocument::AddUInt64Field(const CheckedFieldName& name, uint64_t value,
                                     SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::UInt64, value, skip);
}

bool SolrXmlDocument::AddInt64Field(const CheckedFieldName& name, int64_t value,
                                    SKIPCONDITION skip) {
  return AddNumber(name, FieldKind::Int64, value, skip);
}

void SolrXmlDocument::SetAtomicUpdate(bool atomic, AtomicMode mode) {
  m_record.atomic = atomic;
  m_record.atomicMode = mode;
}

void SolrXmlDocument::AddAtomicQuery(const char* query, std::string route, bool) {
  m_record.query = query != nullptr ? query : "";
  m_record.route = std::move(route);
}

char* SolrXmlDocument::XmlEncode(const char* text) const {
  if (text == nullptr) return nullptr;
  size_t replaced = 0;
  const std::string out = I2::Solr::XmlEscapeText(text, &replaced);
  if (replaced != 0) {
    I2::Utils::DbgLogger log;
    EV_LOG(log, -1, "Replaced [%zu] characters XML cannot carry with U+FFFD", replaced);
  }
  return CopyOut(out);
}

char* SolrXmlDocument::EncodeStrings(const char* text, int length) const {
  if (text == nullptr || length < 0) return nullptr;
  return CopyOut(I2::Utils::UrlEncode(std::string(text, strnlen(text, length))));
}

// ---- SolrEngine ----

const char SolrEngine::kBatchOpen[] = "<add>";

const char SolrEngine::kKeyField[] = "contentid";
const char SolrEngine::kMaxPendingDocsKey[] = "INDEXSERVER_SOLR_MAX_PENDING_DOCS";
const char SolrEngine::kMaxPendingBytesKey[] = "INDEXSERVER_SOLR_MAX_PENDING_BYTES";

SolrEngine::SolrEngine(unsigned int) {}

SolrEngine::~SolrEngine() { CollectInFlight(); }

int SolrEngine::Init(const char* host, unsigned int port, int, bool, char*, int retries,
                     bool cloud) {
  if (host == nullptr || port == 0 || port > 65535) return -1;
  std::string h = host;
  std::string scheme = "http://";
  for (const char* prefix : {"http://", "https://"}) {
    if (h.compare(0, strlen(prefix), prefix) == 0) {
      scheme = prefix;
      h.erase(0, strlen(prefix));
    }
  }
  // A host must be a host: no path, query, user part or blank may ride in it.
  if (h.empty() || h.find_first_of("/?#@ \t\r\n") != std::string::npos) return -1;
  const bool ipv6 = h.find(':') != std::string::npos && h.front() != '[';
  m_target.baseUrl = scheme + (ipv6 ? "[" + h + "]" : h) + ":" + std::to_string(port);
  m_target.retries = std::max(0, std::min(retries, 10));
  m_target.cloud = cloud;
  return 0;
}

int SolrEngine::InitForUrl(const std::string& url, int, bool, char*, int retries, bool cloud) {
  if (!IsHttpUrl(url)) return -1;
  m_target.baseUrl = url;
  while (m_target.baseUrl.size() > 8 && m_target.baseUrl.back() == '/') m_target.baseUrl.pop_back();
  m_target.retries = std::max(0, std::min(retries, 10));
  m_target.cloud = cloud;
  return 0;
}

void SolrEngine::SetUrlExtension(const char* extension) {
  m_target.extension = extension != nullptr ? extension : "";
}

SolrXmlDocument* SolrEngine::CreateDocument(const char* id, DocumentOpType type, bool) {
  if (!IsInitialized()) return nullptr;
  if (type == DOC_BY_ID && (id == nullptr || *id == '\0')) return nullptr;
  if (type != DOC_BY_ID && type != DOC_BY_QUERY) return nullptr;
  std::unique_ptr<SolrXmlDocument> doc = NewDocument(type == DOC_BY_ID ? id : nullptr);
  doc->m_record.opType = type;
  if (type == DOC_BY_QUERY) doc->m_record.atomic = true;
  I2::Solr::Service& service = I2::Solr::CurrentService();
  if (!service.AcceptDocument(m_target, doc->m_record)) {
    Recycle(std::move(doc));
    return nullptr;
  }
  // Only the one open document is written in the body: a second one sends
  // the first back to a buffer of its own.
  SpillOpenDocument();
  if (m_made.empty() && WrittenInBody(*doc, service)) StartInBody(*doc);
  m_made.push_back(std::move(doc));
  return m_made.back().get();
}

void SolrEngine::StartBody() {
  if (!m_body.empty()) return;
  // A batch is about as big as the last: its room is taken at once rather
  // than doubled up to, copying the body each time, when the memory kept
  // between batches was given back.
  const size_t expected = std::min(m_lastBodyBytes + m_lastBodyBytes / 8, m_maxPendingBytes);
  if (m_body.capacity() < expected) m_body.reserve(expected);
  m_body.assign(kBatchOpen);
}

void SolrEngine::StartInBody(SolrXmlDocument& doc) {
  // Its fields go to the body, so a buffer of its own kept from an earlier
  // use (an update by query) would sit idle while it is taken and in
  // flight; carried on from use to use, such buffers would end up in every
  // document of a long run.
  std::string().swap(doc.m_record.fieldsXml);
  StartBody();
  doc.m_inBody = true;
  doc.m_begin = m_body.size();
  I2::Solr::RenderDocumentStart(doc.m_record.id, m_body);
  doc.m_fieldsBegin = m_body.size();
}

void SolrEngine::SpillOpenDocument() {
  if (m_made.size() != 1 || !m_made.front()->m_inBody) return;
  SolrXmlDocument& doc = *m_made.front();
  doc.m_record.fieldsXml.assign(m_body, doc.m_fieldsBegin, std::string::npos);
  m_body.resize(doc.m_begin);
  doc.m_inBody = false;
}

void SolrEngine::FinishInBody(SolrXmlDocument& doc) {
  if (doc.m_inBody) {
    I2::Solr::RenderDocumentEnd(doc.m_record, doc.m_begin, doc.m_fieldsBegin, m_body);
  } else {
    StartBody();
    doc.m_inBody = true;
    doc.m_begin = m_body.size();
    I2::Solr::RenderDocument(doc.m_record, doc.m_record.id, m_body);
    doc.m_fieldsBegin = doc.m_begin;
  }
  doc.m_end = m_body.size();
}

size_t SolrEngine::Footprint(const SolrXmlDocument& document) {
  const DocumentRecord& record = document.m_record;
  const size_t updatesHeld = record.updateAt.capacity() > DocumentRecord::kUpdatesInPlace
                                ? record.updateAt.capacity() * sizeof(size_t)
                                : 0;  // within sizeof(document)
  return sizeof(document) + record.id.capacity() + record.query.capacity() +
         record.route.capacity() + record.fieldsXml.capacity() + updatesHeld;
}

std::unique_ptr<SolrXmlDocument> SolrEngine::NewDocument(const char* id) {
  if (m_spare.empty()) return std::make_unique<SolrXmlDocument>(this, id, false);
  std::unique_ptr<SolrXmlDocument> doc = std::move(m_spare.back());
  m_spare.pop_back();
  m_spareBytes -= Footprint(*doc);
  doc->Reuse(id);
  return doc;
}

void SolrEngine::Recycle(std::unique_ptr<SolrXmlDocument> document) {
  const size_t bytes = Footprint(*document);
  if (m_spareBytes + bytes > kKeptMemoryBytes) return;
  m_spareBytes += bytes;
  m_spare.push_back(std::move(document));
}

bool SolrEngine::WrittenInBody(const SolrXmlDocument& doc, I2::Solr::Service& service) {
  return doc.m_record.opType == DOC_BY_ID && !doc.m_recordFields && service.TakesRenderedBatches();
}

bool SolrEngine::SubmitDocument(KwDocumentInterface* document, bool flush, bool) {
  bool full = false;
  if (document != nullptr) {
    auto it = FindMade(document);
    if (it == m_made.end()) return false;  // not ours, or taken already
    I2::Solr::Service& service = I2::Solr::CurrentService();
    if (!service.TakeDocument(m_target, (*it)->m_record)) return false;
    SolrXmlDocument& taken = **it;
    size_t bytes;
    const bool inBody = WrittenInBody(taken, service);
    if (inBody) {
      FinishInBody(taken);  // rendered once, where the wire takes it from
      bytes = taken.m_end - taken.m_begin;
    } else {
      bytes = I2::Solr::ApproximateRenderedSize(taken.m_record);
    }
    full = AddToBatch(bytes);
    m_taken.push_back(std::move(*it));
    m_made.erase(it);
    if (inBody && !full && m_lastBodyBytes == 0) SizeFirstBody();
    AdvanceInFlight();
  }
  if (flush) return Flush().ok();
  if (!full) return document != nullptr;
  // A full batch goes in flight when it can go as it was written.
  if (IsInitialized() && I2::Solr::CurrentService().TakesRenderedBatches()) return SendInFlight();
  return SendAll();
}

bool SolrEngine::AddToBatch(size_t bytes) {
  if (m_taken.empty()) {
    m_maxPendingDocs = ReadBound(kMaxPendingDocsKey, 1000, 1, 100000);
    m_maxPendingBytes = ReadBound(kMaxPendingBytesKey, 4 << 20, 64 << 10, 1 << 30);
  }
  m_takenBytes += bytes;
  return m_taken.size() + 1 >= m_maxPendingDocs || m_takenBytes >= m_maxPendingBytes;
}

void SolrEngine::SizeFirstBody() {
  // No batch before it tells its size, and each log's application object
  // has a client of its own: grown by doubling from empty, the body of
  // every log's first batch would be copied over and over. Running short
  // of room, it takes what the documents taken so far foretell for the
  // whole batch instead, with a margin the narrower the more documents
  // tell (twice what one foretells, an eighth more than what eight do),
  // and never less than doubling would take. Pages never written cost no
  // memory.
  const size_t documents = m_taken.size();
  const size_t average = m_takenBytes / documents;
  if (m_body.capacity() - m_body.size() >= 2 * average) return;
  const size_t left = m_maxPendingDocs > documents ? m_maxPendingDocs - documents : 0;
  const size_t foretold = average * (left + 1);
  const size_t room =
      std::min(foretold + foretold / documents, m_maxPendingBytes - m_takenBytes + 2 * average);
  m_body.reserve(std::max(m_body.size() + room, 2 * m_body.capacity()));
}

SolrEngine::MadeList::iterator SolrEngine::FindMade(const KwDocumentInterface* document) {
  // Documents are mostly filled and submitted one at a time: the last made
  // is the one asked for.
  if (!m_made.empty() && m_made.back().get() == document) return m_made.end() - 1;
  return std::find_if(m_made.begin(), m_made.end(),
                      [&](const std::unique_ptr<SolrXmlDocument>& d) { return d.get() == document; });
}

bool SolrEngine::ReleaseDocument(KwDocumentInterface* document) {
  auto it = FindMade(document);
  if (it == m_made.end()) return false;
  if ((*it)->m_inBody) m_body.resize((*it)->m_begin);  // the body's tail
  Recycle(std::move(*it));
  m_made.erase(it);
  return true;
}

SolrEngine::FlushAnswer SolrEngine::Flush() {
  FlushAnswer answer;
  answer.sent = SendAll();
  answer.refused = std::exchange(m_refused, Refusals());
  return answer;
}

bool SolrEngine::SendAll() {
  CollectInFlight();
  const bool inFlightOk = TakeInFlightFailure();
  m_takenBytes = 0;
  if (m_taken.empty()) return inFlightOk;
  // A document still being written does not belong to this batch.
  SpillOpenDocument();
  std::vector<I2::Solr::RefusedDocument> refused;
  const size_t bodyBytes = m_body.size();
  const bool ok = IsInitialized() && SendTaken(refused);
  KeepRefused(std::move(refused), m_target);
  if (!ok) LogFailedBatch(m_taken.size(), m_target);
  m_lastBodyBytes = std::max(m_lastBodyBytes - m_lastBodyBytes / 4, bodyBytes);
  AfterBatch(m_taken, m_body);
  return ok && inFlightOk;
}

bool SolrEngine::SendInFlight() {
  m_takenBytes = 0;
  SpillOpenDocument();
  // One batch on its way at a time, in order: the one before is answered
  // first, and this one goes out straight after, from this thread.
  CollectInFlight();
  m_lastBodyBytes = std::max(m_lastBodyBytes - m_lastBodyBytes / 4, m_body.size());
  m_inFlightTarget = m_target;
  m_inFlightDocs = m_taken.size();
  m_inFlight = I2::Solr::CurrentService().StartUpdateRendered(m_target, m_body, RenderTaken());
  m_advancedAt = 0;
  AfterBatch(m_taken, m_body);
  m_body.swap(m_spareBody);
  return TakeInFlightFailure();
}

void SolrEngine::AdvanceInFlight() {
  // Now and then, not per document: a large batch's body goes out while
  // the next is written, and the transport's calls stay rare.
  constexpr size_t kAdvanceBytes = 64 << 10;
  if (m_inFlight == nullptr || m_body.size() < m_advancedAt + kAdvanceBytes) return;
  m_advancedAt = m_body.size();
  m_inFlight->Advance();
}

void SolrEngine::CollectInFlight() {
  if (m_inFlight == nullptr) return;
  std::vector<I2::Solr::RefusedDocument> refused;
  std::string body;
  const bool ok = m_inFlight->Finish(refused, body);
  m_inFlight.reset();
  KeepRefused(std::move(refused), m_inFlightTarget);
  if (!ok) {
    LogFailedBatch(m_inFlightDocs, m_inFlightTarget);
    m_inFlightFailed = true;
  }
  // The next body takes the memory of the last one sent.
  body.clear();
  if (body.capacity() <= kKeptMemoryBytes && m_spareBody.capacity() < body.capacity()) {
    m_spareBody.swap(body);
  }
}

bool SolrEngine::TakeInFlightFailure() {
  const bool failed = m_inFlightFailed;
  m_inFlightFailed = false;
  return !failed;
}

void SolrEngine::AfterBatch(std::vector<std::unique_ptr<SolrXmlDocument>>& documents,
                            std::string& body) {
  body.clear();
  if (body.capacity() > kKeptMemoryBytes) std::string().swap(body);
  for (auto& doc : documents) Recycle(std::move(doc));
  documents.clear();
}

void SolrEngine::LogFailedBatch(size_t documents, const I2::Solr::Target& target) const {
  I2::Utils::DbgLogger log;
  EV_LOG(log, -1, "Failed to send [%zu] documents to [%s]", documents,
         I2::Http::LoggedUrl(target.Url()).c_str());
}

std::vector<I2::Solr::RenderedDocument> SolrEngine::RenderTaken() {
  std::vector<I2::Solr::RenderedDocument> docs;
  docs.reserve(m_taken.size());
  for (const auto& doc : m_taken) {
    // Documents made under a service that keeps their fields are
    // rendered now.
    if (doc->m_record.opType == DOC_BY_ID && !doc->m_inBody) FinishInBody(*doc);
    docs.push_back({&doc->m_record, doc->m_begin, doc->m_end});
  }
  return docs;
}

bool SolrEngine::SendTaken(std::vector<I2::Solr::RefusedDocument>& refused) {
  I2::Solr::Service& service = I2::Solr::CurrentService();
  if (service.TakesRenderedBatches()) {
    return service.UpdateRendered(m_target, m_body, RenderTaken(), refused);
  }
  std::vector<const DocumentRecord*> records;
  records.reserve(m_taken.size());
  for (const auto& doc : m_taken) {
    if (doc->m_inBody) {
      // Rendered for a service no longer in use: its fields are in the body.
      I2::Utils::DbgLogger log;
      EV_LOG(log, -1, "Documents rendered for another Solr service; the batch is not sent");
      return false;
    }
    records.push_back(&doc->m_record);
  }
  std::string buffer;
  buffer.swap(m_body);
  const bool ok = service.UpdateInBuffer(m_target, records, buffer, refused);
  buffer.swap(m_body);
  return ok;
}

void SolrEngine::KeepRefused(std::vector<I2::Solr::RefusedDocument> refused,
                             const I2::Solr::Target& target) {
  if (refused.empty()) return;
  I2::Utils::DbgLogger log;
  for (auto& document : refused) {
    EV_LOG(log, -1, "Solr at [%s] refused document [%s]: %s",
           I2::Http::LoggedUrl(target.Url()).c_str(), document.id.c_str(),
           I2::Utils::LoggedPeerText(document.reason).c_str());
    m_refused.Add(std::move(document));
  }
}

bool SolrEngine::CommitChunk(bool) {
  CollectInFlight();
  if (!IsInitialized()) return false;
  return I2::Solr::CurrentService().Commit(m_target);
}

bool SolrEngine::SendReqToSolr(const char* text, char** response, const char*) {
  if (response != nullptr) *response = nullptr;
  CollectInFlight();
  if (!IsInitialized() || text == nullptr) return false;
  std::string answer;
  const bool ok = I2::Solr::CurrentService().Post(m_target, text, answer);
  if (response != nullptr && !answer.empty()) *response = CopyOut(answer);
  return ok;
}
