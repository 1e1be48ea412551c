// The directory client: resolves a mail address, legacy DN, display name or
// object GUID into the records the directory keeps for that object.
//
//   CKWGuidLookups lookups;
//   CUrError err = lookups.Initialize(0, 1, true, true, &event);
//   std::multimap<int, SGuidRecord> records;
//   if (!err.IsError() && lookups.Lookup(key, records, false)) ...
//
// Record types: 1 display name, 2 proxy SMTP address, 4 domain alias,
// 8 primary SMTP address, 16 legacy DN. Records of one type keep the order
// the directory gives them.
//
// Every exchange goes to the directory service in use. This platform has no
// transport to a directory of its own, so by default none is reachable and
// Initialize fails; the host or a test installs a service with
// I2::Directory::ScopedService (RecordingDirectory in recording_directory.h
// answers from an in-memory directory and counts).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/base/seam.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class EvEvent;

// One record of a directory object: its value and the object's GUID.
class SGuidRecord {
 public:
  SGuidRecord() = default;
  SGuidRecord(std::string value, std::string guid)
      : m_value(std::move(value)), m_guid(std::move(guid)) {}

  const std::string& getValue() const { return m_value; }
  const std::string& getGuid() const { return m_guid; }

 private:
  std::string m_value;
  std::string m_guid;
};

class CKWGuidLookups {
 public:
  CKWGuidLookups() = default;
  CKWGuidLookups(const CKWGuidLookups&) = delete;
  CKWGuidLookups& operator=(const CKWGuidLookups&) = delete;

  // Connects to the directory. `event` (not owned, may be null) receives
  // the client's own event reports and must outlive the client. The other
  // arguments select the directory's scope and are handed on as given.
  CUrError Initialize(int scope, int source, bool global, bool cached, EvEvent* event);
  // Adds the records of the object `key` names; false when the client is
  // not initialised or the directory cannot answer. `isGUID`: the key is
  // an object GUID.
  bool Lookup(const std::string& key, std::multimap<int, SGuidRecord>& records, bool isGUID);

 private:
  bool m_initialized = false;
};

namespace I2 {
namespace Directory {

// The arguments of one initialisation.
struct InitArgs {
  int scope = 0;
  int source = 0;
  bool global = false;
  bool cached = false;
  EvEvent* event = nullptr;
};

// The seam behind CKWGuidLookups.
class Service {
 public:
  virtual ~Service() = default;
  virtual CUrError Initialize(const InitArgs& args) = 0;
  virtual bool Lookup(const std::string& key, bool isGUID,
                      std::multimap<int, SGuidRecord>& records) = 0;
};

Service& CurrentService();

// While it exists, `service` answers every CKWGuidLookups of the process.
class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace Directory
}  // namespace I2

#pragma GCC visibility pop
