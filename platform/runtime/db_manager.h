// The index server's database manager: the two thread pools, the
// consistency step, the job information of every running job, the database
// properties and what the server knows about each database (Solr server,
// collection, recovery point).
//
//   I2::IdxLuceneDbManager* db = I2::IdxLuceneDbManager::Instance();
//   db->GetDbPool()->doWork(serialId, &I2::IdxDbManager::CheckDbConsistencyAndHandle, item);
//
// Pools. The database pool runs playback, reconstruction, live-update and
// aging work; the browse pool runs browse requests; the download pool runs
// the export downloads that browse workers wait for, so a browse pool full
// of waiting workers can never hold up the downloads they wait on. The
// sizes of the first two come from LUCENEDBMANAGER_DBTHREADPOOL_SIZE
// (default 10) and LUCENEDBMANAGER_BROWSE_THREADPOOL_SIZE (default 5), read
// when the manager is made (values outside 1..256 take the default); the
// download pool has as many threads as the browse pool, one per worker
// that can wait. The manager is made with all the threads of its pools or
// not at all (Instance).
//
// Per-database facts (recovery point, name for job identifiers, Solr server,
// cloud flags, collection, backup-set id, index-server client id, entity
// list) are answered from a DbConfig: the one set for (group, name) with
// SetDbConfig, else the default DbConfig (SetDefaultDbConfig).
//
// Database properties are Indexing::DbProps messages kept as XML files:
//   <index dir>/<group>/<name>/dbprops.xml
// where <index dir> is IndexDirManager::GetIndexDir(index-server client
// name, engine type). Group and name must each be one plain path component
// (error 22 otherwise).
//
// Records for the host and tests: job-end reports, messages sent to the log
// manager, consistency steps run; of each only the newest are kept
// (RecentRecords, 1000 unless SetRecordLimit says otherwise). Failure injection: SetFailure(operation,
// errno[, times]) makes the named operation fail with that error number
// until cleared, or only its next `times` calls ("Create" then returns the
// number instead of 0); after
// CountCalls, CallCount tells how often each such operation (and
// getRecoveryPointId, getEntityList) was called. A job-end report hook
// stands for the job manager acting on a report the moment it takes it.
//
// Every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_registry.h"
#include "platform/runtime/job_records.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/messages/kw_entities.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class LxMessageBase;

namespace Indexing {
class DbProps;
class IdxLiveUpdateReq;
}  // namespace Indexing

namespace DM2ContentIndexing {
class CIServer;
}  // namespace DM2ContentIndexing

namespace I2 {

// What the manager answers about one database.
struct DbConfig {
  int32_t recoveryPointId = 0;       // non-zero: a recovery-point database
  uint64_t recoveryPointJobId = 0;
  std::string dbNameForJobIdentifier;  // empty: the database name itself
  std::string solrBaseUrl = "http://localhost:8983";  // the server, without "/solr"
  // Base URL of a collection by core type ("metainfo", "fsindex"); a core
  // type not listed gets <solrBaseUrl>/solr/<coreType>_<dbName>.
  std::map<std::string, std::string> collectionUrls;
  std::string solrHost = "localhost";
  uint32_t solrPort = 8983;
  uint32_t serverKind = 1;           // 4 and 5 are cloud kinds
  bool cloudMode = false;
  bool multiNode = false;
  std::string collectionName;        // empty: no collection yet
  // CreateCollection only requests the collection: it answers success but
  // the database keeps no collection name (a creation still pending).
  bool collectionCreationPending = false;
  uint32_t backupsetId = 0;
  int32_t indexServerClientId = 0;
  std::list<KwEntities::GenericEntity> entities;  // recovery-point entities
};

// One job end as reported.
struct JobEndReport {
  std::string clientName;
  std::string dbGroup;
  std::string dbName;
  uint64_t jobId;
  uint32_t jobType;
  bool failed;
};

// One consistency step as run.
struct ConsistencyStepRecord {
  std::string dbGroup;
  std::string dbName;
  uint32_t jobType;
  std::string jobIdentifier;
  uint64_t jobId;
  TP_SerialID serialId;
};

class IdxDbManager {
 public:
  static constexpr int kDefaultDbPoolSize = 10;
  static constexpr int kDefaultBrowsePoolSize = 5;
  static constexpr int kDbEngineType = 2;

