// Playback of the action logs of one Exchange stream. One call
//   - sets the job up on its first log: job information, the backup set's
//     identity, the Solr client (and, for a reconstructed live-update job,
//     the hard commit first);
//   - per log decides whether to play it, drop it (a running job's logs
//     wait for its job-commit file), skip it (played already) or first
//     collect the stream's missing logs;
//   - plays a log through the command loop, flushes its documents and
//     records it as played or failed (a failed log does not stop the walk);
//   - commits the job once its last log is played;
//   - takes further action logs of its stream and job that wait at the
//     front of the pool (after the log at position i, up to 10 - i of them)
//     and plays them in the same turn;
//   - writes one line per log it took up, however the log ended:
//     "Action log [PATH] ended: OUTCOME", OUTCOME one of played, failed,
//     skipped (played before, or its job or stream failed before), dropped
//     (its turn has not come), deferred (played later in the same walk) and
//     not reached (the walk ended before it). A log's outcome is read from
//     that line alone, whatever else was logged about it.
// An error at the end of the walk is the job's: stored in the job
// information, it ends the job failed at once when its commit file came, or
// when that file comes. A running job's log that fails waits, like every
// log of a running job, for the commit file, which queues it again. Each
// way, the job's end is reported once.

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/playback_worker.h"
#include "core/setting_reader.h"
#include "exchange/idx_exchange_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/ev_debug.h"
#include "platform/base/mt_timer.h"
#include "platform/base/ur_string.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_end_record.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// Permission bits the log is opened with (it is never created).
constexpr int kLogFileMode = 0x1c7;
constexpr DBMODE kPlaybackDbMode = static_cast<DBMODE>(1);
constexpr uint32_t kLogPlayed = 0;
constexpr uint32_t kLogFailed = 1;
// Logs taken from the pool: after the log at position i, up to kPickLimit - i.
constexpr size_t kPickLimit = 10;

// Off (0) unless configured: the reader's -1 preset would fail every log.
int InducedErrorStreams() {
  static std::atomic<int> inducePlayBackErrorStreams(-1);
  return ReadSettingWhileNegative(inducePlayBackErrorStreams,
                                  CONFIGID_INDEXSERVER_LUCENE_INDUCE_PLAYBACK_ERR_STREAMS, 0);
}

std::string DatabaseText(const StreamInfo& stream, uint32_t field) {
  const LxMessageBase* database = stream.FindMessage(StreamInfo::kDatabase);
  return database != nullptr ? database->GetString(field) : std::string();
}

// Where a log of the stream belongs.
struct StreamKey {
  explicit StreamKey(const StreamInfo& stream)
      : streamId(stream.GetString(StreamInfo::kStreamId)),
        view(DatabaseText(stream, DatabaseInfo::kView)),
        part(DatabaseText(stream, DatabaseInfo::kPart)),
        jobId(stream.GetUInt64(StreamInfo::kJobId)) {}
  bool operator==(const StreamKey& o) const {
    return streamId == o.streamId && view == o.view && part == o.part && jobId == o.jobId;
  }

  std::string streamId;
  std::string view;
  std::string part;
  uint64_t jobId;
};

// The playback request of a queued item when it is an action log of the
// stream's job; null otherwise. Stream ids carry no job, and a job-commit
// file taken as a log would fail its job.
PlayBackReq* ActionLogOf(const KwQueuedWork& work, const StreamKey& key) {
  PlayBackReq* request = QueuedActionLog(work);
  if (request == nullptr) return nullptr;
  auto* stream = dynamic_cast<const StreamInfo*>(request->FindMessage(PlayBackReq::kStreamInfo));
  return stream != nullptr && StreamKey(*stream) == key ? request : nullptr;
}

// A log re-queued by the job commit comes with a request that names no
// backup type or times; the log's header, the backup's own copy of the
// stream, does. The request keeps what it says (where the job is indexed)
// and takes from the header only what it leaves unset.
void CompleteFromLogHeader(StreamInfo& stream, const LxMessageBase* header) {
  const auto* logHeader = dynamic_cast<const Indexing::LogHeader*>(header);
  const LxMessageBase* logStream =
      logHeader != nullptr ? logHeader->FindMessage(Indexing::LogHeader::kStreamInfo) : nullptr;
  if (logStream == nullptr) return;
  for (const uint32_t field :
       {StreamInfo::kBackupType, StreamInfo::kStartTime, StreamInfo::kEndTime}) {
    if (stream.GetUInt32(field) == 0) stream.SetUInt32(field, logStream->GetUInt32(field));
  }
}

