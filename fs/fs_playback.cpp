// Action-log playback of the file-system family: the index gateway reads
// each log itself. One call of PlayActionLog
//   - finds the job's shared playback information and, on the job's first
//     log, takes the job's properties from the log's stream information;
//   - holds back the logs of a running job until its job-commit file has
//     arrived (the job commit queues them again);
//   - works out which logs of the stream are due: the requested one and any
//     earlier ones not played yet;
//   - per due log: records a log of a view the application does not index as
//     played, or hands the log to the gateway as one collect request, polls
//     it until processed, records it as played (and keeps a cloud laptop's
//     statistics current) and deletes the gateway's response;
//   - ends the job once its last log is played.
// An application's own step before a log (PlayActionLogInJob) is taken
// first, once the job is found, and fails like the log's own steps.
// Every failure after the job information is found is stored in it; the
// logs recorded as played stay recorded. Every log the call handles ends
// with one line, "Action log [PATH] ended: OUTCOME", OUTCOME one of played,
// failed, skipped, dropped or not reached (a later log of the call after a
// failure), as the other playbacks write it.

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/log_site.h"
#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_clock.h"
#include "platform/base/ur_string.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

// Permission bits the log is opened with (it is never created).
constexpr int kLogFileMode = 0x1c7;
// Backup-type bit of a synthetic-full job.
constexpr uint32_t kSynthFullBit = 0x8;
// The mode the job's database is opened in.
constexpr DBMODE kPlaybackDbMode = static_cast<DBMODE>(1);
// Status of a log recorded as played.
constexpr uint32_t kLogPlayed = 0;
const char kDefaultView[] = "default";

// What the request's stream says about the log.
struct LogStream {
  explicit LogStream(StreamInfo& stream)
      : dbGroup(stream.GetString(StreamInfo::kDbGroup)),
        dbName(stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName)),
        view(stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kView)),
        part(stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kPart)),
        clientName(stream.GetString(StreamInfo::kClientName)),
        streamId(stream.GetString(StreamInfo::kStreamId)),
        appGuid(stream.GetString(StreamInfo::kAppGuid)),
        jobType(stream.GetUInt32(StreamInfo::kJobType)) {}

  const std::string dbGroup;
  const std::string dbName;
  const std::string view;
  const std::string part;
  const std::string clientName;
  const std::string streamId;
  const std::string appGuid;
  const uint32_t jobType;
};

// Holds the job's cloud-laptop statistics check while it is granted.
class StatsCheckLock {
 public:
  explicit StatsCheckLock(SolrPlaybackJobInfo& jobInfo)
      : m_jobInfo(jobInfo), m_held(jobInfo.AcquireCloudLaptopStatsCheckLock()) {}
  ~StatsCheckLock() {
    if (m_held) m_jobInfo.ReleaseCloudLaptopStatsCheckLock();
  }
  StatsCheckLock(const StatsCheckLock&) = delete;
  StatsCheckLock& operator=(const StatsCheckLock&) = delete;

  bool held() const { return m_held; }

 private:
  SolrPlaybackJobInfo& m_jobInfo;
  const bool m_held;
};

// One call of the playback, once the job information is found.
class FsLogPlayback {
 public:
  FsLogPlayback(IdxLuceneFSApp& app, SolrPlaybackJobInfo& jobInfo, StreamInfo& stream,
                const std::string& jobIdentifier, const FXCodeLocation& where, EvDebug& logger)
      : m_app(app),
        m_jobInfo(jobInfo),
        m_stream(stream),
        m_log(stream),
        m_jobIdentifier(jobIdentifier),
        m_where(where),
        m_logger(logger) {}

  // `first` (when given) is the application's step before the log's own.
  CUrError Run(const IdxLuceneFSApp::LogStep& first, const std::string& logFilePath,
               long long serialId, uint64_t jobId, unsigned int reconTaskId);
  // After an exception stopped Run: the log it stopped in ends failed and
  // the due logs after it not reached; a log that had its line keeps it.
  void EndInterrupted(const std::string& logFilePath);

 private:
  CUrError AskCloudLaptop();
  CUrError InitializeFromFirstLog(const std::string& logFilePath, uint64_t jobId);
  bool IsRunningJob() const;
  // The logs due, in order: the missing ones before logFilePath, then it.
  // None when it is already played or not a log of the stream.
  std::vector<std::string> DueLogs(const std::string& logFilePath);
  // Hands one log to the gateway and records it as played once processed.
  CUrError PlayLog(const std::string& path, long long serialId);
  // Plays the due logs in order; each ends with its line.
  CUrError PlayDueLogs(const std::vector<std::string>& paths, long long serialId,
                       unsigned int reconTaskId);
  void LogEnded(const std::string& path, const char* outcome);
  CUrError RecordPlayed(const std::string& logName);
  void RefreshCloudLaptopStats(unsigned long appId);
  CUrError CommitIfAllPlayed(unsigned int reconTaskId);

