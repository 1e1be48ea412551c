// The generic part of the database manager: pools, identity, per-database
// facts, job information, job ends, browse registrations and the records.
#include "platform/runtime/db_manager.h"

#include <string_view>
#include <utility>

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/message/lx_message_base.h"
#include "platform/base/platform_info.h"

namespace I2 {

namespace {

// A larger configured size is not cut down to this limit but dropped for the default: 256 is
// accepted, 257 gives the fallback.
constexpr int kMaxPoolSize = 256;

// Reads a pool size from the configuration. The size starts as the fallback, so a read that leaves
// it alone yields the default, and the range check afterwards turns 0, negative and too large
// values into the fallback as well.
int PoolSize(const char* key, int fallback) {
  int size = fallback;
  Utils::ConfigLoader().GetProperty(key, "", size);
  return (size < 1 || size > kMaxPoolSize) ? fallback : size;
}

}  // namespace

// Members are initialised in the order the class declares them, so m_browsePoolSize has to stand
// before the browse and download pools, which both take their size from it. The job registry gets
// the address of m_shutdown, not its value, so the flag has to outlive the registry.
IdxDbManager::IdxDbManager()
    : m_dbPool(new KwThreadPool(
          "LuceneDatabasePool",
          PoolSize(CONFIGID_LUCENEDBMANAGER_DBTHREADPOOL_SIZE, kDefaultDbPoolSize))),
      m_browsePoolSize(
          PoolSize(CONFIGID_LUCENEDBMANAGER_BROWSE_THREADPOOL_SIZE, kDefaultBrowsePoolSize)),
      m_browsePool(new KwThreadPool("LuceneBrowsePool", m_browsePoolSize)),
      m_downloadPool(new KwThreadPool("LuceneDownloadPool", m_browsePoolSize)),
      m_jobInfos(new JobInfoRegistry(&m_shutdown)) {}

IdxDbManager::~IdxDbManager() {
  // Workers may still reach the manager; stop them before its state goes.
  m_dbPool->Shutdown();
  m_browsePool->Shutdown();
  m_downloadPool->Shutdown();
}

// The group's length tells where the group ends, whatever characters it holds: ("a|b", "c") gives
// "3:a|b|c", while ("a", "b|c") gives "1:a|b|c".
std::string IdxDbManager::DbKey(const std::string& dbGroup, const std::string& dbName) {
  // The length prefix keeps ("a|b", "c") and ("a", "b|c") apart.
  std::string key = std::to_string(dbGroup.size());
  // At this point the key holds just the digits of the length; the 2 is for the ':' and the '|'
  // added below.
  key.reserve(key.size() + dbGroup.size() + dbName.size() + 2);
  key.append(1, ':').append(dbGroup).append(1, '|').append(dbName);
  return key;
}

// --- Identity ------------------------------------------------------------------

std::string IdxDbManager::GetIndexServerClientName() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_clientName.empty()) return m_clientName;
  }
  // Asked after m_mutex is released, so the lock is not held during the platform call. A null name
  // becomes an empty string, as a std::string must not be built from a null pointer.
  const char* local = KWPI_Focus::getFocusClientName(false);
  return local ? std::string(local) : std::string();
}

// An empty name removes the override, and GetIndexServerClientName answers with the local client
// name again.
void IdxDbManager::SetIndexServerClientName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clientName = name;
}

// --- Per-database facts ----------------------------------------------------------

void IdxDbManager::SetDbConfig(const std::string& dbGroup, const std::string& dbName,
                               const DbConfig& config) {
  // The whole record is replaced, so a caller that changes one field must start from GetDbConfig,
  // as CreateCollection does. That method holds m_solrMutex while this lock is taken; code holding
  // m_mutex must therefore not take m_solrMutex, or the two could deadlock.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configs[DbKey(dbGroup, dbName)] = config;
}

void IdxDbManager::SetDefaultDbConfig(const DbConfig& config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultConfig = config;
}

// The lambda returns by value, so the caller gets a copy of its own and changes to it reach the
// manager only through SetDbConfig. The getters below pick single fields and spare themselves this
// copy.
DbConfig IdxDbManager::GetDbConfig(const std::string& dbGroup, const std::string& dbName) {
  return ReadDbConfig(dbGroup, dbName, [](const DbConfig& config) { return config; });
}

// An id of 0 stands for no recovery point; submitRecoveryPointStatus relies on this.
int32_t IdxDbManager::getRecoveryPointId(const std::string& dbGroup, const std::string& dbName) {
  CountedCall("getRecoveryPointId");
  return ReadDbConfig(dbGroup, dbName,
                      [](const DbConfig& config) { return config.recoveryPointId; });
}