class ExchangeLogWalk {
 public:
  ExchangeLogWalk(IdxExchangeApp& app, StreamInfo& stream, long long serialId,
                  unsigned int reconTaskId, unsigned int& counter)
      : m_app(app),
        m_stream(stream),
        m_key(stream),
        m_dbGroup(stream.GetString(StreamInfo::kDbGroup)),
        m_dbName(stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName)),
        m_serialId(serialId),
        m_reconTaskId(reconTaskId),
        m_counter(counter) {}

  CUrError Run(const std::string& firstLog);

 private:
  // What a step leaves the walk to do.
  enum Next { kGoOn, kEndWalk, kReturn };
  // How the log being handled ended.
  enum class LogEnd { kPlayed, kFailed, kSkipped, kDropped, kDeferred, kNotReached };

  static const char* LogEndName(LogEnd end);
  // The one line that says how the log ended.
  void LogEnded(const std::string& path, LogEnd end);

  Next HandleLog(size_t position, const std::string& path);
  // HandleLog, with an exception taken as the log's failure.
  Next HandleLogGuarded(size_t position, const std::string& path);
  Next SetUpJob(const std::string& path, const LxMessageBase* header);
  Next Decide(const std::string& path, const std::string& logName, LxMessageBaseFileHandler& reader,
              CUrFile& file);
  // Plays one log; kEndWalk once the job is committed.
  Next Play(const std::string& path, const std::string& logName, LxMessageBaseFileHandler& reader,
            CUrFile& file);
  Next TakeQueuedLogs(size_t position, const std::string& path);
  // The job failed before: the call returns success at once.
  Next SkipForJobError(const std::string& path);
  void LogTiming(double seconds, unsigned long long items, unsigned long long skipped,
                 const std::string& path);
  CUrError EndWalk();
  std::string JobIdentifier() const;
  // The job of the stream, when the database manager knows it.
  BackupJobInfo* FindJob();
  // Its logs wait for its commit file.
  bool IsRunningJob(const BackupJobInfo& job) const;

  IdxExchangeApp& m_app;
  StreamInfo& m_stream;
  const StreamKey m_key;
  const std::string m_dbGroup;
  const std::string m_dbName;
  const long long m_serialId;
  const unsigned int m_reconTaskId;
  unsigned int& m_counter;
  Utils::DbgLogger m_logger;

  std::vector<std::string> m_logs;
  CUrError m_result = CUrError::Success();
  CUrError m_returned = CUrError::Success();  // a result returned at once
  std::string m_jobIdentifier;
  BackupJobInfo* m_job = nullptr;
  AccessJobInfo m_access;
  uint64_t m_jobIdNumber = 0;
  bool m_jobEndCalled = false;
  // Set by the step that decides the handled log's fate; a step that
  // leaves it unset ended the log with an error.
  LogEnd m_logEnd = LogEnd::kFailed;
};

const char* ExchangeLogWalk::LogEndName(LogEnd end) {
  switch (end) {
    case LogEnd::kPlayed:
      return "played";
    case LogEnd::kFailed:
      return "failed";
    case LogEnd::kSkipped:
      return "skipped";
    case LogEnd::kDropped:
      return "dropped";
    case LogEnd::kDeferred:
      return "deferred";
    case LogEnd::kNotReached:
      return "not reached";
  }
  return "failed";
}

void ExchangeLogWalk::LogEnded(const std::string& path, LogEnd end) {
  // A failed log's line is among the error lines its job shows.
  EV_LOG(m_logger, end == LogEnd::kFailed ? -1 : 1, "Action log [%s] ended: %s", path.c_str(),
         LogEndName(end));
}

CUrError ExchangeLogWalk::Run(const std::string& firstLog) {
  m_logs.push_back(firstLog);
  // The list grows while it is walked; entries are copied out first.
  Next next = kGoOn;
  size_t i = 0;
  for (; i < m_logs.size() && next == kGoOn; ++i) {
    const std::string path = m_logs[i];
    m_logEnd = LogEnd::kFailed;
    next = HandleLogGuarded(i, path);
    LogEnded(path, m_logEnd);
  }
  for (; i < m_logs.size(); ++i) LogEnded(m_logs[i], LogEnd::kNotReached);
  if (next == kReturn) return m_returned;
  return EndWalk();
}

