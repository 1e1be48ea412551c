/*
 * Plays a directory from an in-memory map of keys to typed records. Initialize and Lookup first
 * note the call, then answer from what the setters scripted, all under one mutex. Queued failures
 * affect initialisations, while the answering flag affects lookups; neither touches the other.
 */
#include "platform/services/recording_directory.h"

namespace I2 {
namespace Directory {

// m_installer is declared last, so the records and mutex are ready before it is built and outlive
// it on destruction.
RecordingDirectory::RecordingDirectory() : m_installer(*this) {}

RecordingDirectory::~RecordingDirectory() = default;

void RecordingDirectory::AddRecord(const std::string& key, int type, const std::string& value,
                                   const std::string& guid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_objects[key].emplace_back(type, SGuidRecord(value, guid));
}

void RecordingDirectory::FailInitialize(const CUrError& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_initFailures.push_back(error);
}

void RecordingDirectory::SetAnswering(bool answering) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answering = answering;
}

std::vector<InitArgs> RecordingDirectory::Initializations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inits.Snapshot();
}

std::vector<std::string> RecordingDirectory::LookupKeys() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lookups.Snapshot();
}

CUrError RecordingDirectory::Initialize(const InitArgs& args) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_inits.Add(args);
  // With nothing queued, initialisation succeeds. Otherwise each call removes one error, oldest
  // first.
  if (m_initFailures.empty()) return CUrError::Success();
  CUrError failure = m_initFailures.front();
  m_initFailures.pop_front();
  return failure;
}

bool RecordingDirectory::Lookup(const std::string& key, bool,
                                std::multimap<int, SGuidRecord>& records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Noted before the answering check, so LookupKeys() also shows lookups that failed.
  m_lookups.Add(key);
  if (!m_answering) return false;
  const auto found = m_objects.find(key);
  if (found == m_objects.end()) return true;  // the directory answers: no records
  // Records are added to what the caller's map already holds. A multimap inserts equal keys after
  // existing ones, which keeps the order of AddRecord within a type.
  for (const auto& record : found->second) records.insert(record);
  return true;
}

}  // namespace Directory
}  // namespace I2