  virtual ~IdxDbManager();

  IdxDbManager(const IdxDbManager&) = delete;
  IdxDbManager& operator=(const IdxDbManager&) = delete;

  // --- Pools and the consistency step -----------------------------------

  KwThreadPool* GetDbPool() { return m_dbPool.get(); }
  KwThreadPool* GetBrowseThreadPool() { return m_browsePool.get(); }
  KwThreadPool* GetDownloadThreadPool() { return m_downloadPool.get(); }
  // The number of threads of the browse pool (and of the download pool).
  int GetBrowsePoolSize() const { return m_browsePoolSize; }

  // Thread body for a DbConsistencyCheckParam queued under its database
  // name's serial id. Does the step on the database, then queues the item's
  // worker on the database pool under the item's serial id with:
  //  - playback and reconstruction (isPlayback, job type 1 or 8): a new
  //    PlayBackMsgParam holding the item's request; the rest of the item
  //    (with its application object) is deleted here;
  //  - browse (isBrowse, job type 2 or 3): the item itself;
  //  - live update (job type 7): the item's request; the rest is deleted.
  // An item of no known kind, or one the pool refuses, is deleted whole.
  // Returns null.
  static void* CheckDbConsistencyAndHandle(void* item);

  // --- Shutdown ------------------------------------------------------------

  bool IsShutDownInitiated() const { return m_shutdown.load(); }
  void InitiateShutdown() { m_shutdown.store(true); }
  // The process-wide flag every job information points to.
  const std::atomic<bool>* GetShutdownFlag() const { return &m_shutdown; }

  // --- Identity ------------------------------------------------------------

  // The index server's client name: as set, else the local client name of
  // the platform settings.
  std::string GetIndexServerClientName();
  void SetIndexServerClientName(const std::string& name);
  int GetDbEngineType() const { return kDbEngineType; }

  // --- Per-database facts --------------------------------------------------

  int32_t getRecoveryPointId(const std::string& dbGroup, const std::string& dbName);
  uint64_t getRecoveryPointJobId(const std::string& dbGroup, const std::string& dbName);
  std::string getDbNameForJobIdenifier(const std::string& dbGroup, const std::string& dbName);
  // The identifier under which a backup job's information is kept: kind 1
  // with the database's name for job identifiers (empty when it cannot be
  // formed). Every work item of the job, its commit file included, finds
  // the job under it.
  std::string BackupJobIdentifier(const std::string& dbGroup, const std::string& dbName,
                                  uint64_t jobId, uint32_t jobType);
  int32_t getIndexServerClientId(const std::string& dbGroup, const std::string& dbName);
  std::list<KwEntities::GenericEntity> getEntityList(const std::string& dbGroup,
                                                     const std::string& dbName);
  // Records the recovery point's status; error 22 when the database has none.
  CUrError submitRecoveryPointStatus(const std::string& dbGroup, const std::string& dbName,
                                     bool done);
  // Whether submitRecoveryPointStatus recorded the point as done.
  bool IsRecoveryPointDone(const std::string& dbGroup, const std::string& dbName);

  void SetDbConfig(const std::string& dbGroup, const std::string& dbName, const DbConfig& config);
  void SetDefaultDbConfig(const DbConfig& config);
  DbConfig GetDbConfig(const std::string& dbGroup, const std::string& dbName);

  // --- Job information -----------------------------------------------------

