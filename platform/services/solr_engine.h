// The Solr client.
//
//   SolrEngine engine(1);
//   engine.Init(host, port, 50, false, nullptr, retries, cloud);   // or InitForUrl
//   engine.SetUrlExtension("solr/usermbx3/update");
//   SolrXmlDocument* doc = engine.CreateDocument(id, SolrEngine::DOC_BY_ID, false);
//   doc->AddTextField("subject", text);
//   engine.SubmitDocument(doc, false, true);       // taken
//   engine.SubmitDocument(nullptr, true, true);    // flush to the extension
//   engine.CommitChunk(false);
//
// Documents belong to the engine. A flush sends every document taken since
// the last flush, to the extension in force at the flush, and then lets go
// of them whether the flush succeeded or not (a batch is sent once; a
// failure is reported to the caller, which decides about the job). A
// document made but never submitted lives until it is released
// (ReleaseDocument) or the engine goes; it is never sent. A document sent
// or released may be handed out again by a later CreateDocument: a caller
// must not use a document after submitting or releasing it.
//
// Taken documents are held only up to a bound: when the documents taken
// since the last flush reach the count of INDEXSERVER_SOLR_MAX_PENDING_DOCS
// (default 1000, 1..100000) or the size of
// INDEXSERVER_SOLR_MAX_PENDING_BYTES (default 4 MiB, 64 KiB..1 GiB; field
// names and values counted), the submit that took the last one sends them
// to the extension in force (in flight, see below). The bounds are read
// when a batch starts, so a change applies to the next one.
//
// Success on the wire is a 2xx answer whose Solr status is 0; anything else
// (no answer, another HTTP status, a Solr error, an unreadable answer) is a
// failure. A server whose update chain is tolerant refuses a document it
// cannot index alone and indexes the rest of its batch, with success. The
// engine logs each refused document and keeps it, with Solr's reason, for
// the next explicit flush, which answers for it: `Flush` names the refused
// documents beside whether every batch was sent, and a flush through
// SubmitDocument answers false when any document was refused. A refusal
// belongs to the answer it is in and to no later one, so a caller that
// goes on after refusals (one refused item is not its batch's failure)
// asks `Flush`, and every other caller sees them as a failure.
//
// A batch sent because it reached its bound is started, from the caller's
// thread, and left on the wire while the caller takes the next documents:
// one batch is in flight at most. No hand-over to another thread stands
// between one batch and the next, so a busy machine costs them no wake-up
// of their own; the caller's thread moves the body on now and then while
// it writes the next, and only a large body is pushed on by a thread of
// the transport's (see curl_transport.h). Nothing
// else goes to the server from this engine before the batch is answered,
// so the order of the requests is the order of the calls. Its answer is
// taken by the submit that sends the next batch (before that one starts),
// at an explicit flush (which waits for the batch it sends, too),
// CommitChunk, SendReqToSolr and the engine's destruction. A batch in
// flight that failed is logged when its answer is taken, and the next
// submit that sends a batch, or the next flush, answers false for it; its
// refused documents are kept like any others. So a caller that flushes at
// the end of its work learns of every failure before it reports success,
// and a request another client makes about the documents sent must follow
// an explicit flush (or a commit) to find them there. Only batches rendered
// for the wire (the HTTP service) go in flight, and only one that is one
// request leaves before its answer; a service that records in process is
// called on the caller's thread, as every flush is.
//
// One engine is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/solr_document.h"
#include "platform/services/solr_service.h"

#pragma GCC visibility push(default)

class SolrEngine {
 public:
  enum DocumentOpType { DOC_BY_ID = 0, DOC_BY_QUERY = 1 };

  // The unique key field of the indexes this client writes.
  static const char kKeyField[];
  // The settings that bound a batch (see above).
  static const char kMaxPendingDocsKey[];
  static const char kMaxPendingBytesKey[];

  // The kind is a tuning choice of the calling convention (always 1).
  explicit SolrEngine(unsigned int kind = 1);
  ~SolrEngine();
  SolrEngine(const SolrEngine&) = delete;
  SolrEngine& operator=(const SolrEngine&) = delete;