  IdxLuceneFSApp& m_app;
  SolrPlaybackJobInfo& m_jobInfo;
  StreamInfo& m_stream;
  const LogStream m_log;
  const std::string m_jobIdentifier;
  const FXCodeLocation m_where;
  EvDebug& m_logger;
  bool m_cloudLaptop = false;
  std::vector<std::string> m_due;   // the logs this call plays, once known
  std::set<std::string> m_ended;    // the logs whose line is written
  bool m_runningJob = false;
};

CUrError FsLogPlayback::AskCloudLaptop() {
  m_cloudLaptop = false;
  CUrError err =
      Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(m_log.dbGroup, m_cloudLaptop);
  return err.IsError() ? err.Push(m_where) : err;
}

CUrError FsLogPlayback::InitializeFromFirstLog(const std::string& logFilePath, uint64_t jobId) {
  CUrFile file;
  CUrError err = file.Open(logFilePath, 0, kLogFileMode);
  if (err.IsError()) return err.Push(m_where);
  bool isActionLog = false;
  err = ActionLogValidator::IsActionLogFile(file, isActionLog);
  if (err.IsError()) return err.Push(m_where);

  // A file that is no action log fails at its first message.
  LxMessageBaseFileHandler reader(file);
  std::unique_ptr<LxMessageBase> first;
  const int read = reader.GetObjectFromFile(first);
  auto* header = read == 0 ? dynamic_cast<Indexing::LogHeader*>(first.get()) : nullptr;
  auto* logStream =
      header != nullptr && header->FindMessage(Indexing::LogHeader::kStreamInfo) != nullptr
          ? dynamic_cast<StreamInfo*>(&header->GetMessage(Indexing::LogHeader::kStreamInfo))
          : nullptr;
  if (logStream == nullptr) {
    return IDX_ERR_AT(m_where, 22, "XML file read error for path [%s]", logFilePath.c_str());
  }

  // The request knows where the job is indexed; the log, what the job is.
  logStream->SetString(StreamInfo::kDbGroup, m_log.dbGroup);
  logStream->GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, m_log.dbName);
  logStream->SetString(StreamInfo::kClientName, m_log.clientName);
  m_jobInfo.SetPropertiesFromStreamInfo(*logStream);

  if (!m_cloudLaptop && (m_jobInfo.GetBkpType() & kSynthFullBit) != 0 &&
      m_app.CanOptimizeSynthfullPlayback(m_log.dbGroup, m_log.dbName, m_log.appGuid, jobId)) {
    IDX_LOG_AT(m_where, m_logger, 0, "Synthetic full job [%llu] optimized playback enabled",
               static_cast<unsigned long long>(jobId));
    m_jobInfo.EnableOptimizedSfPlayback();
  }
  return CUrError::Success();
}

bool FsLogPlayback::IsRunningJob() const {
  // A cloud laptop's jobs are played as their logs come, except synthetic
  // fulls.
  const bool laptopPlaysAtOnce = m_cloudLaptop && (m_jobInfo.GetBkpType() & kSynthFullBit) == 0;
  return m_app.deferredPlayback() && !laptopPlaysAtOnce;
}

std::vector<std::string> FsLogPlayback::DueLogs(const std::string& logFilePath) {
  std::vector<std::string> paths;
  const std::string logName = CUrPath::GetBaseName(logFilePath);
  const int32_t due = m_jobInfo.ShouldPlayLogFile(m_log.streamId, m_log.view, m_log.part, logName);
  if (due < 1) return paths;
  if (due > 1) {
    const uint32_t number = Utils::makeLogfileNumber(logName);
    const std::string dir = CUrPath::GetParent(logFilePath);
    for (uint32_t i = number - static_cast<uint32_t>(due) + 1; i < number; ++i) {
      paths.push_back(CUrPath::Append(dir, Utils::makeLogfileName(i)));
    }
  }
  paths.push_back(logFilePath);
  return paths;
}

CUrError FsLogPlayback::RecordPlayed(const std::string& logName) {
  CUrError err = m_jobInfo.UpdateLastPlayedLog(
      Utils::MangleStreamId(m_log.streamId, m_log.view, m_log.part), logName, kLogPlayed);
  return err.IsError() ? err.Push(m_where) : err;
}

