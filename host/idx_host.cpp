#include "host/idx_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <utility>

#include "core/idx_lucene_app.h"
#include "host/job_directory.h"
#include "host/job_end_count.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"

namespace I2 {

namespace {

// The application type whose live-update handler answers on the caller's
// thread and leaves the request with it.
constexpr unsigned long kExchangeAppType = 137;
// The one Solr cloud every database of the host lives on.
constexpr char kLocalCloud[] = "local";

const char* KindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::kPlayback:
      return "playback";
    case RequestKind::kBrowse:
      return "browse";
    case RequestKind::kDataAging:
      return "data aging";
    case RequestKind::kLiveUpdate:
      return "live update";
    case RequestKind::kReconstruction:
      return "reconstruction";
  }
  return "unknown";
}

CUrError CallHandler(IdxApp& app, RequestKind kind, MsgHandlerParam* param) {
  switch (kind) {
    case RequestKind::kPlayback:
      return app.HandlePlayBackReqMsg(param);
    case RequestKind::kBrowse:
      return app.HandleBrowseReqMsg(param);
    case RequestKind::kDataAging:
      return app.HandleDataAgingReqMsg(param);
    case RequestKind::kLiveUpdate:
      return app.HandleLiveUpdateReq(param);
    case RequestKind::kReconstruction:
      return app.ProcessIdxReconstructionReq(param);
  }
  return FXERR(22, "Unknown request kind");
}

// Whether the handler's caller still owns the request parameter after the
// handler returned: after a refusal always; after success only where the
// handler serves the request without queuing it.
bool CallerKeepsParam(RequestKind kind, unsigned long appType, const CUrError& result) {
  if (result.IsError()) return true;
  if (kind == RequestKind::kReconstruction) return true;
  return kind == RequestKind::kLiveUpdate && appType == kExchangeAppType;
}

// The database a request names: (group, name), or empty texts.
std::pair<std::string, std::string> DatabaseOfRequest(const LxMessageBase& message) {
  if (auto* playback = dynamic_cast<const Indexing::PlayBackReq*>(&message)) {
    const LxMessageBase* stream = playback->FindMessage(Indexing::PlayBackReq::kStreamInfo);
    const LxMessageBase* db =
        stream != nullptr ? stream->FindMessage(Indexing::StreamInfo::kDatabase) : nullptr;
    if (db != nullptr) {
      return {stream->GetString(Indexing::StreamInfo::kDbGroup),
              db->GetString(databrowse::DatabaseInfo::kDbName)};
    }
  } else if (auto* live = dynamic_cast<const Indexing::IdxLiveUpdateReq*>(&message)) {
    const LxMessageBase* db = live->FindMessage(Indexing::IdxLiveUpdateReq::kDatabase);
    if (db != nullptr) {
      return {live->GetString(Indexing::IdxLiveUpdateReq::kDbGroup),
              db->GetString(databrowse::DatabaseInfo::kDbName)};
    }
  }
  return {};
}

// Names the collection of (group, name) unless the manager knows one.
void KnowCollection(const std::string& dbGroup, const std::string& dbName,
                    const std::string& collection) {
  IdxSolrCollectionMgr* collections = IdxSolrCollectionMgr::Instance();
  std::string name;
  if (collections->getCollectionName(dbGroup, dbName, 0, name, false, 0).IsError()) {
    collections->SetCollection(dbGroup, dbName, collection);
  }
}

// The index server knows the collection and the cloud of every database it
// serves; this one names a database's collection "<group>_<name>" the first
// time a request names the database, and places it on one local cloud. The
// agent applications' playback asks for the collection with the database
// name in the group's place as well, so that key names it too.
void KnowDatabase(const std::pair<std::string, std::string>& database) {
  const std::string& dbGroup = database.first;
  const std::string& dbName = database.second;
  if (dbGroup.empty() || dbName.empty()) return;
  const std::string collection = dbGroup + "_" + dbName;
  KnowCollection(dbGroup, dbName, collection);
  KnowCollection(dbName, dbName, collection);
  Utils::IdxDbInfoCache::CloudDetails cloud;
  cloud.cloudName = kLocalCloud;
  Utils::IdxDbInfoCache::Instance()->SetCloudDetails(dbGroup, dbName, cloud);
}