uint64_t IdxDbManager::getRecoveryPointJobId(const std::string& dbGroup,
                                             const std::string& dbName) {
  return ReadDbConfig(dbGroup, dbName,
                      [](const DbConfig& config) { return config.recoveryPointJobId; });
}

std::string IdxDbManager::getDbNameForJobIdenifier(const std::string& dbGroup,
                                                   const std::string& dbName) {
  return ReadDbConfig(dbGroup, dbName, [&](const DbConfig& config) {
    // Without a configured name the database's own name is used. The lambda's deduced return type
    // is a plain string, so the result does not refer into the record.
    return config.dbNameForJobIdentifier.empty() ? dbName : config.dbNameForJobIdentifier;
  });
}

// The name comes through getDbNameForJobIdenifier, so two databases configured with the same name
// there get equal identifiers for the same job id and type.
std::string IdxDbManager::BackupJobIdentifier(const std::string& dbGroup,
                                              const std::string& dbName, uint64_t jobId,
                                              uint32_t jobType) {
  return IndexingJobInfo::JobIdentifier(kJobTypeBackup, getDbNameForJobIdenifier(dbGroup, dbName),
                                        jobId, jobType);
}

int32_t IdxDbManager::getIndexServerClientId(const std::string& dbGroup,
                                             const std::string& dbName) {
  return ReadDbConfig(dbGroup, dbName,
                      [](const DbConfig& config) { return config.indexServerClientId; });
}

std::list<KwEntities::GenericEntity> IdxDbManager::getEntityList(const std::string& dbGroup,
                                                                 const std::string& dbName) {
  CountedCall("getEntityList");
  return ReadDbConfig(dbGroup, dbName, [](const DbConfig& config) { return config.entities; });
}

CUrError IdxDbManager::submitRecoveryPointStatus(const std::string& dbGroup,
                                                 const std::string& dbName, bool done) {
  CUrError injected = InjectedFailure("submitRecoveryPointStatus", FXCODELOC);
  if (injected.IsError()) return injected;
  // A database without a recovery point gets error 22 and nothing is stored, so
  // IsRecoveryPointDone keeps its earlier answer.
  if (getRecoveryPointId(dbGroup, dbName) == 0) {
    return FXERR(22, "Database [%s] of group [%s] has no recovery point", dbName.c_str(),
                 dbGroup.c_str());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_recoveryPointDone[DbKey(dbGroup, dbName)] = done;
  return CUrError::Success();
}

// False both when the last submitted status was not done and when none was submitted. A later
// submission replaces the earlier one, so the answer can go back from true to false.
bool IdxDbManager::IsRecoveryPointDone(const std::string& dbGroup, const std::string& dbName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_recoveryPointDone.find(DbKey(dbGroup, dbName));
  return found != m_recoveryPointDone.end() && found->second;
}

// --- Job information -------------------------------------------------------------

IndexingJobInfo* IdxDbManager::GetJobInfoObject(IndexingJobType kind,
                                                const std::string& identifier,
                                                const std::string& dbGroup,
                                                const std::string& dbName, bool& created,
                                                uint64_t jobId, bool /*reconstruction*/,
                                                int32_t deploymentNo) {
  // Cleared before the first return, so the caller never reads a leftover value after a failure.
  created = false;
  // The method returns a pointer, so an injected failure shows as null and its error number is
  // lost.
  if (InjectedFailure("GetJobInfoObject", FXCODELOC).IsError()) return nullptr;
  // The registry takes the deployment number unsigned, so -1 would arrive as 4294967295.
  return m_jobInfos->Get(kind, identifier, dbGroup, dbName, created, jobId,
                         static_cast<uint32_t>(deploymentNo));
}

CUrError IdxDbManager::ReleaseJobInfoObject(const std::string& identifier, bool /*success*/,
                                            int /*flags*/) {
  if (!m_jobInfos->Release(identifier)) {
    return FXERR(22, "No job information under identifier [%s]", identifier.c_str());
  }
  return CUrError::Success();
}

IndexingJobInfo* IdxDbManager::GetJobInfoObjectForItem(
    IndexingJobType kind, const std::string& identifier, const std::string& dbGroup,
    const std::string& dbName, bool& created, uint64_t jobId, int32_t deploymentNo,
    const ItemAttempt& item, bool& ended) {
  created = false;
  ended = false;
  // Uses the same operation name as GetJobInfoObject, so one SetFailure entry covers both methods
  // and its remaining count is shared between them.
  if (InjectedFailure("GetJobInfoObject", FXCODELOC).IsError()) return nullptr;
  return m_jobInfos->GetForItem(kind, identifier, dbGroup, dbName, created, jobId,
                                static_cast<uint32_t>(deploymentNo), item, ended);
}

// Unlike the overload without it, this one also hands the registry the object the caller holds,
// and a refusal by the registry becomes error 22.
CUrError IdxDbManager::ReleaseJobInfoObject(const std::string& identifier,
                                            const IndexingJobInfo* held, bool /*success*/,
                                            int /*flags*/) {
  if (!m_jobInfos->Release(identifier, held)) {
    return FXERR(22, "Identifier [%s] holds no such job information", identifier.c_str());
  }
  return CUrError::Success();
}

CUrError IdxDbManager::DeleteRunTimeInfo(const std::string& identifier) {
  return ReleaseJobInfoObject(identifier, false, 0);
}

CUrError IdxDbManager::ReportJobEnd(const std::string& clientName, const std::string& dbGroup,
                                    const std::string& dbName, uint64_t jobId,
                                    uint32_t jobType, bool failed) {
  CUrError injected = InjectedFailure("ReportJobEnd", FXCODELOC);
  // An injected failure returns before anything is recorded, so neither m_jobEnds nor
  // JobEndReported sees the report.
  if (injected.IsError()) return injected;
  const JobEndReport report{clientName, dbGroup, dbName, jobId, jobType, failed};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobEnds.Add(report);
  }
  // Called once the report is stored and m_mutex is released. The mutex is not recursive and
  // RunJobEndReportHook locks it itself, so running the hook inside the block above would
  // deadlock.
  JobEndReported(report);
  return CUrError::Success();
}