ExchangeLogWalk::Next ExchangeLogWalk::HandleLogGuarded(size_t position,
                                                        const std::string& path) {
  // An exception ends the walk as the log's failure would: the log keeps
  // the outcome its steps set (a played log whose job end threw stays
  // played), the logs after it are not reached, and the job's failure is
  // ended or held for its commit file.
  try {
    return HandleLog(position, path);
  } catch (const std::exception& thrown) {
    EV_LOG(m_logger, -1, "Playback of [%s] ended with an exception [%s]", path.c_str(),
           thrown.what());
    m_result = FXERR(1001, "Playback of [%s] ended with an exception [%s]", path.c_str(),
                     thrown.what());
    return kEndWalk;
  }
}

ExchangeLogWalk::Next ExchangeLogWalk::HandleLog(size_t position, const std::string& path) {
  EV_LOG(m_logger, 2, "Starting playback of log at [%s]", path.c_str());
  CUrFile file;
  CUrError err = file.Open(path, 0, kLogFileMode);
  if (err.IsError()) {
    m_result = FXPUSH(err);
    return kEndWalk;
  }
  bool isActionLog = false;
  err = ActionLogValidator::IsActionLogFile(file, isActionLog);
  if (err.IsError() || !isActionLog) {
    m_result = err.IsError() ? err : FXERR(22, "This is not a valid action log [%s]", path.c_str());
    return kEndWalk;
  }
  const std::string logName = CUrPath::GetBaseName(path);
  LxMessageBaseFileHandler reader(file);
  std::unique_ptr<LxMessageBase> header;  // the log's copy of the stream
  if (reader.GetObjectFromFile(header) != 0) {
    m_result = FXERR(22, "XML file read error [%s]", path.c_str());
    return kEndWalk;
  }
  if (position == 0) {
    const Next setUp = SetUpJob(path, header.get());
    if (setUp != kGoOn) return setUp;
  }
  if (m_job->GetError().IsError() ||
      m_job->IsStreamErrorFound(m_key.streamId, m_key.view, m_key.part)) {
    const CUrString text = CUrString::Format(
        m_job->GetError().IsError()
            ? "Job Error was found before in processing the job so skipping log [{1}]"
            : "Stream error found before processing the job so skipping log [{1}]",
        path);
    EV_LOG(m_logger, 1, "%s", text.c_str());
    m_logEnd = LogEnd::kSkipped;
    m_returned = CUrError::Success();
    return kReturn;
  }
  const Next decided = Decide(path, logName, reader, file);
  if (decided != kGoOn) return decided;
  header.reset();
  const Next taken = TakeQueuedLogs(position, path);
  file.Close();
  return taken;
}

std::string ExchangeLogWalk::JobIdentifier() const {
  return IdxLuceneDbManager::Instance()->BackupJobIdentifier(
      m_dbGroup, m_dbName, m_key.jobId, m_stream.GetUInt32(StreamInfo::kJobType));
}