// How long one wait for the pools lasts before the host prints what
// finished meanwhile.
constexpr int kWaitSliceMs = 50;

bool IsIdle(KwThreadPool* pool, int timeoutMs) {
  return pool == nullptr || pool->waitForAllThreads(false, false, false, timeoutMs);
}

}  // namespace

CUrError KindOfRequest(const LxMessageBase& message, RequestKind& kind) {
  if (dynamic_cast<const Indexing::PlayBackReq*>(&message) != nullptr) {
    kind = RequestKind::kPlayback;
  } else if (dynamic_cast<const databrowse::BrowseRequest*>(&message) != nullptr) {
    kind = RequestKind::kBrowse;
  } else if (dynamic_cast<const Indexing::AfileTobackupSetGUID*>(&message) != nullptr) {
    kind = RequestKind::kDataAging;
  } else if (dynamic_cast<const Indexing::IdxLiveUpdateReq*>(&message) != nullptr) {
    kind = RequestKind::kLiveUpdate;
  } else if (dynamic_cast<const Indexing::IdxReconstructionReq*>(&message) != nullptr) {
    kind = RequestKind::kReconstruction;
  } else {
    return FXERR(22, "No handler takes a message of class [%s]", message.GetClassName());
  }
  return CUrError::Success();
}

bool AppTypeOfRequest(const LxMessageBase& message, unsigned long& appType) {
  if (auto* playback = dynamic_cast<const Indexing::PlayBackReq*>(&message)) {
    const LxMessageBase* stream = playback->FindMessage(Indexing::PlayBackReq::kStreamInfo);
    if (stream == nullptr) return false;
    appType = stream->GetUInt32(Indexing::StreamInfo::kAppType);
    return true;
  }
  if (auto* browse = dynamic_cast<const databrowse::BrowseRequest*>(&message)) {
    // The type of the request header, else the application of the entity.
    const LxMessageBase* header = browse->FindMessage(databrowse::BrowseRequest::kHeader);
    const LxMessageBase* info =
        header != nullptr ? header->FindMessage(databrowse::BrowseHeader::kReqInfo) : nullptr;
    appType = info != nullptr
                  ? static_cast<unsigned long>(info->GetInt64(databrowse::BrowseReqInfo::kAppType))
                  : 0;
    const LxMessageBase* entity = browse->FindMessage(databrowse::BrowseRequest::kEntity);
    if (appType == 0 && entity != nullptr) {
      appType =
          static_cast<unsigned long>(entity->GetInt64(KwEntities::GenericEntity::kApplicationId));
    }
    return appType != 0;
  }
  if (auto* aging = dynamic_cast<const Indexing::AfileTobackupSetGUID*>(&message)) {
    appType = aging->GetUInt32(Indexing::AfileTobackupSetGUID::kAppType);
    return true;
  }
  if (auto* live = dynamic_cast<const Indexing::IdxLiveUpdateReq*>(&message)) {
    appType = live->GetUInt32(Indexing::IdxLiveUpdateReq::kAppType);
    return true;
  }
  if (auto* recon = dynamic_cast<const Indexing::IdxReconstructionReq*>(&message)) {
    const LxMessageBase* info = recon->FindMessage(Indexing::IdxReconstructionReq::kReconstruction);
    if (info == nullptr) return false;
    appType = info->GetUInt32(Indexing::IdxReconstructionInfo::kAppType);
    return true;
  }
  return false;
}