  // The shared job information of the identifier, made on first use (see
  // JobInfoRegistry for the kinds). reconstruction is accepted for the
  // calling convention; deploymentNo, when not 0, becomes the object's
  // deployment number. Null on failure.
  IndexingJobInfo* GetJobInfoObject(IndexingJobType kind, const std::string& identifier,
                                    const std::string& dbGroup, const std::string& dbName,
                                    bool& created, uint64_t jobId, bool reconstruction,
                                    int32_t deploymentNo);
  // The same for a work item of the job's attempt `item`
  // (JobInfoRegistry::GetForItem): null, and `ended` true, once that
  // attempt has ended.
  IndexingJobInfo* GetJobInfoObjectForItem(IndexingJobType kind, const std::string& identifier,
                                           const std::string& dbGroup, const std::string& dbName,
                                           bool& created, uint64_t jobId, int32_t deploymentNo,
                                           const ItemAttempt& item, bool& ended);
  // The caller is done with the job's information: it leaves the registry
  // (the object itself lives on while in use). success tells how the job
  // ended. Error 22 for an unknown identifier.
  CUrError ReleaseJobInfoObject(const std::string& identifier, bool success, int flags);
  // The same for the object `held` alone: information made since under the
  // same identifier (a replay's) is not the caller's to release. Error 22
  // when the identifier holds other information or none.
  CUrError ReleaseJobInfoObject(const std::string& identifier, const IndexingJobInfo* held,
                                bool success, int flags);
  // Drops the job's run-time state, as a release does.
  CUrError DeleteRunTimeInfo(const std::string& identifier);
  JobInfoRegistry& GetJobInfoRegistry() { return *m_jobInfos; }

  // Records the job end. Error injection name "ReportJobEnd".
  CUrError ReportJobEnd(const std::string& clientName, const std::string& dbGroup,
                        const std::string& dbName, uint64_t jobId, uint32_t jobType,
                        bool failed);

  // Registers the browse session of a session handle; its job information
  // is the one kept under the session id. Error 22 for an empty session id.
  CUrError StartJob(long long sessionHandle, const std::string& sessionId);
  // Sets the quit flag of the browse job registered under the handle. Error
  // 22 when no browse is registered under it.
  CUrError StopJob(long long sessionHandle);

  // Hands a message to the log manager (recorded).
  CUrError SendMsgToLogManager(const std::string& logManager, LxMessageBase& message);
  // The name of the log manager the index server reports to: as set, else
  // kDefaultLogManager.
  std::string GetLogManagerName();
  void SetLogManagerName(const std::string& name);
  static constexpr const char* kDefaultLogManager = "LogManager";

  // --- Records and failure injection (host and tests) ----------------------

  std::vector<JobEndReport> GetJobEndReports();
  std::vector<std::pair<std::string, std::shared_ptr<LxMessageBase>>> GetLogManagerMessages();
  std::vector<ConsistencyStepRecord> GetConsistencySteps();
  // How many of each kind of record are kept (at least 1), and how many
  // were dropped for that limit, all kinds together, since the last Reset.
  void SetRecordLimit(size_t limit);
  uint64_t GetDroppedRecordCount();
  // Failure injection and call counting are armed only by these calls, so
  // while neither is (production) an operation pays one relaxed load.
  // times 0: every call until cleared.
  void SetFailure(const std::string& operation, int errNo, unsigned times = 0);
  void ClearFailures();
  // From now until Reset, calls of the operations that failure injection
  // can name are counted, whether they fail or not.
  void CountCalls();
  // Runs `hook` with every job-end report the manager accepts, on the
  // reporting thread, before ReportJobEnd answers: what the job manager
  // sets off the moment a report reaches it (a replay of a failed job)
  // happens while the reporter still waits for the answer. Null: none.
  // Until Reset.
  void SetJobEndReportHook(std::function<void(const JobEndReport&)> hook);
  unsigned CallCount(const std::string& operation);
  // Forgets records (the record limit goes back to its default), failures,
  // call counts, configurations, job information, browse registrations and
  // the shutdown flag; the pools stay. Only while no work runs and no job
  // information is held: the objects are deleted.
  virtual void Reset();

 protected:
  IdxDbManager();

