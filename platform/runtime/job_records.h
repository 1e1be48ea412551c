// Small records passed around with jobs and databases: the identity of a
// database, collection descriptions, archive-file records, the browse side's
// job and checkpoint records and the file-system retention rules.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/databrowse.h"

#pragma GCC visibility push(default)

namespace I2 {

// Identity of one index database.
struct db_params_t {
  db_params_t() = default;
  db_params_t(const std::string& group, const std::string& name) : dbGroup(group), dbName(name) {}
  ~db_params_t() = default;

  std::string dbGroup;
  std::string dbName;
};

// Description of a Solr collection, handed to the collection manager and the
// database manager. Fields the system does not set keep their defaults.
struct CollectionInfo {
  CollectionInfo() = default;
  ~CollectionInfo() = default;

  std::string dbGroup;
  std::string dbName;
  std::string collectionKey;  // the file-system family puts the database group here
  int64_t collectionVersion = 0;
  std::string configSetName;
  std::string routerName;
  int32_t indexServerClientId = 0;
  int32_t numShards = 0;
  std::string shardKey;
  int32_t replicationFactor = 0;
  bool isCloud = false;
  bool isNewCollection = false;
  bool isShared = false;
  int32_t appType = 0;
  int32_t clientId = 0;
  int32_t backupsetId = -1;
  int32_t subclientId = -1;
  int32_t instanceId = -1;
  int32_t recoveryPointId = 0;
  std::string collectionName;
  int32_t coreType = 0;
  std::string collectionUrl;
};

// The cloud collection the database manager keeps for a database.
class CloudCollectionInfo {
 public:
  CloudCollectionInfo() = default;
  CloudCollectionInfo(uint32_t backupsetId, const std::string& collectionName)
      : m_backupsetId(backupsetId), m_collectionName(collectionName) {}

  uint32_t GetBackupsetId() const { return m_backupsetId; }
  const std::string& GetCollectionName() const { return m_collectionName; }

 private:
  uint32_t m_backupsetId = 0;
  std::string m_collectionName;
};

// One archive file of a job, as the browse side lists them.
struct AfileInfo {
  AfileInfo() = default;
  AfileInfo(const AfileInfo&) = default;
  AfileInfo(AfileInfo&&) = default;
  AfileInfo& operator=(const AfileInfo&) = default;
  AfileInfo& operator=(AfileInfo&&) = default;
  ~AfileInfo() = default;

  static constexpr uint64_t kNoOffset = UINT64_MAX;

  uint32_t afileId = 0;      // "AchiveFileId"
  uint32_t commCellId = 0;
  uint32_t creationTime = 0; // "IdxArchiveFileCreationTime"
  uint64_t jobId = 0;        // "JobId"; job ids take 64 bits
  uint32_t copyId = 0;
  uint64_t offset = 0;       // "ArchiveFileOffset"; kNoOffset: no offset
  std::string appGuid;       // "ApplicationGUID"
};

// One job of the browse side's map from binary GUID to job.
struct JobInfo_t {
  ~JobInfo_t() = default;

  uint64_t jobId = 0;
  uint32_t startTime = 0;
  uint32_t endTime = 0;
  uint32_t backupType = 0;
  std::string jobGuid;
};

// One checkpoint of a consistency request.
struct checkPointDetails {
  ~checkPointDetails() = default;

  uint64_t checkPointTime = 0;
  uint64_t lastJobId = 0;
  databrowse::JobInfoList jobs;
};

// File-system retention rules, filled by the platform's retention utility.
struct FSRetentionRules {
  bool retainDeletedItems = false;
  bool retainVersions = false;
  bool applyToArchive = false;
  uint32_t retentionDays = 0;
  uint32_t deletedItemRetentionTime = 0;  // read by archive-file aging
  uint32_t versionRetentionDays = 0;
  uint32_t maxVersionsPerItem = 1;        // read by archive-file aging
  uint32_t minVersionsPerItem = 0;
  uint32_t retentionFlags = 0;
  uint32_t ruleType = 0;
  uint32_t cycles = 1;
  uint32_t copies = 1;
  uint32_t weeks = 6;
};

}  // namespace I2

#pragma GCC visibility pop