void FsLogPlayback::RefreshCloudLaptopStats(unsigned long appId) {
  if (!m_cloudLaptop || m_log.view != kDefaultView || m_log.part == kDefaultView) return;
  const StatsCheckLock lock(m_jobInfo);
  if (!lock.held()) return;  // another stream of the job is at it
  CUrError err =
      m_app.CheckAndUpdateCloudLaptopStats(m_log.dbGroup, m_log.dbName, m_log.appGuid, appId);
  if (err.IsError()) {
    IDX_LOG_AT(m_where, m_logger, -1,
               "Unable to update cloud laptop stat for appguid [%s], err [%s]",
               m_log.appGuid.c_str(), err.AsString().c_str());
  }
}

CUrError FsLogPlayback::PlayLog(const std::string& path, long long serialId) {
  const std::string logName = CUrPath::GetBaseName(path);
  unsigned long appId = 0;
  CUrError err = m_app.GetAppIdForAppGuid(m_log.appGuid, appId);
  if (err.IsError()) return err.Push(m_where);
  CentralIndex::CollectRequest collect;
  collect.appId = appId;
  collect.jobId = m_jobInfo.GetJobId();
  collect.collectType = m_app.GetCollectType();
  collect.logPath = path;
  collect.requestId = CentralIndex::CollectRequestId(serialId, CurrentTimeSeconds());
  collect.runningJob = m_runningJob;
  collect.optimizedSynthFull = m_jobInfo.IsOpitmizedSfPlayback();
  collect.cloudLaptop = m_cloudLaptop;
  App::KWCentralIndexItemReq request;
  CentralIndex::BuildCollectRequest(collect, request);

  // No stop check: the gateway is waited for until it answers; the client
  // still gives up when the service shuts down.
  return CentralIndex::RunCollectRequest(
      m_app.webClient(), request, {},
      [&]() {
        CUrError recorded = RecordPlayed(logName);
        if (!recorded.IsError()) RefreshCloudLaptopStats(appId);
        return recorded;
      },
      m_where);
}

CUrError FsLogPlayback::CommitIfAllPlayed(unsigned int reconTaskId) {
  if (!m_jobInfo.IsAllLogsPlayed()) return CUrError::Success();
  CUrError err = m_app.CommitJob(m_jobIdentifier, &m_stream, reconTaskId, false);
  return err.IsError() ? err.Push(m_where) : err;
}

CUrError FsLogPlayback::Run(const IdxLuceneFSApp::LogStep& first, const std::string& logFilePath,
                            long long serialId, uint64_t jobId, unsigned int reconTaskId) {
  // Counted as used from the start: the laptop question may take a while.
  const AccessJobInfo access(&m_jobInfo);
  CUrError err = first ? first(m_stream) : CUrError::Success();
  if (!err.IsError()) err = AskCloudLaptop();
  if (err.IsError()) {
    LogEnded(logFilePath, "failed");
    return err;
  }

  m_app.SetJobInfoObject(&m_jobInfo);
  const IdxJobTimeController timer(&m_jobInfo);

  if (!m_jobInfo.GetIsInitialized()) {
    err = InitializeFromFirstLog(logFilePath, jobId);
    if (err.IsError()) {
      LogEnded(logFilePath, "failed");
      return err;
    }
  }

  m_runningJob = IsRunningJob();
  if (m_runningJob && reconTaskId == 0 && !m_jobInfo.IsJobCommitReceived()) {
    const CUrString text = CUrString::Format(
        "Dropping the log file[{1}] for running job as job commit is not yet received.",
        logFilePath);
    IDX_LOG_AT(m_where, m_logger, 1, "%s", text.c_str());
    LogEnded(logFilePath, "dropped");
    return CUrError::Success();
  }

  m_due = DueLogs(logFilePath);
  const std::vector<std::string>& paths = m_due;
  if (paths.empty()) {
    const CUrString text = CUrString::Format(
        "Log file already played back/Invalid Stream [{1}] so skipping it.", logFilePath);
    IDX_LOG_AT(m_where, m_logger, 2, "%s", text.c_str());
    LogEnded(logFilePath, "skipped");
    return CommitIfAllPlayed(reconTaskId);
  }

  err = m_app.OpenDb(db_params_t(m_jobInfo.GetDbGroup(), m_log.dbName), kPlaybackDbMode);
  if (err.IsError()) {
    for (const std::string& path : paths) LogEnded(path, "failed");
    return err.Push(m_where);
  }
  return PlayDueLogs(paths, serialId, reconTaskId);
}