  // Error of an injected failure of the operation, or success.
  CUrError InjectedFailure(const char* operation, const FXCodeLocation& where) {
    if (!m_hooksArmed.load(std::memory_order_relaxed)) return CUrError::Success();
    return ArmedFailure(operation, where);
  }
  // Runs the job-end report hook, when one is set.
  void JobEndReported(const JobEndReport& report) {
    if (!m_hooksArmed.load(std::memory_order_relaxed)) return;
    RunJobEndReportHook(report);
  }
  // Counts a call of an operation that cannot fail.
  void CountedCall(const char* operation) {
    if (!m_hooksArmed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    CountLocked(operation);
  }
  // What `read` takes from the database's configuration (as GetDbConfig
  // answers it), under the lock: callers asking one field once per item
  // need not copy the whole record.
  template <typename Read>
  auto ReadDbConfig(const std::string& dbGroup, const std::string& dbName, Read read) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_configs.find(DbKey(dbGroup, dbName));
    return read(found == m_configs.end() ? m_defaultConfig : found->second);
  }
  void RecordConsistencyStep(const ConsistencyStepRecord& record);

  std::mutex m_mutex;  // guards everything below that is not atomic

 private:
  static std::string DbKey(const std::string& dbGroup, const std::string& dbName);
  CUrError ArmedFailure(const char* operation, const FXCodeLocation& where);
  void RunJobEndReportHook(const JobEndReport& report);
  void CountLocked(std::string_view operation);
  void RearmLocked();

  std::atomic<bool> m_shutdown{false};
  std::unique_ptr<KwThreadPool> m_dbPool;
  int m_browsePoolSize;
  std::unique_ptr<KwThreadPool> m_browsePool;
  std::unique_ptr<KwThreadPool> m_downloadPool;
  std::unique_ptr<JobInfoRegistry> m_jobInfos;
  std::string m_clientName;
  std::string m_logManagerName;
  DbConfig m_defaultConfig;
  std::map<std::string, DbConfig> m_configs;
  std::map<std::string, bool> m_recoveryPointDone;
  std::map<long long, std::string> m_browseSessions;  // handle -> session id
  // Keyed by operation name; looked up with the caller's literal, which is
  // then not copied on every call.
  struct Failure {
    int errNo;
    unsigned left;  // calls still to fail; 0: every call
  };
  std::map<std::string, Failure, std::less<>> m_failures;
  std::map<std::string, unsigned, std::less<>> m_calls;
  bool m_countCalls = false;
  std::function<void(const JobEndReport&)> m_jobEndReportHook;
  // Whether a failure is set, calls are counted or a report hook is set.
  std::atomic<bool> m_hooksArmed{false};
  RecentRecords<JobEndReport> m_jobEnds;
  RecentRecords<std::pair<std::string, std::shared_ptr<LxMessageBase>>> m_logManagerMessages;
  RecentRecords<ConsistencyStepRecord> m_steps;
};

class IdxLuceneDbManager : public IdxDbManager {
 public:
  static constexpr const char* kDbPropsFileName = "dbprops.xml";

  // The process-wide manager, made on first use and never destroyed. When
  // its pools cannot start their threads (see KwThreadPool), the call throws
  // that pool's std::system_error and nothing is made: the next call tries
  // again.
  static IdxLuceneDbManager* Instance();

  // --- Database properties -------------------------------------------------

  // Writes the metafiles of a new database (its properties file). 0 when
  // made or already there; otherwise the error number (22: bad group or
  // name or no index directory).
  int Create(const db_params_t& params, Indexing::DbProps& props);

  // Reads the properties of (group, name). dbDir, when not empty, names the
  // database directory instead: a relative path is taken below the index
  // directory, an absolute one must lie inside the data root; each of its
  // components must be a plain name. Error 22 when unreadable or refused.
  CUrError ReadDbPropsFromDisk(const std::string& dbGroup, const std::string& dbName,
                               const std::string& dbDir, Indexing::DbProps& props);
  // The same properties, as the index holds them (the collection text is
  // accepted for the calling convention).
  CUrError ReadDbPropsFromSolr(const std::string& dbGroup, const std::string& dbName,
                               const std::string& collection, Indexing::DbProps& props);
  CUrError ReadDbProps(const db_params_t& params, Indexing::DbProps& props);