CUrError IdxDbManager::StartJob(long long sessionHandle, const std::string& sessionId) {
  if (sessionId.empty()) return FXERR(22, "Empty browse session id for handle [%lld]", sessionHandle);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Starting again with a known handle replaces its session id, so StopJob then acts on the newer
  // session.
  m_browseSessions[sessionHandle] = sessionId;
  return CUrError::Success();
}

// Goes from the handle to the session id and from there to the job information, whose quit flag it
// sets. Success means that the flag was set, not that the browse has ended. The handle stays
// registered, so a repeated stop looks up the same session.
CUrError IdxDbManager::StopJob(long long sessionHandle) {
  std::string sessionId;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_browseSessions.find(sessionHandle);
    if (found == m_browseSessions.end()) {
      return FXERR(22, "No browse registered for session handle [%lld]", sessionHandle);
    }
    // Copied so that the registry can be searched after m_mutex is released.
    sessionId = found->second;
  }
  IndexingJobInfo* info = m_jobInfos->Find(sessionId);
  if (info == nullptr) {
    return FXERR(22, "No browse job information for session [%s]", sessionId.c_str());
  }
  info->SetQuitFlag();
  return CUrError::Success();
}

// Keeps the message in m_logManagerMessages, where GetLogManagerMessages finds it; nothing is
// transmitted here.
CUrError IdxDbManager::SendMsgToLogManager(const std::string& logManager, LxMessageBase& message) {
  CUrError injected = InjectedFailure("SendMsgToLogManager", FXCODELOC);
  if (injected.IsError()) return injected;
  // The record holds a clone, so the caller may change or destroy its message afterwards. Cloning
  // before the lock keeps that work out of the locked section.
  std::shared_ptr<LxMessageBase> copy(message.Clone());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logManagerMessages.Add(std::make_pair(logManager, std::move(copy)));
  return CUrError::Success();
}

std::string IdxDbManager::GetLogManagerName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logManagerName.empty() ? std::string(kDefaultLogManager) : m_logManagerName;
}

void IdxDbManager::SetLogManagerName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logManagerName = name;
}

// --- Records and failure injection --------------------------------------------------

std::vector<JobEndReport> IdxDbManager::GetJobEndReports() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_jobEnds.Snapshot();
}

std::vector<std::pair<std::string, std::shared_ptr<LxMessageBase>>>
IdxDbManager::GetLogManagerMessages() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The list is a copy but its pointers are shared with the record: a message stays alive for the
  // caller after Reset, and a change made through the pointer shows in the record too.
  return m_logManagerMessages.Snapshot();
}

std::vector<ConsistencyStepRecord> IdxDbManager::GetConsistencySteps() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_steps.Snapshot();
}

void IdxDbManager::RecordConsistencyStep(const ConsistencyStepRecord& record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_steps.Add(record);
}

