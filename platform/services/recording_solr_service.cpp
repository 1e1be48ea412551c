/*
 * Replaces a Solr server with an event log and scripted answers. Document, flush, commit and post
 * calls build an Event from the target and pass it to Record, which logs it and decides between
 * success and a scripted failure. AcceptField is the exception: it checks the refused names and
 * logs nothing. Events pile up until Clear, and the mutex is taken separately in each step, so
 * methods that call one another must not hold it.
 */
#include "platform/services/recording_solr_service.h"

#include <algorithm>

namespace I2 {
namespace Solr {

namespace {

RecordingService::Event MakeEvent(RecordingService::Kind kind, const Target& target) {
  RecordingService::Event event;
  event.kind = kind;
  event.url = target.Url();
  event.extension = target.extension;
  return event;
}

}  // namespace

// The default post answer is a Solr response with status 0, which Solr uses for success.
// m_installer comes last in the class, so the script and log exist before it does.
RecordingService::RecordingService()
    : m_postAnswer("<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>"),
      m_installer(*this) {}

RecordingService::~RecordingService() = default;

void RecordingService::FailNext(Kind kind, unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts add up per kind: FailNext(kFlush) and then FailNext(kFlush, 2) fail the next three
  // flushes, while commits still succeed.
  m_failures[kind] += times;
}

void RecordingService::RefuseField(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusedFields.push_back(name);
}

void RecordingService::RefuseDocument(const std::string& id, const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusedDocuments[id] = reason;
}

void RecordingService::SetPostAnswer(const std::string& answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_postAnswer = answer;
}

std::vector<RecordingService::Event> RecordingService::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::vector<RecordingService::Event> RecordingService::EventsOf(Kind kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Event> out;
  for (const Event& e : m_events) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

std::vector<DocumentRecord> RecordingService::FlushedDocuments() const {
  std::vector<DocumentRecord> out;
  // Built from flush events, which are logged even when the flush was scripted to fail, so
  // documents of failed batches are included, and a batch sent twice appears twice.
  for (const Event& e : EventsOf(kFlush)) out.insert(out.end(), e.docs.begin(), e.docs.end());
  return out;
}

size_t RecordingService::Count(Kind kind) const { return EventsOf(kind).size(); }

void RecordingService::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Drops the log, pending failures and refusals, but keeps the text given to SetPostAnswer.
  m_events.clear();
  m_failures.clear();
  m_refusedFields.clear();
  m_refusedDocuments.clear();
}

// Records the event; false when a failure was scripted for its kind.
bool RecordingService::Record(Event event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Read first, because the event is moved into the log on the next line.
  const Kind kind = event.kind;
  m_events.push_back(std::move(event));
  auto it = m_failures.find(kind);
  // The event is in the log by now, so Events() shows failed calls too. A count that has run down
  // to 0 stays in the map and means success.
  if (it == m_failures.end() || it->second == 0) return true;
  --it->second;
  return false;
}

bool RecordingService::AcceptDocument(const Target& target, const DocumentRecord& doc) {
  Event event = MakeEvent(kCreate, target);
  event.docs.push_back(doc);
  return Record(std::move(event));
}

bool RecordingService::AcceptField(const DocumentRecord&, const Field& field) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::find(m_refusedFields.begin(), m_refusedFields.end(), field.name) ==
         m_refusedFields.end();
}

bool RecordingService::TakeDocument(const Target& target, const DocumentRecord& doc) {
  Event event = MakeEvent(kTake, target);
  event.docs.push_back(doc);
  return Record(std::move(event));
}

bool RecordingService::Update(const Target& target, const std::vector<const DocumentRecord*>& docs) {
  Event event = MakeEvent(kFlush, target);
  // The batch arrives as pointers; the event stores copies, so the log stays valid after the
  // caller frees its documents.
  for (const DocumentRecord* doc : docs) event.docs.push_back(*doc);
  return Record(std::move(event));
}

bool RecordingService::UpdateInBuffer(const Target& target,
                                      const std::vector<const DocumentRecord*>& docs,
                                      std::string&, std::vector<RefusedDocument>& refused) {
  // Update logs the flush and takes the lock itself, so it must finish before the lock below. If
  // it fails, the whole batch fails and no single refusals are reported.
  if (!Update(target, docs)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const DocumentRecord* doc : docs) {
    const auto found = m_refusedDocuments.find(doc->id);
    // Refusals are added to the caller's list while the call still succeeds. With
    // RefuseDocument("B", "bad"), a batch of A and B returns true and adds B with reason "bad".
    if (found != m_refusedDocuments.end()) refused.push_back({found->first, found->second});
  }
  return true;
}

bool RecordingService::Commit(const Target& target) { return Record(MakeEvent(kCommit, target)); }

bool RecordingService::Post(const Target& target, const std::string& text, std::string& answer) {
  Event event = MakeEvent(kPost, target);
  event.text = text;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The answer is filled in before the outcome is known, so a post scripted to fail returns
    // false and still hands back the text. The inner block releases the lock that Record needs.
    answer = m_postAnswer;
  }
  return Record(std::move(event));
}

}  // namespace Solr
}  // namespace I2
