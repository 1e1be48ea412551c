// Configuration objects of identities: a subclient found by its GUID, the
// application of a subclient, and the backup set, agent instance, client
// machine and deployment it belongs to. Their answers come from the
// identity table (ConfigObjectTable) that the host program or a test
// fills; every query is counted.
//
//   Subclient sc(guid);
//   if (sc.lookup(nullptr) == 0) { sc.getSubclientId(id, nullptr); ... }
//   ApplicationId app(2, id);
//   KWClient* client = app.getClient(nullptr);   // owned by app; may be null
//   client->getClientId(clientId, nullptr);
//   BackupSet* set = app.getBackupSet(nullptr);  // owned by app; may be null
// The context pointers are options of the calling convention, always null.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace I2 {
namespace Utils {
struct SubclientIdentity;
}  // namespace Utils
}  // namespace I2

class KWClient {
 public:
  explicit KWClient(uint64_t subclientId) : m_subclientId(subclientId) {}
  virtual ~KWClient() = default;
  // The client's numeric id: 0 and the id, or a failure code.
  virtual int getClientId(uint64_t& clientId, void* context) const;
  // The client's GUID; empty when the configuration records none.
  std::string getGUIDStr(void* context) const;

 private:
  uint64_t m_subclientId;
};

class BackupSet {
 public:
  BackupSet(uint64_t id, const std::string& guid, int32_t useSharedCollection)
      : m_id(id), m_guid(guid), m_useSharedCollection(useSharedCollection) {}
  virtual ~BackupSet() = default;

  uint64_t getBackupSetId(void*) const { return m_id; }
  // Empty when the configuration records no GUID.
  std::string getGUIDStr(void*) const { return m_guid; }
  // Non-zero when data copies of the backup set go to the collection the
  // case manager shares.
  int32_t getUseSharedCollectionForCaseManager(void*) const { return m_useSharedCollection; }

 private:
  uint64_t m_id;
  std::string m_guid;
  int32_t m_useSharedCollection;
};

// A backup set of the Exchange mailbox agent.
class ExchangeMonosweepBackupSet : public BackupSet {
 public:
  ExchangeMonosweepBackupSet(uint64_t id, const std::string& guid, int32_t useSharedCollection,
                             int32_t backupsetType)
      : BackupSet(id, guid, useSharedCollection), m_backupsetType(backupsetType) {}

  // 0 and the kind of mailbox the backup set protects (1 user, 2 journal,
  // 3 Troveway); a failure code, type unchanged, when the configuration
  // records none.
  int getBackupsetType(int32_t& type, void* context) const;

 private:
  int32_t m_backupsetType;
};

// The agent instance of an application.
class Instance {
 public:
  Instance(uint64_t id, const std::string& guid) : m_id(id), m_guid(guid) {}
  uint64_t getInstanceId(void*) const { return m_id; }
  std::string getGUIDStr(void*) const { return m_guid; }

 private:
  uint64_t m_id;
  std::string m_guid;
};

// The deployment an application's client belongs to.
class Plexa {
 public:
  explicit Plexa(uint64_t number) : m_number(number) {}
  // 0 and the deployment number.
  int getPlexaNumber(uint64_t& number, void*) const {
    number = m_number;
    return 0;
  }

 private:
  uint64_t m_number;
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
  // The objects of the application, owned by this object; null when the
  // application has none (or is not a subclient's, kind 2). The backup set
  // is an ExchangeMonosweepBackupSet when the configuration records an
  // Exchange backup-set type for it.
  KWClient* getClient(void* context);
  BackupSet* getBackupSet(void* context);
  ::Instance* getInstance(void* context);
  Plexa* getPlexa(void* context);
  // The application type; 0 when unknown.
  uint64_t getAppType(void* context);

 private:
  // The identity of the application's subclient, counting the query.
  bool Find(const char* query, I2::Utils::SubclientIdentity& identity);

  int m_kind;
  uint64_t m_subclientId;
  std::unique_ptr<KWClient> m_client;
  std::unique_ptr<BackupSet> m_backupSet;
  std::unique_ptr<::Instance> m_instance;
  std::unique_ptr<Plexa> m_plexa;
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
  std::string clientGuid;
  uint64_t backupSetId = 0;
  std::string backupSetGuid;   // empty: the subclient has no backup set
  int32_t exchangeBackupSetType = 0;  // 0: none recorded (not an Exchange backup set)
  int32_t useSharedCollection = 0;
  uint64_t instanceId = 0;
  std::string instanceGuid;
  uint64_t appType = 0;
  uint64_t plexaNumber = 0;
};

class ConfigObjectTable {
 public:
  static ConfigObjectTable& Instance();

  void AddSubclient(const std::string& guid, const SubclientIdentity& identity);
  // Lookups of GUIDs not in the table answer this code (default 1).
  void SetMissingResult(int code);
  void Reset();

  // Counts per query: "lookup", "getSubclientId", "getClient",
  // "getClientId", "getBackupSet", "getBackupsetType", "getInstance",
  // "getAppType", "getPlexa"; and of all queries together.
  unsigned QueryCount(const std::string& query) const;
  unsigned TotalQueryCount() const;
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
