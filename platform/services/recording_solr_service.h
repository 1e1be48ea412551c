// A Solr service for tests and the host: records every exchange a
// SolrEngine makes, in order, and answers from a script instead of a
// server. While it exists it serves every SolrEngine of the process.
//
//   I2::Solr::RecordingService solr;
//   ... code under test ...
//   auto events = solr.Events();   // create, take, flush, commit, post
//   solr.FailNext(I2::Solr::RecordingService::kFlush);
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/solr_service.h"

namespace I2 {
namespace Solr {

class RecordingService : public Service {
 public:
  enum Kind { kCreate, kTake, kFlush, kCommit, kPost };

  struct Event {
    Kind kind;
    std::string url;        // base URL and extension in force
    std::string extension;  // the extension in force
    std::vector<DocumentRecord> docs;  // Create, Take: the document; Flush: the batch
    std::string text;       // Post: the text
  };

  RecordingService();
  ~RecordingService() override;

  // The next call of that kind answers false (queued per kind, in order).
  void FailNext(Kind kind, unsigned times = 1);
  // Every write of the named field is refused.
  void RefuseField(const std::string& name);
  // A flushed document of this id is refused alone, with the reason, as a
  // tolerant server refuses it; the rest of its batch is taken.
  void RefuseDocument(const std::string& id, const std::string& reason);
  // The answer text handed back by Post calls.
  void SetPostAnswer(const std::string& answer);

  std::vector<Event> Events() const;
  std::vector<Event> EventsOf(Kind kind) const;
  // Every document flushed so far, in order.
  std::vector<DocumentRecord> FlushedDocuments() const;
  size_t Count(Kind kind) const;
  void Clear();

  bool AcceptDocument(const Target& target, const DocumentRecord& doc) override;
  bool RecordsFields() const override { return true; }
  bool AcceptField(const DocumentRecord& doc, const Field& field) override;
  bool TakeDocument(const Target& target, const DocumentRecord& doc) override;
  bool Update(const Target& target, const std::vector<const DocumentRecord*>& docs) override;
  bool UpdateInBuffer(const Target& target, const std::vector<const DocumentRecord*>& docs,
                      std::string& buffer, std::vector<RefusedDocument>& refused) override;
  bool Commit(const Target& target) override;
  bool Post(const Target& target, const std::string& text, std::string& answer) override;

 private:
  bool Record(Event event);

  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
  std::map<Kind, unsigned> m_failures;
  std::vector<std::string> m_refusedFields;
  std::map<std::string, std::string> m_refusedDocuments;  // id, reason
  std::string m_postAnswer;
  ScopedService m_installer;
};

}  // namespace Solr
}  // namespace I2
