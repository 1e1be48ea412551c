// A directory for tests and the host: answers lookups from records kept in
// memory, counts initialisations and lookups, and fails initialisations on
// request. While it exists it answers every CKWGuidLookups of the process.
// The host installs one for a whole run, whose items each look up their
// recipients, so only the newest initialisations and lookup keys are kept
// (RecentRecords): a run of any length holds about as much as a short one.
//
//   I2::Directory::RecordingDirectory directory;
//   directory.AddRecord("a@x.com", 8, "a@x.com", "{GUID-A}");
//   directory.FailInitialize(FXERR(1001, "down"));
//   ... code under test ...
//   directory.LookupKeys();
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/services/kw_guid_lookups.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Directory {

class RecordingDirectory : public Service {
 public:
  RecordingDirectory();
  ~RecordingDirectory() override;

  // Adds a record of type `type` to the object found under `key` (records
  // of one type keep the order they were added in).
  void AddRecord(const std::string& key, int type, const std::string& value,
                 const std::string& guid);
  // The next initialisation answers `error` (queued, in order).
  void FailInitialize(const CUrError& error);
  // false: every lookup fails, whatever the directory holds.
  void SetAnswering(bool answering);

  // The newest initialisations, in order.
  std::vector<InitArgs> Initializations() const;
  // The key of each of the newest lookups, in order.
  std::vector<std::string> LookupKeys() const;

  CUrError Initialize(const InitArgs& args) override;
  bool Lookup(const std::string& key, bool isGUID,
              std::multimap<int, SGuidRecord>& records) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<std::pair<int, SGuidRecord>>> m_objects;
  std::deque<CUrError> m_initFailures;
  bool m_answering = true;
  RecentRecords<InitArgs> m_inits;
  RecentRecords<std::string> m_lookups;
  ScopedService m_installer;
};

}  // namespace Directory
}  // namespace I2

#pragma GCC visibility pop