ExchangeLogWalk::Next ExchangeLogWalk::SetUpJob(const std::string& path,
                                                const LxMessageBase* header) {
  m_jobIdentifier = JobIdentifier();
  if (m_jobIdentifier.empty()) {
    const CUrString text =
        CUrString::Format("Cannot determine job identifier for log at [{1}]", path);
    EV_LOG(m_logger, 1, "%s", text.c_str());
    // Ending with success would leave the log unplayed and its job waiting.
    m_result = FXERR(1001, "Cannot determine job identifier for log at [%s]", path.c_str());
    return kEndWalk;
  }
  bool created = false;
  bool ended = false;
  m_job = dynamic_cast<BackupJobInfo*>(m_app.JobInfoOfAttempt(
      kJobTypeBackup, m_jobIdentifier, m_dbGroup, m_dbName, m_key.jobId,
      static_cast<int32_t>(m_stream.GetUInt32(StreamInfo::kDeploymentNumber)), created, ended));
  if (ended) {
    // A log of an attempt that ended while it waited plays nothing of it.
    m_logEnd = LogEnd::kDropped;
    m_returned = CUrError::Success();
    return kReturn;
  }
  if (m_job == nullptr) {
    EV_LOG(m_logger, -1, "Cannot create jobInfo object");
    m_result = FXERR(1001, "Cannot create jobInfo object");
    return kEndWalk;
  }
  m_access.SetJobInfo(m_job);
  CompleteFromLogHeader(m_stream, header);
  m_job->SetPropertiesFromStreamInfo(m_stream);
  if (m_job->GetError().IsError()) {
    m_logEnd = LogEnd::kSkipped;
    return SkipForJobError(path);
  }
  m_jobIdNumber = m_job->GetJobId();
  m_app.SetJobInfoObject(m_job);

  const std::string appGuid = m_stream.GetString(StreamInfo::kAppGuid);
  CUrError err = m_app.populateAppInfo(m_dbGroup, appGuid);
  if (err.IsError()) {
    EV_LOG(m_logger, -1,
           "Failed to populate AppInfo for backupsetGUID[%s] for appGUID[%s] with error[%s]",
           m_dbGroup.c_str(), appGuid.c_str(), err.AsString().c_str());
    m_result = err;  // the job's failure, which its end reports once
    return kEndWalk;
  }
  const db_params_t params(m_dbGroup, m_dbName);
  err = m_app.OpenDb(params, kPlaybackDbMode);
  if (err.IsError()) {
    m_result = FXPUSH(err);
    return kEndWalk;
  }
  if (m_app.isReconstruction(m_reconTaskId) && m_app.isLiveUpdateJob()) {
    err = m_app.SubmitCommitChunk(appGuid, m_jobIdNumber, params);
    if (err.IsError()) {
      m_result = FXPUSH(err);  // the job's failure, which its end reports once
      return kEndWalk;
    }
  }
  return kGoOn;
}

ExchangeLogWalk::Next ExchangeLogWalk::Decide(const std::string& path, const std::string& logName,
                                              LxMessageBaseFileHandler& reader, CUrFile& file) {
  const bool runningJob = IsRunningJob(*m_job);
  const int32_t decision =
      runningJob ? -1 : m_job->ShouldPlayLogFile(m_key.streamId, m_key.view, m_key.part, logName);
  ++m_counter;
  if (decision < 1) {
    const CUrString text = CUrString::Format(
        runningJob
            ? "Dropping the log file[{1}] for running job as job commit is not yet received."
            : "Log file already played back/Invalid Stream [{1}] so skipping it.",
        path);
    EV_LOG(m_logger, runningJob ? 3 : -1, "%s", text.c_str());
    m_logEnd = runningJob ? LogEnd::kDropped : LogEnd::kSkipped;
    return kGoOn;
  }
  if (decision == 1) return Play(path, logName, reader, file);
  if (m_reconTaskId == 0 && m_job->IsJobCommitReceived()) {
    m_app.preparePendingLogFiles(m_job, &m_stream, m_logs);  // this log is among them
    m_logEnd = LogEnd::kDeferred;
  } else {
    const CUrString text =
        CUrString::Format("Few earlier logs were not played back. so dropping [{1}].", path);
    EV_LOG(m_logger, -1, "%s", text.c_str());
    m_logEnd = LogEnd::kDropped;
  }
  return kGoOn;
}