IdxHost::IdxHost(FILE* out) : m_out(out) {
  m_server.SetFinishHandler([this](int64_t handle) {
    {
      std::lock_guard<std::mutex> lock(m_finishedMutex);
      m_finished.push_back(handle);
    }
    m_sessionFinished.notify_one();
  });
}

IdxHost::~IdxHost() {
  // No request may end, and call the handler, once the host is gone.
  while (!PoolsIdle(-1)) continue;
  m_server.SetFinishHandler(nullptr);
}

CUrError IdxHost::Load(const std::string& libraryFile) { return m_library.Load(libraryFile); }

CUrError IdxHost::Submit(std::unique_ptr<LxMessageBase> message, const std::string& label,
                         unsigned long appType) {
  if (m_library.factory() == nullptr) return FXERR(22, "No library loaded");
  WaitForRoom();
  RequestKind kind;
  CUrError err = KindOfRequest(*message, kind);
  if (err.IsError()) return FXERR(22, "%s: %s", label.c_str(), err.AsString().c_str());
  if (appType == 0 && !AppTypeOfRequest(*message, appType)) {
    return FXERR(22, "%s: the %s request names no application type; give one with --app-type",
                 label.c_str(), KindName(kind));
  }
  std::unique_ptr<IdxApp> app(m_library.factory()(appType));
  if (!app) {
    return FXERR(22, "%s: no application class serves application type [%lu]", label.c_str(),
                 appType);
  }

  KnowDatabase(DatabaseOfRequest(*message));

  const int64_t handle = ++m_nextHandle;
  err = m_server.OpenSession(handle);
  if (err.IsError()) return FXPUSH(err);
  m_open.emplace(handle, label);
  ++m_requests;
  auto param = std::make_unique<MsgHandlerParam>(message.release(), handle, &m_server);
  const CUrError result = CallHandler(*app, kind, param.get());
  if (!CallerKeepsParam(kind, appType, result)) param.release();  // the work item owns it now

  if (result.IsError()) {
    ++m_refused;
    Print("request %lld (%s, %s): refused: %s\n", static_cast<long long>(handle),
                 KindName(kind), label.c_str(), result.AsString().c_str());
  } else {
    Print("request %lld (%s, %s): accepted\n", static_cast<long long>(handle),
                 KindName(kind), label.c_str());
  }
  return CUrError::Success();
}

CUrError IdxHost::PlayJob(const std::string& dir, unsigned long appType) {
  if (m_library.factory() == nullptr) return FXERR(22, "No library loaded");
  JobDirectory job;
  CUrError err = ReadJobDirectory(dir, job);
  if (err.IsError()) return FXPUSH(err);
  if (appType == 0) {
    appType = job.stream.GetUInt32(Indexing::StreamInfo::kAppType);
  } else {
    // The work items make their application objects of the type the
    // request's stream names, so the job is played as the given type's.
    job.stream.SetUInt32(Indexing::StreamInfo::kAppType, static_cast<uint32_t>(appType));
  }
  std::unique_ptr<IdxLuceneApp> app(m_library.factory()(appType));
  if (!app) {
    return FXERR(22, "Job [%s]: no application class serves application type [%lu]", dir.c_str(),
                 appType);
  }
  std::string dbDir;
  err = StageJob(*app, job, dbDir);
  if (err.IsError()) return FXPUSH(err);
  app.reset();
  // Made one at a time as they are sent: a job of many logs costs the host
  // no more than a job of one.
  err = ForEachPlaybackRequest(job, dbDir, [&](StagedRequest staged) {
    return Submit(std::move(staged.request), staged.label, appType);
  });
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

bool IdxHost::PoolsIdle(int timeoutMs) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  // Work on one pool can queue work on the other: both must be idle at the
  // same time.
  if (!IsIdle(db->GetDbPool(), timeoutMs) || !IsIdle(db->GetBrowseThreadPool(), timeoutMs)) {
    return false;
  }
  return IsIdle(db->GetDbPool(), 0) && IsIdle(db->GetBrowseThreadPool(), 0);
}