  // Records the end of a backup job (job id, application GUID, start and
  // end time) in its database's job list. Error 22 for a null or non-backup
  // job information.
  CUrError UpdateDbPropsJobInfo(IndexingJobInfo* jobInfo);
  // Records the live transaction id of the request as the latest of its
  // database (kept beside the properties, in "livetxn"). Error 22 for a null
  // request.
  CUrError UpdateDbPropsLiveTransaction(Indexing::IdxLiveUpdateReq* request);
  // The latest recorded live transaction id; -1 when none.
  int64_t GetLastLiveTransaction(const std::string& dbGroup, const std::string& dbName);
  CUrError UpdateDbPropsCloudLaptopStatsUpdateTime(const db_params_t& params, uint64_t time);

  // --- Solr servers and collections ----------------------------------------

  // Base URL of the database's collection of the core type, and the
  // multi-node flag. Where no URL is configured for the core type, the
  // core type and the database name go into the URL, and each must be a
  // plain name (Utils::IsUrlNameComponent): error 22 otherwise, the record
  // untouched. The same holds for the group and name in GetCloudInfo.
  CUrError GetSolrSrvr(const std::string& dbGroup, const std::string& dbName,
                       const std::string& coreType, DM2ContentIndexing::CIServer& server);
  // Host, port and server kind; the base URL names the database's own
  // collection URL (<solrBaseUrl>/solr/<group>_<name>), which is how
  // GetCollectionName tells the databases of one server apart.
  CUrError GetCloudInfo(const std::string& dbGroup, const std::string& dbName,
                        DM2ContentIndexing::CIServer& server);
  // The collection of the database the record names (a record from
  // GetCloudInfo); empty when none yet. Error 22 for a record of no known
  // database.
  CUrError GetCollectionName(const DM2ContentIndexing::CIServer& server, std::string& name);
  // Makes the collection of info's database (group, name): named as info
  // says, else "journalmbx" for an Exchange database (application type 137)
  // on a standalone server (neither cloud mode nor multi-node), else
  // "<group>_<name>"; the next GetCollectionName returns it.
  CUrError CreateCollection(CollectionInfo info, std::string& name);
  CUrError GetCloudCollectionInfo(const std::string& dbGroup, const std::string& dbName,
                                  const std::string& collection,
                                  std::shared_ptr<CloudCollectionInfo>& info);
  CUrError IsCloudModeOrMultiNode(const std::string& dbGroup, const std::string& dbName,
                                  bool& cloudMode, bool& multiNode);

  // --- Per-job core bitmap -------------------------------------------------

  // Bit coreId (0..31) of the job's bitmap; error 22 for another core id.
  CUrError updateCoreIdBitMap(uint64_t jobId, int32_t coreId, const std::string& dbGroup,
                              const std::string& dbName);
  int32_t getCoreIdBitMap(uint64_t jobId, const std::string& dbGroup, const std::string& dbName);
  CUrError resetCoreIdBitMap(uint64_t jobId, const std::string& dbGroup,
                             const std::string& dbName);

  void Reset() override;

 private:
  IdxLuceneDbManager() = default;

  CUrError DbPropsPath(const std::string& dbGroup, const std::string& dbName,
                       const std::string& dbDir, std::string& path);
  CUrError ReadPropsFile(const std::string& path, Indexing::DbProps& props);
  CUrError WritePropsFile(const std::string& path, const Indexing::DbProps& props);
  // Read-modify-write of the properties of (group, name) under m_propsMutex.
  template <typename Change>
  CUrError ChangeDbProps(const std::string& dbGroup, const std::string& dbName, Change change);

  std::mutex m_propsMutex;  // serialises the property files
  std::mutex m_solrMutex;   // guards the maps below
  std::map<std::string, uint32_t> m_coreBitMaps;  // job and database -> bits
  std::map<std::string, std::pair<std::string, std::string>> m_serverRecords;  // base URL -> db
};

}  // namespace I2

#pragma GCC visibility pop
