#include "core/playback_worker.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "core/log_site.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_end_record.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/base/ur_string.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// One run of the worker. Members are destroyed in reverse order: the item
// (with its request), the application object, the thread's log binding, the
// log file instance and the logger.
class PlaybackRun {
 public:
  PlaybackRun(const FXCodeLocation& site, std::unique_ptr<PlayBackMsgParam> item,
              PlayBackReq& request, StreamInfo& stream, PlaybackAppMaker makeApp)
      : m_item(std::move(item)),
        m_site(site),
        m_makeApp(makeApp),
        m_request(request),
        m_stream(stream) {}

  void Run();

 private:
  // Dispatch, with an exception that escapes the application taken as the
  // item's failure: the job's end then answers for it, or the worker
  // reports it, as for any failure.
  CUrError DispatchGuarded(IdxLuceneApp& app);
  void OpenJobLog();
  void LogAttemptEnded();
  CUrError Dispatch(IdxLuceneApp& app);

  Utils::DbgLogger m_logger;
  EvDebugFileInstance m_logFile;
  std::unique_ptr<ThLvlEvDebugFileInstance> m_logBinding;
  std::unique_ptr<IdxLuceneApp> m_app;
  std::unique_ptr<PlayBackMsgParam> m_item;

  const FXCodeLocation m_site;  // the worker operation the run logs as
  PlaybackAppMaker m_makeApp;
  PlayBackReq& m_request;
  StreamInfo& m_stream;
  std::string m_dbGroup;
  std::string m_dbName;
  std::string m_path;
  std::string m_clientName;
  uint64_t m_jobId = 0;
  uint32_t m_jobType = 0;
  uint32_t m_context = 0;
  uint32_t m_reconTaskId = 0;
};

void PlaybackRun::OpenJobLog() {
  // A recovery-point database logs under the recovery point's job.
  const uint64_t recoveryPointJobId =
      IdxLuceneDbManager::Instance()->getRecoveryPointJobId(m_dbGroup, m_dbName);
  const long long logJobId =
      static_cast<long long>(recoveryPointJobId >= 1 ? recoveryPointJobId : m_jobId);
  m_logger.initialize(&m_logFile, EvDebug::getLogId("IndexServer"), logJobId, false, "");
  if (logJobId != 0) m_logger.setJobId(logJobId);
  m_logBinding = std::make_unique<ThLvlEvDebugFileInstance>(&m_logFile);
  m_logger.m_level = m_logger.getDebugLevel();
}

void PlaybackRun::Run() {
  m_dbGroup = m_stream.GetString(StreamInfo::kDbGroup);
  m_dbName = m_stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName);
  m_path = m_request.GetString(PlayBackReq::kPath);
  m_clientName = m_stream.GetString(StreamInfo::kClientName);
  m_jobId = m_stream.GetUInt64(StreamInfo::kJobId);
  m_jobType = m_stream.GetUInt32(StreamInfo::kJobType);
  m_context = m_request.GetUInt32(PlayBackReq::kContext);
  m_reconTaskId = m_request.GetUInt32(PlayBackReq::kReconTaskId);
  OpenJobLog();

  IDX_LOG_AT(
      m_site, m_logger, 3,
      "Received Log [%s] for playback in from queue for client name [%s], context [%u], Recon Task Id [%u]",
      m_path.c_str(), m_clientName.c_str(), m_context, m_reconTaskId);

  const uint32_t appType = static_cast<uint32_t>(m_stream.GetUInt64(StreamInfo::kAppType));
  m_app.reset(m_makeApp(appType));
  if (!m_app) {
    IDX_LOG_AT(m_site, m_logger, -1,
               " Failed to create LuceneApp object for AppType [%d], EngineType [%d]",
               static_cast<int>(appType), IdxLuceneDbManager::Instance()->GetDbEngineType());
    return;
  }
  if (m_app->ShouldSkipPlayback(m_jobType)) {
    IDX_LOG_AT(
        m_site, m_logger, 7,
        "Skipping job type [%u] Log [%s] for playback in from queue for client name [%s], context [%u], Recon Task Id [%u]",
        m_jobType, m_path.c_str(), m_clientName.c_str(), m_context, m_reconTaskId);
    return;
  }

  // Decided once, before the item looks anything up: an item of an attempt
  // that has ended acts on nothing of the job (a replay's information among
  // it), and that attempt's end answers for it.
  if (!m_app->JoinJobAttempt(m_stream, m_item->attempt, m_item->madeAt)) {
    LogAttemptEnded();
    return;
  }
  CUrError result = DispatchGuarded(*m_app);
  // The item's own failure: answered by the job's end, or it ends the
  // attempt it belongs to, reported once. The report's own result changes
  // nothing for this item.
  const bool commitFile = m_request.GetInt32(PlayBackReq::kRequestType) == kJobCommitRequest;
  if (result.IsError()) m_app->AnswerItemFailure(m_stream, result, commitFile);
}

void PlaybackRun::LogAttemptEnded() {
  const int32_t type = m_request.GetInt32(PlayBackReq::kRequestType);
  IDX_LOG_AT(m_site, m_logger, 1,
             "Work item [%s] of type [%d] belongs to an attempt of job [%llu] that has ended: it "
             "acts on nothing of the job, and that attempt's end answers for it",
             m_path.c_str(), static_cast<int>(type), static_cast<unsigned long long>(m_jobId));
  // The line every way an action log ends writes.
  if (type == kActionLogRequest) {
    IDX_LOG_AT(m_site, m_logger, 1, "Action log [%s] ended: dropped", m_path.c_str());
  }
}