void IdxHost::WaitForAllWork() {
  while (!PoolsIdle(kWaitSliceMs)) PrintFinishedSessions();
  PrintFinishedSessions();
}

void IdxHost::WaitForRoom() {
  PrintFinishedSessions();
  while (m_open.size() >= kMaxRequestsInProgress && !PoolsIdle(0)) {
    {
      std::unique_lock<std::mutex> lock(m_finishedMutex);
      m_sessionFinished.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs),
                                 [this] { return !m_finished.empty(); });
    }
    PrintFinishedSessions();
  }
}

void IdxHost::PrintFinishedSessions() {
  std::vector<int64_t> finished;
  {
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    finished.swap(m_finished);
  }
  for (int64_t handle : finished) {
    auto it = m_open.find(handle);
    if (it == m_open.end()) continue;
    PrintSession(handle, it->second);
    m_open.erase(it);
  }
}

void IdxHost::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(m_out, format, args);
  va_end(args);
  if (written < 0) NoteOutputError();
}

void IdxHost::NoteOutputError() {
  if (m_outputErrno == 0) m_outputErrno = errno != 0 ? errno : EIO;
}

void IdxHost::PrintSession(int64_t handle, const std::string& label) {
  for (const auto& message : m_server.TakeSentMessages(handle)) {
    ++m_replies;
    Print("reply on session %lld (%s):\n%s\n", static_cast<long long>(handle),
                 label.c_str(), message->ToXml().c_str());
  }
  m_server.CloseSession(handle);
}

void IdxHost::PrintErrorLines(uint64_t jobId) {
  const JobErrorLines::Shown shown = m_errorLines.Of(jobId);
  if (shown.texts.empty()) Print("  error line: none: the library logged no line of level -1 for the job\n");
  for (const auto& text : shown.texts) {
    if (text.second == 1) {
      Print("  error line: %s\n", text.first.c_str());
    } else {
      Print("  error line (%zu times): %s\n", text.second, text.first.c_str());
    }
  }
  if (shown.otherLines != 0) {
    Print("  error line: ... and %zu more lines of other texts\n", shown.otherLines);
  }
}

int IdxHost::Report() {
  WaitForAllWork();
  // With all work done, a session still open belongs to a request parameter
  // someone kept; its replies are all there is.
  for (const auto& open : m_open) PrintSession(open.first, open.second);
  m_open.clear();
  for (const auto& notice : IdxLuceneDbManager::Instance()->GetLogManagerMessages()) {
    Print("notice to the log manager [%s]:\n%s\n", notice.first.c_str(),
                 notice.second->ToXml().c_str());
  }
  const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  for (size_t i = 0; i < ends.size(); ++i) {
    const JobEndReport& end = ends[i];
    Print("job end: client [%s] group [%s] database [%s] job [%llu] job type [%u]: %s\n",
                 end.clientName.c_str(), end.dbGroup.c_str(), end.dbName.c_str(),
                 static_cast<unsigned long long>(end.jobId), end.jobType,
                 end.failed ? "failed" : "committed");
    // Once per job: a job reported failed twice says why once.
    const bool laterOfJob = std::any_of(ends.begin() + i + 1, ends.end(), [&](const JobEndReport& later) {
      return later.jobId == end.jobId;
    });
    if (end.failed && !laterOfJob) PrintErrorLines(end.jobId);
  }
  const JobCounts jobs = CountJobs(ends);
  Print("summary: requests [%llu] refused [%u] replies [%llu] jobs committed [%u] "
        "jobs failed [%u]\n",
        static_cast<unsigned long long>(m_requests), m_refused,
        static_cast<unsigned long long>(m_replies), jobs.committed, jobs.failed);
  if (std::fflush(m_out) != 0) NoteOutputError();
  return (m_refused != 0 || jobs.failed != 0) ? 1 : 0;
}

}  // namespace I2