// Each of the three lists gets the limit for itself: 100 means 100 for each, not 100 together.
void IdxDbManager::SetRecordLimit(size_t limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_jobEnds.SetLimit(limit);
  m_logManagerMessages.SetLimit(limit);
  m_steps.SetLimit(limit);
}

uint64_t IdxDbManager::GetDroppedRecordCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_jobEnds.Dropped() + m_logManagerMessages.Dropped() + m_steps.Dropped();
}

// Replaces an earlier setting for the same operation. With times 0 the failure lasts until it is
// replaced or cleared; otherwise ArmedFailure counts it down and removes it.
void IdxDbManager::SetFailure(const std::string& operation, int errNo, unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures[operation] = Failure{errNo, times};
  RearmLocked();
}

void IdxDbManager::ClearFailures() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.clear();
  RearmLocked();
}

// Counting starts here, so earlier calls are missing from CallCount. ClearFailures leaves it on;
// Reset turns it off.
void IdxDbManager::CountCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_countCalls = true;
  RearmLocked();
}

// An empty function removes the hook.
void IdxDbManager::SetJobEndReportHook(std::function<void(const JobEndReport&)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_jobEndReportHook = std::move(hook);
  RearmLocked();
}

void IdxDbManager::RunJobEndReportHook(const JobEndReport& report) {
  std::function<void(const JobEndReport&)> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Running a copy lets another thread replace the hook meanwhile without destroying the one in
    // use. The old hook may thus still run shortly after its replacement.
    hook = m_jobEndReportHook;
  }
  // Outside the lock: the hook may queue work that reports in turn.
  if (hook) hook(report);
}

// Folds the three conditions into one flag that can be tested without the lock. Call it with
// m_mutex held after each change to any of them. Relaxed order is enough because the flag carries
// no data: failures, counts and hook are themselves read under m_mutex.
void IdxDbManager::RearmLocked() {
  m_hooksArmed.store(m_countCalls || !m_failures.empty() || m_jobEndReportHook != nullptr,
                     std::memory_order_relaxed);
}

// Zero can mean that the operation was not called or that counting was off.
unsigned IdxDbManager::CallCount(const std::string& operation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_calls.find(operation);
  return found == m_calls.end() ? 0 : found->second;
}

CUrError IdxDbManager::ArmedFailure(const char* operation, const FXCodeLocation& where) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Finding by string_view avoids building a string for each lookup; both maps need a comparison
  // that accepts it.
  const std::string_view name(operation);
  // Counted before the failure is looked up, so calls that are made to fail count too.
  CountLocked(name);
  auto found = m_failures.find(name);
  if (found == m_failures.end()) return CUrError::Success();
  // Copied first, because the erase below invalidates the iterator.
  const int errNo = found->second.errNo;
  // With times 2, the first call leaves 1 and fails, the second reaches 0, removes the entry and
  // still fails, and the third succeeds. An entry set with 0 skips the countdown and stays.
  if (found->second.left != 0 && --found->second.left == 0) {
    m_failures.erase(found);
    RearmLocked();
  }
  // Reports the location passed in, so the error points at the failing operation and not at this
  // helper.
  return FXErrorUtil::ErrorErrNo(where, errNo, "Injected failure of %s", operation);
}

// The caller must hold m_mutex. A string is built only when an operation is counted for the first
// time.
void IdxDbManager::CountLocked(std::string_view operation) {
  if (!m_countCalls) return;
  auto counted = m_calls.find(operation);
  if (counted == m_calls.end()) counted = m_calls.emplace(std::string(operation), 0).first;
  ++counted->second;
}

void IdxDbManager::Reset() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clientName.clear();
    m_logManagerName.clear();
    m_defaultConfig = DbConfig();
    m_configs.clear();
    m_recoveryPointDone.clear();
    m_browseSessions.clear();
    m_failures.clear();
    m_calls.clear();
    m_countCalls = false;
    m_jobEndReportHook = nullptr;
    RearmLocked();
    // Fresh lists also drop a limit set by SetRecordLimit and restart the dropped count.
    m_jobEnds = RecentRecords<JobEndReport>();
    m_logManagerMessages = RecentRecords<std::pair<std::string, std::shared_ptr<LxMessageBase>>>();
    m_steps = RecentRecords<ConsistencyStepRecord>();
  }
  m_shutdown.store(false);
  // The flag is lowered first, so the new registry starts with it false. m_mutex does not guard
  // this pointer, here or in the methods that use it, so no other thread may be using job
  // information during a Reset.
  m_jobInfos.reset(new JobInfoRegistry(&m_shutdown));
}

}  // namespace I2