ExchangeLogWalk::Next ExchangeLogWalk::Play(const std::string& path, const std::string& logName,
                                            LxMessageBaseFileHandler& reader, CUrFile& file) {
  CStopWatch stopwatch;
  stopwatch.Start();
  unsigned long items = 0;
  unsigned long long skipped = 0;
  m_result = m_app.PlayActionLog(m_stream, reader, items, skipped);
  const int induced = InducedErrorStreams();
  if (induced != 0 && static_cast<int32_t>(m_job->getNumSuccessfullStreams()) >= induced) {
    m_result = FXERR(1001, "Error induced after playing back [%u] streams",
                     static_cast<unsigned>(induced));
    EV_LOG(m_logger, -1, "Error induced after playing back [%u] streams.",
           static_cast<unsigned>(induced));
  }
  // What the log took is sent, and what it sent answered for, whatever its
  // outcome: nothing of it, no failure of its batch in flight and no
  // document Solr refused, is left for the next log to answer for.
  const CUrError flushed = m_app.FlushDocuments("End of action log file.");
  if (!m_result.IsError()) m_result = flushed;
  m_app.recordRefusedDocuments(m_job, path);
  m_logEnd = m_result.IsError() ? LogEnd::kFailed : LogEnd::kPlayed;
  if (!m_result.IsError()) {
    m_job->UpdateLastPlayedLog(m_key.streamId, m_key.view, m_key.part, logName, kLogPlayed);
  } else {
    m_job->UpdateLastPlayedLog(m_key.streamId, m_key.view, m_key.part, logName, kLogFailed);
    EV_LOG(m_logger, -1, "Error while playing log [%s] with error [%s]", path.c_str(),
           m_result.AsString().c_str());
    m_result = CUrError::Success();
    // Before its commit file, the stream's failure is the commit file's to
    // end the job with: the stream's later logs only skip, and would end
    // nothing.
    if (m_app.HoldFailureForCommitFile()) {
      LogTiming(stopwatch.Stop(), items, skipped, path);
      return kGoOn;
    }
  }
  LogTiming(stopwatch.Stop(), items, skipped, path);

  const bool complete = m_job->IsAllLogsPlayed();
  const bool failed = !complete && m_job->IsPlayBackDoneWithErrors();
  if (!complete && !failed) return kGoOn;
  file.Close();
  m_jobEndCalled = true;
  m_result = m_app.CommitJob(m_jobIdentifier, &m_stream, m_reconTaskId, failed);
  return kEndWalk;
}

void ExchangeLogWalk::LogTiming(double seconds, unsigned long long items,
                                unsigned long long skipped, const std::string& path) {
  const int32_t added = static_cast<int32_t>(items - skipped);
  if (skipped == 0) {
    EV_LOG(m_logger, -1, "Took [%f] secs for [%d] items in Playing the Log File [%s]", seconds,
           added, path.c_str());
  } else if (added != 0) {
    EV_LOG(m_logger, -1,
           "Took [%f] secs for adding [%d] items with skipped[%llu] items in Playing the Log File [%s]",
           seconds, added, skipped, path.c_str());
  } else {
    EV_LOG(m_logger, 2, "Took [%f] secs with skipped[%llu] items in Playing the Log File [%s]",
           seconds, skipped, path.c_str());
  }
}

ExchangeLogWalk::Next ExchangeLogWalk::TakeQueuedLogs(size_t position, const std::string& path) {
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  if (m_serialId == 0 || pool == nullptr || position >= kPickLimit) return kGoOn;
  if (pool->getPendingWorkCount(m_serialId) == 0) return kGoOn;
  if (m_job->GetError().IsError()) return SkipForJobError(path);
  std::list<KwQueuedWork> taken;
  const JobEndRecord& attempt = *m_job->EndRecord();
  const int count = pool->fetchQueuedWorkersWhile(
      m_serialId, taken, static_cast<unsigned>(kPickLimit - position),
      [this, &attempt](const KwQueuedWork& work) {
        return ActionLogOf(work, m_key) != nullptr &&
               QueuedForAttempt(work, attempt, m_jobIdentifier);
      });
  EV_LOG(m_logger, 1, "Picked [%d] log from the thread pool", count);
  for (const KwQueuedWork& work : taken) {
    std::unique_ptr<PlayBackMsgParam> item(static_cast<PlayBackMsgParam*>(work.item));
    m_logs.push_back(ActionLogOf(work, m_key)->GetString(PlayBackReq::kPath));
  }
  return kGoOn;
}

ExchangeLogWalk::Next ExchangeLogWalk::SkipForJobError(const std::string& path) {
  const CUrString text = CUrString::Format(
      "Error was found before in processing the job so skipping log [{1}]", path);
  EV_LOG(m_logger, 1, "%s", text.c_str());
  m_returned = CUrError::Success();
  return kReturn;
}

CUrError ExchangeLogWalk::EndWalk() {
  m_app.CloseDb();  // what it could not send is the failed flush's to report
  // A job end that ran answered for the walk: its report is made.
  if (!m_result.IsError() || m_jobEndCalled) return m_result;
  BackupJobInfo* job = m_job != nullptr ? m_job : FindJob();
  if (job != nullptr && IsRunningJob(*job)) {
    // Like every log of a running job, this one waits for the commit
    // file, which queues it again: the job has not failed yet.
    EV_LOG(m_logger, -1, "Dropping the log file for running job [%lld] after error [%s]",
           static_cast<long long>(m_key.jobId), m_result.AsString().c_str());
    return CUrError::Success();
  }
  EV_LOG(m_logger, -1, "Error [%s], setting job [%lld] to error state",
         m_result.AsString().c_str(), static_cast<long long>(m_jobIdNumber));
  if (job == nullptr) return m_result;  // no job holds it: the worker reports it
  // It answers with the job's error, held for the commit file or ended now.
  m_jobEndCalled =
      m_app.EndOrHoldJobFailure(*job, m_result, m_jobIdentifier, m_stream, m_reconTaskId);
  return m_result;
}