CUrError PlaybackRun::DispatchGuarded(IdxLuceneApp& app) {
  try {
    return Dispatch(app);
  } catch (const CUrError& thrown) {
    IDX_LOG_AT(m_site, m_logger, -1, "Playback of [%s] ended with an exception [%s]",
               m_path.c_str(), thrown.AsString().c_str());
    return thrown;
  } catch (const std::exception& thrown) {
    IDX_LOG_AT(m_site, m_logger, -1, "Playback of [%s] ended with an exception [%s]",
               m_path.c_str(), thrown.what());
    return IDX_ERR_AT(m_site, 1001, "Playback of [%s] ended with an exception [%s]",
                      m_path.c_str(), thrown.what());
  }
}

CUrError PlaybackRun::Dispatch(IdxLuceneApp& app) {
  CUrError result = CUrError::Success();
  const int32_t type = m_request.GetInt32(PlayBackReq::kRequestType);
  switch (type) {
    case kChunkCommitRequest:
      IDX_LOG_AT(m_site, m_logger, 1, "Received chunk commit message.");
      result = app.SubmitCommitChunk(&m_request);
      if (result.IsError()) {
        IDX_LOG_AT(m_site, m_logger, -1, "Error while processing chunk commit message, err [%s]",
                   result.AsString().c_str());
      }
      break;
    case kDirectoryChangeRequest:
      IDX_LOG_AT(m_site, m_logger, -1, "DirChange processing not supported. Ignoring request");
      break;
    case kActionLogRequest:
      if (!app.isJobCommitted(m_jobId, m_dbGroup, m_dbName)) {
        unsigned int counter = 0;
        result =
            app.PlayActionLog(m_path, m_item->serialId, counter, m_jobId, m_reconTaskId, &m_stream);
      } else {
        const CUrString text =
            CUrString::Format("Log file already played back [{1}] so skipping it.", m_path);
        IDX_LOG_AT(m_site, m_logger, 4, "%s", text.c_str());
        // The line every way an action log ends writes, as the walk of an
        // application writes it.
        IDX_LOG_AT(m_site, m_logger, 1, "Action log [%s] ended: skipped", m_path.c_str());
      }
      if (result.IsError()) {
        IDX_LOG_AT(m_site, m_logger, -1, "Error while playing log file, err [%s]",
                   result.AsString().c_str());
      }
      break;
    case kJobCommitRequest:
      IDX_LOG_AT(m_site, m_logger, 1, "Received job commit file [%s]", m_path.c_str());
      result = app.ProcessJobCommit(&m_stream, m_path, m_reconTaskId);
      if (result.IsError()) {
        IDX_LOG_AT(m_site, m_logger, -1, "Error while processing job commit file, err [%s]",
                   result.AsString().c_str());
      }
      break;
    default:
      IDX_LOG_AT(m_site, m_logger, -1, "Unknown playback request type [%d]", type);
      break;
  }
  return result;
}

}  // namespace

void* RunPlayLogFile(void* item, PlaybackAppMaker makeApp, const FXCodeLocation& site) {
  std::unique_ptr<PlayBackMsgParam> playback(static_cast<PlayBackMsgParam*>(item));
  if (!playback || playback->request == nullptr) return nullptr;
  // The request came from outside (or from a job commit): its class is
  // checked, never assumed.
  auto* request = dynamic_cast<PlayBackReq*>(playback->request->GetMessage());
  auto* stream = request != nullptr
                     ? dynamic_cast<StreamInfo*>(&request->GetMessage(PlayBackReq::kStreamInfo))
                     : nullptr;
  if (stream == nullptr) {
    Utils::DbgLogger logger;
    IDX_LOG_AT(site, logger, -1,
               "Work item of the playback worker holds no playback request; dropped");
    return nullptr;
  }
  PlaybackRun(site, std::move(playback), *request, *stream, makeApp).Run();
  return nullptr;
}

PlayBackReq* QueuedActionLog(const KwQueuedWork& work) {
  if (work.body != &IdxLuceneApp::PlayLogFile || work.item == nullptr) return nullptr;
  auto* item = static_cast<PlayBackMsgParam*>(work.item);
  auto* request =
      item->request != nullptr ? dynamic_cast<PlayBackReq*>(item->request->GetMessage()) : nullptr;
  if (request == nullptr || request->GetInt32(PlayBackReq::kRequestType) != kActionLogRequest) {
    return nullptr;
  }
  return request;
}

bool QueuedForAttempt(const KwQueuedWork& work, const JobEndRecord& attempt,
                      const std::string& jobIdentifier) {
  if (work.body != &IdxLuceneApp::PlayLogFile || work.item == nullptr) return false;
  const auto* item = static_cast<const PlayBackMsgParam*>(work.item);
  if (item->attempt != nullptr) return item->attempt.get() == &attempt;
  // Taken, it passes no door of its own: the rule the door asks, asked
  // here. An item queued for no attempt is of the attempt going on when it
  // was made, so of this one only while this one goes on, and only when no
  // attempt of the job ended since it was made.
  ItemAttempt byTime;
  byTime.byTime = true;
  byTime.madeAt = item->madeAt;
  return !attempt.Claimed() &&
         !IdxLuceneDbManager::Instance()->GetJobInfoRegistry().AttemptEnded(jobIdentifier, byTime);
}

void* IdxLuceneApp::PlayLogFile(void* item) {
  return RunPlayLogFile(item, &CreateIdxLuceneApp, FXCODELOC);
}

}  // namespace I2
