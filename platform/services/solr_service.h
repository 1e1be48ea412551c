// The seam of the Solr client: what a SolrEngine asks of the Solr server.
//
// SolrEngine keeps the documents and the URL state; each exchange with the
// server goes to the service in use: the HTTP service (solr_http_service.h)
// by default, or a service a test or the host installs with
// ScopedService (RecordingService in recording_solr_service.h records and
// scripts in process).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/seam.h"
#include "platform/services/solr_document.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Solr {

// Where a request goes: the server's base URL and the handler path (URL
// extension) in force.
struct Target {
  std::string baseUrl;    // e.g. "http://host:8983", no trailing slash
  std::string extension;  // e.g. "solr/usermbx3/update"; may be empty
  int retries = 0;        // extra attempts after an exchange with no answer
  bool cloud = false;
  // baseUrl, "/", extension (or baseUrl alone without an extension).
  std::string Url() const;
};

// A document of a rendered batch: its record, and for a by-id document
// where its XML is in the batch's body.
struct RenderedDocument {
  const DocumentRecord* record;
  size_t begin;
  size_t end;
};

// A rendered batch on its way to the server, its answer not yet taken.
class PendingUpdate {
 public:
  // An update never finished is finished here and its answer dropped.
  virtual ~PendingUpdate() = default;
  // Moves the sending on as far as it goes without waiting.
  virtual void Advance() {}
  // Waits for the answer: UpdateRendered's result, with the refused
  // documents appended to `refused`. `body` receives the memory of the
  // batch's body (of no meaning). Called once.
  virtual bool Finish(std::vector<RefusedDocument>& refused, std::string& body) = 0;
};

// An update carried out when it started: its answer is kept.
class FinishedUpdate : public PendingUpdate {
 public:
  FinishedUpdate(bool ok, std::vector<RefusedDocument> refused, std::string body)
      : m_ok(ok), m_refused(std::move(refused)), m_body(std::move(body)) {}
  bool Finish(std::vector<RefusedDocument>& refused, std::string& body) override {
    for (auto& document : m_refused) refused.push_back(std::move(document));
    body.swap(m_body);
    return m_ok;
  }

 private:
  bool m_ok;
  std::vector<RefusedDocument> m_refused;
  std::string m_body;
};

class Service {
 public:
  virtual ~Service() = default;
  // Asked before a document is made; false refuses it.
  virtual bool AcceptDocument(const Target&, const DocumentRecord&) { return true; }
  // Whether documents made under this service keep each field write in
  // DocumentRecord::fields and ask AcceptField about it. The wire path
  // says no: its documents keep only the XML of their fields.
  virtual bool RecordsFields() const { return false; }
  // Asked before a field write is kept, when RecordsFields; false refuses
  // the write.
  virtual bool AcceptField(const DocumentRecord&, const Field&) { return true; }
  // Asked when the engine takes a document for a later flush.
  virtual bool TakeDocument(const Target&, const DocumentRecord&) { return true; }
  // Sends the documents taken since the last flush, in order.
  virtual bool Update(const Target& target, const std::vector<const DocumentRecord*>& docs) = 0;
  // The same, given the memory to build requests in: the caller keeps
  // `buffer` from flush to flush, so a batch's request does not take its
  // memory anew each time. What the buffer holds before and after is of no
  // meaning. The documents the server refused one by one, while it took
  // the others, are appended to `refused`; they do not fail the update.
  virtual bool UpdateInBuffer(const Target& target, const std::vector<const DocumentRecord*>& docs,
                              std::string& /*buffer*/,
                              std::vector<RefusedDocument>& /*refused*/) {
    return Update(target, docs);
  }
  // Whether the service sends batches rendered as the wire carries them
  // (UpdateRendered): the engine then writes each document's fields once,
  // straight into the batch's body.
  virtual bool TakesRenderedBatches() const { return false; }
  // Sends a rendered batch: `body` starts with "<add>" and holds the XML of
  // the by-id documents, each entry's piece of it (the body may be used up
  // and is of no meaning afterwards); an entry made by query is sent from
  // its record. Refused documents as for UpdateInBuffer.
  virtual bool UpdateRendered(const Target& /*target*/, std::string& /*body*/,
                              const std::vector<RenderedDocument>& /*docs*/,
                              std::vector<RefusedDocument>& /*refused*/) {
    return false;
  }
  // Sends a rendered batch as UpdateRendered does, and returns before its
  // answer comes where the service can; the caller's thread does the
  // sending, in this call and in the pending update's, except for a large
  // body's rest, which the transport may push on a thread of its own
  // (HttpTransport::Start). The documents of
  // `docs` and the body may go once this returns. By default the batch is
  // sent at once with UpdateRendered.
  virtual std::unique_ptr<PendingUpdate> StartUpdateRendered(
      const Target& target, std::string& body, const std::vector<RenderedDocument>& docs) {
    std::vector<RefusedDocument> refused;
    const bool ok = UpdateRendered(target, body, docs, refused);
    return std::make_unique<FinishedUpdate>(ok, std::move(refused), std::move(body));
  }
  // A hard commit of the core or collection of the target.
  virtual bool Commit(const Target& target) = 0;
  // Posts a request text (XML) as it is; `answer` receives the answer's
  // body when one came.
  virtual bool Post(const Target& target, const std::string& text, std::string& answer) = 0;
};

Service& CurrentService();

class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace Solr
}  // namespace I2

#pragma GCC visibility pop