bool ExchangeLogWalk::IsRunningJob(const BackupJobInfo& job) const {
  return m_app.deferredPlayback() && m_reconTaskId == 0 && !job.IsJobCommitReceived();
}

BackupJobInfo* ExchangeLogWalk::FindJob() {
  // A log that could not be read before the job was set up still fails
  // the job it belongs to, made now when it is its first log: the job
  // holds the failure for its commit file, whose end reports it once.
  const std::string identifier = JobIdentifier();
  if (identifier.empty()) return nullptr;
  bool created = false;
  bool ended = false;
  auto* job = dynamic_cast<BackupJobInfo*>(m_app.JobInfoOfAttempt(
      kJobTypeBackup, identifier, m_dbGroup, m_dbName, m_key.jobId,
      static_cast<int32_t>(m_stream.GetUInt32(StreamInfo::kDeploymentNumber)), created, ended));
  // The attempt of a log that ended while it waited answers for it.
  if (job == nullptr) return nullptr;
  m_jobIdentifier = identifier;
  m_access.SetJobInfo(job);
  return job;
}

}  // namespace

CUrError IdxExchangeApp::PlayActionLog(const std::string& path, long long serialId,
                                       unsigned int& counter, unsigned long /*jobId*/,
                                       unsigned int reconTaskId, StreamInfo* stream) {
  // Every way a log can end writes its line, these two before any walk.
  Utils::DbgLogger logger;
  if (stream == nullptr) {
    EV_LOG(logger, -1, "Action log [%s] ended: failed", path.c_str());
    return FXERR(22, "No stream for the action log [%s]", path.c_str());
  }
  if (IdxLuceneDbManager::Instance()->IsShutDownInitiated()) {
    EV_LOG(logger, 1, "Action log [%s] ended: not reached", path.c_str());
    return CUrError::Success();
  }
  InducedErrorStreams();
  return ExchangeLogWalk(*this, *stream, serialId, reconTaskId, counter).Run(path);
}

CUrError IdxExchangeApp::PlayActionLog(StreamInfo& stream, LxMessageBaseFileHandler& reader,
                                       unsigned long& itemCount,
                                       unsigned long long& skippedCount) {
  // What cannot change within the job is asked once for the log's items.
  struct LogScope {
    explicit LogScope(IdxExchangeApp& app) : state(app.m_jobState) {
      state.BeginLog(app.GetJobInfoObject());
    }
    ~LogScope() { state.EndLog(); }
    PlaybackJobState& state;
  } scope(*this);
  // The database may have moved to another Solr server since the walk's
  // first log opened it: each log's documents go where it is now. The log
  // whose set-up has just read the database's server record goes by it.
  IndexingJobInfo* job = GetJobInfoObject();
  if (job != nullptr && !TakeServerReadFor(job->GetDbGroup(), job->GetDbName())) {
    CUrError err = InitializeSolrEngine(db_params_t(job->GetDbGroup(), job->GetDbName()), true);
    m_serverReadForNextLog = false;
    if (err.IsError()) return FXPUSH(err);
  }
  return IdxLuceneApp::PlayActionLog(stream, reader, itemCount, skippedCount);
}

CUrError IdxExchangeApp::FlushDocuments(std::string reason) {
  // Any job may hold both: a live-update job's add commands fill the Solr
  // client, and live-update commands reach the batch in any job. A log is
  // recorded as played only once everything it took has been sent.
  // Documents Solr refused are the failures of their items, not of the
  // flush: the routing state keeps them for the log's end.
  const CUrError documents = m_solrEngineInfo.flushDocuments(reason);
  const CUrError liveUpdates = m_liveUpdateBatch.flushDocuments();
  return documents.IsError() ? documents : liveUpdates;
}

}  // namespace I2