  // Server "http://host:port" ("https://" when the host text starts with
  // it). -1 when the host is empty or more than a host (a path, a query, a
  // user part), or the port is 0 or above 65535; 0 otherwise. The third, fourth and fifth values are
  // options of the calling convention with no effect; `retries` extra
  // attempts follow an exchange that got no answer (at most 10).
  int Init(const char* host, unsigned int port, int timeoutHint, bool flag, char* buffer,
           int retries, bool cloud);
  // Server given as a whole URL, used as it is; the extension, when one is
  // set later, is appended after a slash. -1 unless http:// or https://.
  int InitForUrl(const std::string& url, int timeoutHint, bool flag, char* buffer, int retries,
                 bool cloud);

  void SetUrlExtension(const char* extension);
  const char* GetUrlExt() const { return m_target.extension.c_str(); }
  // The server's base URL, without a trailing slash.
  std::string getSorServURl() const { return m_target.baseUrl; }
  bool IsInitialized() const { return !m_target.baseUrl.empty(); }

  // A new document, or null when not initialized, the id is missing for a
  // by-id document, or the service refused it.
  SolrXmlDocument* CreateDocument(const char* id, DocumentOpType type, bool reserved);

  // With a document: takes it (it must come from this engine and not be
  // taken yet); with `flush`, or when the batch reaches its bound, then
  // sends everything taken. With null and `flush`: sends everything taken;
  // true at once when nothing is and nothing failed or was refused since
  // the last flush. A flush answers false when a batch it answers for
  // failed or a document in it was refused.
  bool SubmitDocument(KwDocumentInterface* document, bool flush, bool reserved);
  // Destroys a document made by this engine and not taken; it is never
  // sent. False, and nothing changes, for a document taken already or not
  // made here.
  bool ReleaseDocument(KwDocumentInterface* document);
  // A hard commit to the extension in force.
  bool CommitChunk(bool reserved);
  // Posts `text` to the URL in force. `response`, when given, receives a
  // new copy of the answer's body (release with delete[]) or null when no
  // answer came. The last value is unused.
  bool SendReqToSolr(const char* text, char** response, const char* reserved);

  // Refused documents, oldest first: the first kKeptRefusals of them, and
  // how many there were in all.
  static constexpr size_t kKeptRefusals = 1000;
  struct Refusals {
    std::vector<I2::Solr::RefusedDocument> first;
    size_t count = 0;

    void Add(I2::Solr::RefusedDocument document) {
      ++count;
      if (first.size() < kKeptRefusals) first.push_back(std::move(document));
    }
    // The ids of the first `most` refused documents.
    std::vector<std::string> Ids(size_t most) const {
      std::vector<std::string> ids;
      for (size_t i = 0; i < first.size() && i < most; ++i) ids.push_back(first[i].id);
      return ids;
    }
    // Adds another's refusals after these.
    void Merge(Refusals other) {
      const size_t unnamed = other.count - other.first.size();
      for (auto& document : other.first) Add(std::move(document));
      count += unnamed;
    }
  };
  // What a flush answers for: every batch sent since the last flush, the
  // one in flight and the one the flush sends included.
  struct FlushAnswer {
    bool sent = true;  // each was sent and taken by the server
    Refusals refused;  // the documents the server refused in them
    bool ok() const { return sent && refused.count == 0; }
  };
  // Sends everything taken, waits for it and for the batch in flight, and
  // answers for them all.
  FlushAnswer Flush();

  size_t PendingCount() const { return m_taken.size(); }
  // Documents made and neither taken nor released.
  size_t UnsubmittedCount() const { return m_made.size(); }
  const I2::Solr::Target& GetTarget() const { return m_target; }

 private:
  typedef std::vector<std::unique_ptr<SolrXmlDocument>> MadeList;

  friend class SolrXmlDocument;