CUrError FsLogPlayback::PlayDueLogs(const std::vector<std::string>& paths, long long serialId,
                                    unsigned int reconTaskId) {
  CUrError err;
  size_t next = 0;
  for (; next < paths.size() && !err.IsError(); ++next) {
    const std::string& path = paths[next];
    if (m_app.ShouldSkipViewForPlayback(m_log.dbGroup, m_log.view)) {
      IDX_LOG_AT(m_where, m_logger, 7, "Skipping playback log [%s] for view [%s]", path.c_str(),
                 m_log.view.c_str());
      // Recorded, but no job end follows from it.
      err = RecordPlayed(CUrPath::GetBaseName(path));
      LogEnded(path, err.IsError() ? "failed" : "skipped");
      continue;
    }
    err = PlayLog(path, serialId);
    LogEnded(path, err.IsError() ? "failed" : "played");
    if (!err.IsError()) err = CommitIfAllPlayed(reconTaskId);
  }
  for (; next < paths.size(); ++next) LogEnded(paths[next], "not reached");
  return err;
}

void FsLogPlayback::EndInterrupted(const std::string& logFilePath) {
  const std::vector<std::string> logs = m_due.empty() ? std::vector<std::string>{logFilePath} : m_due;
  const char* outcome = "failed";
  for (const std::string& path : logs) {
    if (m_ended.count(path) != 0) continue;
    LogEnded(path, outcome);
    outcome = "not reached";
  }
}

void FsLogPlayback::LogEnded(const std::string& path, const char* outcome) {
  m_ended.insert(path);
  const bool failed = std::strcmp(outcome, "failed") == 0;
  IDX_LOG_AT(m_where, m_logger, failed ? -1 : 1, "Action log [%s] ended: %s", path.c_str(),
             outcome);
}

}  // namespace

CUrError IdxLuceneFSApp::PlayActionLog(const std::string& logFilePath, long long serialId,
                                       unsigned int& handledLogCount, unsigned long jobId,
                                       unsigned int reconTaskId, Indexing::StreamInfo* stream) {
  return PlayActionLogInJob(LogStep(), logFilePath, serialId, handledLogCount, jobId, reconTaskId,
                            stream);
}

CUrError IdxLuceneFSApp::PlayActionLogInJob(const LogStep& first, const std::string& logFilePath,
                                            long long serialId,
                                            unsigned int& /*handledLogCount*/,
                                            unsigned long jobId, unsigned int reconTaskId,
                                            Indexing::StreamInfo* stream) {
  const FXCodeLocation where = FXCODELOC;
  m_logger.m_level = m_logger.getDebugLevel();
  if (stream == nullptr) {
    return IDX_ERR_AT(where, 22, "No stream information for the log [%s]", logFilePath.c_str());
  }
  const LogStream log(*stream);
  // The job commit finds the job under the same identifier.
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  const std::string identifier =
      dbManager->BackupJobIdentifier(log.dbGroup, log.dbName, jobId, log.jobType);
  bool created = false;
  bool ended = false;
  auto* jobInfo = dynamic_cast<SolrPlaybackJobInfo*>(JobInfoOfAttempt(
      kJobTypeSolrBackup, identifier, log.dbGroup, log.dbName, jobId, 0, created, ended));
  if (ended) {
    // A log of an attempt that ended while it waited plays nothing of it.
    IDX_LOG_AT(where, m_logger, 1, "Action log [%s] ended: dropped", logFilePath.c_str());
    return CUrError::Success();
  }
  if (jobInfo == nullptr) {
    IDX_LOG_AT(where, m_logger, -1, "Cannot create jobInfo object");
    IDX_LOG_AT(where, m_logger, -1, "Action log [%s] ended: failed", logFilePath.c_str());
    return IDX_ERR_AT(where, 1001, "Cannot create jobInfo object");
  }

  CUrError err;
  FsLogPlayback playback(*this, *jobInfo, *stream, identifier, where, m_logger);
  try {
    err = playback.Run(first, logFilePath, serialId, jobId, reconTaskId);
  } catch (const CUrError& thrown) {
    err = thrown;
    err.Push(where);
    playback.EndInterrupted(logFilePath);
  } catch (const std::exception& thrown) {
    err =
        IDX_ERR_AT(where, 1001, "Playback of [%s] failed: %s", logFilePath.c_str(), thrown.what());
    playback.EndInterrupted(logFilePath);
  }
  if (err.IsError()) EndOrHoldJobFailure(*jobInfo, err, identifier, *stream, reconTaskId);
  return err;
}

}  // namespace I2
