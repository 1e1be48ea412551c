// Configuration objects of identities: a subclient found by its GUID, the
// application of a subclient and the client machine it runs on. Their
// answers come from the identity table (ConfigObjectTable) that the host
// program or a test fills; every query is counted.
//
//   Subclient sc(guid);
//   if (sc.lookup(nullptr) == 0) { sc.getSubclientId(id, nullptr); ... }
//   ApplicationId app(2, id);
//   KWClient* client = app.getClient(nullptr);   // owned by app; may be null
//   client->getClientId(clientId, nullptr);
// The context pointers are options of the calling convention, always null.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#pragma GCC visibility push(default)

class KWClient {
 public:
  explicit KWClient(uint64_t subclientId) : m_subclientId(subclientId) {}
  virtual ~KWClient() = default;
  // The client's numeric id: 0 and the id, or a failure code.
  virtual int getClientId(uint64_t& clientId, void* context) const;

 private:
  uint64_t m_subclientId;
};

class Subclient {
 public:
  explicit Subclient(const std::string& guid) : m_guid(guid) {}
  // 0 when the subclient exists; otherwise a failure code.
  int lookup(void* context);
  // 0 and the subclient id after a successful lookup; otherwise a failure
  // code and the id left as it was.
  int getSubclientId(uint64_t& subclientId, void* context) const;

 private:
  std::string m_guid;
  bool m_found = false;
};

class ApplicationId {
 public:
  ApplicationId(int kind, uint64_t subclientId) : m_kind(kind), m_subclientId(subclientId) {}
  // The client of the application, owned by this object; null when the
  // application has none.
  KWClient* getClient(void* context);

 private:
  int m_kind;
  uint64_t m_subclientId;
  std::unique_ptr<KWClient> m_client;
};

namespace I2 {
namespace Utils {

// What the configuration knows of one subclient.
struct SubclientIdentity {
  uint64_t subclientId = 0;
  uint64_t clientId = 0;       // 0: no client
  int lookupResult = 0;        // what Subclient::lookup answers
  int subclientIdResult = 0;   // what getSubclientId answers
  int clientIdResult = 0;      // what KWClient::getClientId answers
};

class ConfigObjectTable {
 public:
  static ConfigObjectTable& Instance();

  void AddSubclient(const std::string& guid, const SubclientIdentity& identity);
  // Lookups of GUIDs not in the table answer this code (default 1).
  void SetMissingResult(int code);
  void Reset();

  // Counts per query: "lookup", "getSubclientId", "getClient", "getClientId".
  unsigned QueryCount(const std::string& query) const;
  unsigned LookupCount(const std::string& guid) const;

  // For the configuration objects.
  bool Find(const std::string& guid, SubclientIdentity& out);
  bool FindBySubclientId(uint64_t subclientId, SubclientIdentity& out);
  int MissingResult();
  void Count(const std::string& query, const std::string& guid = std::string());

 private:
  ConfigObjectTable() = default;

  mutable std::mutex m_mutex;
  std::map<std::string, SubclientIdentity> m_byGuid;
  std::map<std::string, unsigned> m_counts;
  std::map<std::string, unsigned> m_lookups;
  int m_missingResult = 1;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