  // Sends the taken documents and waits for them (and for a batch in
  // flight); false when either failed. Refusals are kept for the flush.
  bool SendAll();
  // Starts sending the taken documents, once the batch in flight is
  // answered, and returns before their answer comes; false when the batch
  // that was in flight failed.
  bool SendInFlight();
  // Moves the batch in flight on, when the body grew enough since the last
  // time.
  void AdvanceInFlight();
  // Waits for the batch in flight, if any, keeps its result and lets go of
  // it.
  void CollectInFlight();
  // False once for each batch failed in flight since the last answer.
  bool TakeInFlightFailure();
  // Whether documents are written straight into the batch's body: by-id
  // ones, under a service that takes rendered batches and keeps no fields.
  static bool WrittenInBody(const SolrXmlDocument& doc, I2::Solr::Service& service);
  // The taken documents' rendered pieces; renders those not in the body.
  std::vector<I2::Solr::RenderedDocument> RenderTaken();
  // Sends the taken documents to the service in use.
  bool SendTaken(std::vector<I2::Solr::RefusedDocument>& refused);
  // Lets go of a sent batch's documents and body.
  void AfterBatch(std::vector<std::unique_ptr<SolrXmlDocument>>& documents, std::string& body);
  void LogFailedBatch(size_t documents, const I2::Solr::Target& target) const;
  // The batch body: "<add>" first, then the taken documents rendered as
  // the wire carries them, then the document being written, if any.
  static const char kBatchOpen[];
  void StartBody();
  // Makes `doc`, the one open document, write its fields at the body's end.
  void StartInBody(SolrXmlDocument& doc);
  // The one open document written in the body moves to a buffer of its own.
  void SpillOpenDocument();
  // Completes a taken document in the body (or renders it there).
  void FinishInBody(SolrXmlDocument& doc);
  // A fresh document of `id`, reusing a spare one when there is one.
  std::unique_ptr<SolrXmlDocument> NewDocument(const char* id);
  // Keeps a document that was sent or released for reuse, within a bound
  // of memory; beyond it the document goes.
  void Recycle(std::unique_ptr<SolrXmlDocument> document);
  // The memory a spare document holds.
  static size_t Footprint(const SolrXmlDocument& document);
  // The document among those made and not taken, or end.
  MadeList::iterator FindMade(const KwDocumentInterface* document);
  // Whether the batch has reached its bound, counting one more taken
  // document of `bytes`.
  bool AddToBatch(size_t bytes);
  // The client's first batch, a document just written in its body: when
  // the body runs short of room, takes room for the batch its documents
  // foretell.
  void SizeFirstBody();
  // Logs and keeps the documents a batch sent to `target` had refused.
  void KeepRefused(std::vector<I2::Solr::RefusedDocument> refused,
                   const I2::Solr::Target& target);

  I2::Solr::Target m_target;
  MadeList m_made;  // made, not taken
  std::vector<std::unique_ptr<SolrXmlDocument>> m_taken;
  std::vector<std::unique_ptr<SolrXmlDocument>> m_spare;  // for reuse
  size_t m_spareBytes = 0;  // their Footprint
  size_t m_takenBytes = 0;
  // The batch body (see StartBody); without a service that takes rendered
  // batches, the memory the service builds a batch's requests in.
  std::string m_body;
  size_t m_lastBodyBytes = 0;  // about the size of the last batches' bodies
  size_t m_maxPendingDocs = 0;   // bounds of the batch being taken
  size_t m_maxPendingBytes = 0;
  Refusals m_refused;             // since the last flush
  // The memory of the body last sent in flight, for the next body.
  std::string m_spareBody;
  // The batch sent and not yet answered, where it went and its size.
  std::unique_ptr<I2::Solr::PendingUpdate> m_inFlight;
  I2::Solr::Target m_inFlightTarget;
  size_t m_inFlightDocs = 0;
  size_t m_advancedAt = 0;        // the body's size when last moved on
  bool m_inFlightFailed = false;  // one failed and no answer said so yet
};

#pragma GCC visibility pop
