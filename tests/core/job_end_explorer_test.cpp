// The job-end explorer: seeded schedules of whole backup jobs, played by the
// real playback worker and application objects on the database pool's
// threads against the recording doubles, each followed, when the job did not
// end well, by a replay of the job in the same process. After every attempt
// the invariants of a job's end are checked:
//   - one accepted job-end report (a refused report, or a shutdown, may
//     leave none);
//   - the follow-ups of a successful end (statistics requests, the
//     committed-jobs cache entry or the metainfo's committed mark, the
//     deletion of the job's logs) exactly once and only after an accepted
//     success, none otherwise;
//   - a replay, like an attempt without fault, commits, and every one of
//     its logs is played;
//   - no job information is held once the attempt has ended (a service
//     that shuts down lets go of it as it ends);
//   - one outcome line per log ("Action log [...] ended: ..."), never two
//     that say it was played.
//
// JOB_END_EXPLORER_SCHEDULES sets how many schedules run (seeds from
// JOB_END_EXPLORER_BASE_SEED on); JOB_END_EXPLORER_SEED runs that one seed
// alone and prints every broken invariant in full, and with
// JOB_END_EXPLORER_LOG_LEVEL=N also every log line up to level N;
// JOB_END_EXPLORER_LIST=1 prints every broken invariant of every schedule.
// A seed fixes the schedule, not how the pool's threads interleave it: a
// break that depends on a race shows again under --gtest_repeat=N.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/idx_app_factory.h"
#include "core/job_end_schedule.h"
#include "core/job_lock.h"
#include "core/job_services_fixture.h"
#include "core/temp_data_root.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/work_items.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/service_settings.h"
#include "platform/services/zentra_call_helper.h"
#include "support/fs_job_files.h"

namespace I2 {
namespace {

using testing::DescribeJobSchedule;
using testing::FreshGuid;
using testing::FreshNumber;
using testing::DrawJobSchedule;
using testing::JobApp;
using testing::JobFault;
using testing::JobSchedule;
using testing::ScheduledItem;

constexpr const char kOffice365Stats[] = "Office365/PopulateIdxStats";
constexpr const char kExchangeStats[] = "PopulateExchangeIdxStats";
constexpr uint32_t kReconTaskId = 7;
// The fault's step runs under a serial id of its own: a stream's queued
// items may be taken out of the pool as playback requests.
constexpr TP_SerialID kFaultSerial = 1;
// Far beyond the longest schedule; a pool that has not drained by then is
// stuck.
constexpr int kDrainLimitMs = 60000;

// The names of the invariants, as the summary counts them.
constexpr const char kOneReport[] = "one accepted report";
constexpr const char kStatsOnce[] = "statistics once, after an accepted success";
constexpr const char kCacheOnce[] = "committed-cache entry only after an accepted success";
constexpr const char kMetainfoMark[] =
    "metainfo committed mark only after an accepted success";
constexpr const char kLogsDeleted[] = "logs deleted only after an accepted success";
constexpr const char kReplayCommits[] = "a replay (or an attempt without fault) commits";
constexpr const char kReplayPlaysAll[] =
    "a replay (or an attempt without fault) plays every log";
constexpr const char kNoJobInfo[] = "no job information held after the attempt";
constexpr const char kOutcomeLines[] = "one outcome line per log";
constexpr const char kDrains[] = "the pool drains";

// Several thousand schedules in a plain build; the sanitizers' builds run
// every step many times slower and explore a tenth as many.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kDefaultSchedules = 500;
#else
constexpr uint64_t kDefaultSchedules = 5000;
#endif

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

uint32_t AppTypeOf(JobApp app) {
  switch (app) {
    case JobApp::kFileSystem: return 17;
    case JobApp::kExchangeBackup:
    case JobApp::kExchangeReconstruction: return 137;
    case JobApp::kTeams: return 200128;
    case JobApp::kSharePoint: return 78;
    case JobApp::kOneDrive: return 200118;
    case JobApp::kAzureAD: return 139;
    case JobApp::kDynamics365: return 200127;
  }
  return 0;
}

// The statistics request a successful end of the job sends, or null. The
// OneDrive request follows every log, not the job end.
const char* JobEndStatsOf(JobApp app) {
  switch (app) {
    case JobApp::kTeams:
    case JobApp::kSharePoint:
    case JobApp::kDynamics365: return kOffice365Stats;
    case JobApp::kExchangeBackup: return kExchangeStats;
    default: return nullptr;
  }
}

bool RecordsCommittedJobs(JobApp app) { return app != JobApp::kFileSystem; }

// The outcome lines of action logs, by log path, as every thread writes
// them.
class OutcomeLines {
 public:
  OutcomeLines()
      : m_capture(1, [this](const EvLogLine& line) { Take(line.text); }) {}

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcomes.clear();
  }
  std::vector<std::string> Of(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_outcomes.find(path);
    return found == m_outcomes.end() ? std::vector<std::string>() : found->second;
  }

 private:
  void Take(const std::string& text) {
    static const std::string kHead = "Action log [";
    static const std::string kEnd = "] ended: ";
    if (text.rfind(kHead, 0) != 0) return;
    const size_t end = text.rfind(kEnd);
    if (end == std::string::npos) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcomes[text.substr(kHead.size(), end - kHead.size())].push_back(
        text.substr(end + kEnd.size()));
  }

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<std::string>> m_outcomes;
  EvDebugCapture m_capture;  // last: the rest is ready before lines come
};

// The metainfo collection the file-system family asks whether a job was
// committed: a job counts as committed once the gateway took its committed
// marker ("UpdateMetadata"). Every other request over HTTP finds a busy
// server, so no schedule reaches the network.
class MetainfoCollection : public Http::HttpTransport {
 public:
  MetainfoCollection() : m_installer(*this) {}

  void MarkCommitted(uint64_t jobId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_committed.insert(jobId);
  }
  bool Committed(uint64_t jobId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_committed.count(jobId) != 0;
  }

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    Http::HttpResponse response;
    static const std::string kCommittedQuery = "IdxIsJobCommitted:true";
    static const std::string kJobId = "JobId:";
    const size_t at = request.url.find(kJobId);
    if (request.url.find(kCommittedQuery) == std::string::npos || at == std::string::npos) {
      response.status = 503;
      response.body = "busy";
      return response;
    }
    const uint64_t jobId = std::strtoull(request.url.c_str() + at + kJobId.size(), nullptr, 10);
    const std::string doc =
        Committed(jobId) ? "<doc><long name=\"JobId\">" + std::to_string(jobId) + "</long></doc>"
                         : "";
    response.status = 200;
    response.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
        "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
        "<result name=\"response\" start=\"0\">" + doc + "</result></response>";
    return response;
  }

 private:
  mutable std::mutex m_mutex;
  std::set<uint64_t> m_committed;
  Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

// The data root of the schedules: thousands of jobs write and delete their
// small logs there, so it lies in memory where the system offers it.
class ExplorerDataRoot {
 public:
  ExplorerDataRoot() {
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    const bool inMemory = std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0;
    const std::filesystem::path base = inMemory ? shm : std::filesystem::temp_directory_path();
    std::string pattern = (base / "idxexplorer.XXXXXX").string();
    if (mkdtemp(&pattern[0]) != nullptr) m_base = pattern;
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, (m_base / "root").string());
    Utils::ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey,
                                       testing::TempDataRoot::kLocalClient);
  }
  ~ExplorerDataRoot() {
    Utils::ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
    Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
    std::error_code ec;
    if (!m_base.empty()) std::filesystem::remove_all(m_base, ec);
  }
  ExplorerDataRoot(const ExplorerDataRoot&) = delete;
  ExplorerDataRoot& operator=(const ExplorerDataRoot&) = delete;

  bool made() const { return !m_base.empty(); }

 private:
  std::filesystem::path m_base;
};

// How often each invariant broke, and the first schedule that broke it.
struct Tally {
  size_t schedules = 0;
  uint64_t firstSeed = 0;
  std::string firstDetail;
  std::map<std::string, size_t> byApp;
  std::map<std::string, size_t> byFault;
};

std::string Breakdown(const std::map<std::string, size_t>& counts) {
  std::string text;
  for (const auto& [name, n] : counts) {
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(n);
  }
  return text;
}

class JobEndExplorerTest : public testing::JobServicesTest {
 protected:
  ExplorerDataRoot m_data;
  MetainfoCollection m_metainfo;
  WebServer::RecordingService m_web;
  JobManager::RecordingJobManager m_jobs;
  OutcomeLines m_outcomes;
};

// One schedule, run: its first attempt with the fault, then the replay when
// the job did not end well. Broken invariants are collected, not asserted,
// so that thousands of schedules make one readable summary.
class ScheduleRun {
 public:
  ScheduleRun(const JobSchedule& schedule, WebServer::RecordingService& web,
              MetainfoCollection& metainfo, OutcomeLines& outcomes)
      : m_schedule(schedule), m_web(web), m_metainfo(metainfo), m_outcomes(outcomes) {
    m_spec.appType = AppTypeOf(schedule.app);
    // The job's logs lie where this index server keeps its own clients'
    // logs, which its clean-up deletes.
    m_spec.clientName = testing::TempDataRoot::kLocalClient;
    m_spec.jobId = FreshNumber();
    m_spec.dbGroup = FreshGuid("6f1d2c3b-aa00-4e11-9b22");
    // Exchange databases are named after their backup set.
    m_spec.dbName = schedule.IsExchange() ? m_spec.dbGroup : "db1";
    m_spec.appGuid = FreshGuid("5a4b3c2d-1e0f-4a1b-8c2d");
    m_files = std::make_unique<FsJobFiles>(m_spec);
    for (size_t i = 0; i < schedule.logs.size(); ++i) {
      FsStreamSpec stream;
      stream.streamId = "stream" + std::to_string(i + 1);
      m_streams.push_back(stream);
    }
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(m_spec.appType));
    m_cleansLogs = app != nullptr && app->ShouldCleanupLogsAfterPlayback();
  }

  // Broken invariants: name, what was seen.
  const std::vector<std::pair<std::string, std::string>>& violations() const {
    return m_violations;
  }

  void Run() {
    Configure(m_schedule.fault != JobFault::kNoSubclient);
    const bool ended = Attempt("attempt", m_schedule.order, m_schedule.fault);
    if (ended || m_stuck) return;
    if (m_schedule.fault == JobFault::kShutdown) {
      // The service starts again: only that clears its shutdown, and with
      // it everything the stopped service held.
      IdxLuceneDbManager::Instance()->Reset();
    }
    Configure(true);
    Attempt("replay", ReplayOrder(), JobFault::kNone);
  }

 private:
  struct Report {
    size_t accepted = 0;
    bool success = false;
  };

  void Violation(const char* name, const std::string& detail) {
    m_violations.emplace_back(name, detail);
  }

  // What the job's services answer; the subclient only when asked.
  void Configure(bool withSubclient) {
    Utils::ConfigObjectTable::Instance().Reset();
    if (withSubclient) {
      Utils::SubclientIdentity identity;
      if (m_schedule.IsExchange()) {
        identity.subclientId = 31;
        identity.clientId = 131;
        identity.backupSetGuid = m_spec.dbGroup;
        identity.exchangeBackupSetType = 1;
        identity.appType = 137;
      } else {
        identity.subclientId = 2147483648ull;
        identity.clientId = 77;
      }
      Utils::ConfigObjectTable::Instance().AddSubclient(m_spec.appGuid, identity);
    }
    if (m_schedule.IsExchange()) {
      DbConfig config;
      config.solrHost = "solr1";
      config.collectionName = "coll1";
      IdxLuceneDbManager::Instance()->SetDbConfig(m_spec.dbGroup, m_spec.dbName, config);
    } else {
      IdxSolrCollectionMgr::Instance()->SetCollection(m_spec.dbGroup, m_spec.dbName, "coll_1");
      IdxSolrCollectionMgr::Instance()->SetCollection(m_spec.dbName, m_spec.dbName, "coll_1");
      Utils::IdxDbInfoCache::Instance()->SetCloudDetails(m_spec.dbGroup, m_spec.dbName,
                                                         Utils::IdxDbInfoCache::CloudDetails{});
    }
  }

  // The web server for one attempt: collects are processed at the first
  // poll; each statistics request notes whether the job's successful end
  // was reported by the time it came.
  void ScriptWeb() {
    m_web.Clear();
    App::GenericAsyncResp processed;
    processed.SetInt64(App::GenericAsyncResp::kStatus, 3);
    m_web.Reply(KwWebSrvrClient::kCollectStatus, processed);
    m_web.Handle("UpdateMetadata", [this](const LxMessageBase&, LxMessageBase*) {
      m_metainfo.MarkCommitted(m_spec.jobId);
      return CUrError::Success();
    });
    for (const char* op : {kOffice365Stats, kExchangeStats}) {
      m_web.Handle(op, [this](const LxMessageBase&, LxMessageBase*) {
        const bool after = ReportSince(m_reportsBefore).success;
        {
          std::lock_guard<std::mutex> lock(m_statsMutex);
          m_statsBeforeSuccess += after ? 0 : 1;
        }
        if (m_statsThrow.exchange(false)) throw std::runtime_error("the statistics request threw");
        return CUrError::Success();
      });
    }
  }

  void WriteFiles(JobFault fault) {
    for (size_t i = 0; i < m_streams.size(); ++i) {
      ASSERT_FALSE(m_files->WriteLogs(m_streams[i], 1, m_schedule.logs[i]).IsError());
    }
    std::vector<std::pair<FsStreamSpec, int64_t>> counts;
    for (size_t i = 0; i < m_streams.size(); ++i) {
      counts.emplace_back(m_streams[i], static_cast<int64_t>(m_schedule.logs[i]));
    }
    ASSERT_FALSE(m_files->WriteCommitFile(counts, m_commitPath).IsError());
    const std::string hit =
        m_files->LogPath(m_streams[static_cast<size_t>(m_schedule.faultStream)],
                         m_schedule.faultLog);
    if (fault == JobFault::kDamagedLog) {
      const auto size = std::filesystem::file_size(hit);
      std::filesystem::resize_file(hit, 8);     // the magic alone
      std::filesystem::resize_file(hit, size);  // then zeros
    } else if (fault == JobFault::kWalkError) {
      std::ofstream(hit, std::ios::trunc) << "plain text";
    }
  }

  TP_SerialID SerialOf(int stream) const {
    const FsStreamSpec& s = m_streams[static_cast<size_t>(stream)];
    return SerialIdOfName(Utils::MangleStreamId(s.streamId, s.view, s.part));
  }

  std::vector<ScheduledItem> ReplayOrder() const {
    std::vector<ScheduledItem> order;
    const uint32_t most = *std::max_element(m_schedule.logs.begin(), m_schedule.logs.end());
    for (uint32_t n = 1; n <= most; ++n) {
      for (size_t i = 0; i < m_streams.size(); ++i) {
        if (n <= m_schedule.logs[i]) order.push_back({ScheduledItem::kLog, static_cast<int>(i), n});
      }
    }
    const ScheduledItem commit{ScheduledItem::kCommitFile, 0, 0};
    if (m_schedule.replayCommitFirst) {
      order.insert(order.begin(), commit);
    } else {
      order.push_back(commit);
    }
    return order;
  }

  struct FaultStep {
    std::function<void()> strike;
  };
  static void* RunFaultStep(void* item) {
    std::unique_ptr<FaultStep> step(static_cast<FaultStep*>(item));
    step->strike();
    return nullptr;
  }

  std::function<void()> StrikeOf(JobFault fault) {
    IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
    switch (fault) {
      case JobFault::kCommitChunkSetUp:
        return [db] { db->SetFailure("GetCloudInfo", 5); };
      case JobFault::kJobLockRefused: {
        const std::string name = JobLockName(m_spec.jobId);
        return [name] { MDLock::RefuseForTesting(name, true); };
      }
      case JobFault::kReportRefused:
        return [db] { db->SetFailure("ReportJobEnd", 5, /*times=*/1); };
      case JobFault::kDbPropsFails:
        return [db] { db->SetFailure("UpdateDbPropsJobInfo", 5); };
      case JobFault::kAppStepFails:
        if (m_schedule.faultThrows) return ThrowingStep();
        if (m_schedule.IsExchange()) {
          return [this] { m_solr->FailNext(Solr::RecordingService::kCommit, 1000); };
        }
        return [this] { m_web.Fail("InsertNewItems", FXERR(5, "gateway refused the items")); };
      case JobFault::kShutdown:
        return [db] { db->InitiateShutdown(); };
      default:
        return [] {};
    }
  }

  // The application's job-end step throws: the gateway's notice of the
  // file-system family before the base end, the statistics request of an
  // Exchange backup after its success.
  std::function<void()> ThrowingStep() {
    if (m_schedule.IsExchange()) return [this] { m_statsThrow = true; };
    return [this] {
      m_web.Handle("InsertNewItems", [](const LxMessageBase&, LxMessageBase*) -> CUrError {
        throw std::runtime_error("the gateway's notice threw");
      });
    };
  }

  void Queue(KwThreadPool& pool, const ScheduledItem& item, JobFault fault) {
    const uint32_t recon =
        m_schedule.app == JobApp::kExchangeReconstruction ? kReconTaskId : 0;
    if (item.kind == ScheduledItem::kFault) {
      auto* step = new FaultStep{StrikeOf(fault)};
      if (pool.doWork(kFaultSerial, &RunFaultStep, step) != 0) delete step;
      return;
    }
    const bool commit = item.kind == ScheduledItem::kCommitFile;
    const int stream = commit ? std::max(m_schedule.commitSerialStream, 0) : item.stream;
    const FsStreamSpec& spec = m_streams[static_cast<size_t>(stream)];
    const TP_SerialID serial = commit && m_schedule.commitSerialStream < 0
                                   ? SerialIdOfName("JobCommit.xml")
                                   : SerialOf(stream);
    MsgHandlerParam* request =
        commit ? m_files->Request(spec, 1, m_commitPath, recon)
               : m_files->Request(spec, 0, m_files->LogPath(spec, item.log), recon);
    auto* work = new PlayBackMsgParam(request, serial, "");
    if (pool.doWork(serial, &IdxLuceneApp::PlayLogFile, work) != 0) delete work;
  }

  // The job's reports made since `before` reports of the job were recorded.
  Report ReportSince(size_t before) const {
    Report report;
    size_t seen = 0;
    for (const JobEndReport& r : IdxLuceneDbManager::Instance()->GetJobEndReports()) {
      if (r.jobId != m_spec.jobId) continue;
      if (seen++ < before) continue;
      ++report.accepted;
      report.success = report.success || !r.failed;
    }
    return report;
  }

  // Runs one attempt and checks it; true when the job ended successfully.
  bool Attempt(const char* name, const std::vector<ScheduledItem>& order, JobFault fault) {
    m_solr.reset();  // one recording service installed at a time
    m_solr = std::make_unique<Solr::RecordingService>();
    ScriptWeb();
    m_outcomes.Clear();
    m_statsThrow = false;
    {
      std::lock_guard<std::mutex> lock(m_statsMutex);
      m_statsBeforeSuccess = 0;
    }
    m_reportsBefore = ReportSince(0).accepted;
    WriteFiles(fault);
    if (::testing::Test::HasFatalFailure()) return true;

    KwThreadPool& pool = *IdxLuceneDbManager::Instance()->GetDbPool();
    pool.Hold();
    for (const ScheduledItem& item : order) Queue(pool, item, fault);
    pool.Release();
    if (!pool.waitForAllThreads(false, false, false, kDrainLimitMs)) {
      Violation(kDrains, std::string(name) + ": work still running after the limit");
      m_stuck = true;
      return true;
    }
    IdxLuceneDbManager::Instance()->ClearFailures();
    MDLock::RefuseForTesting(JobLockName(m_spec.jobId), false);
    return Check(name, fault);
  }

  bool Check(const std::string& name, JobFault fault) {
    const Report report = ReportSince(m_reportsBefore);
    const bool mayMissReport = fault == JobFault::kShutdown;
    if (report.accepted > 1 || (report.accepted == 0 && !mayMissReport)) {
      Violation(kOneReport, name + ": " + std::to_string(report.accepted) + " accepted reports");
    }
    const bool success = report.success;
    if (fault == JobFault::kNone && !success) {
      Violation(kReplayCommits, name + ": the job did not end successfully (" +
                                    std::to_string(report.accepted) + " reports)");
    }
    CheckFollowUps(name, success);
    const std::string identifier = IndexingJobInfo::JobIdentifier(
        kJobTypeBackup,
        IdxLuceneDbManager::Instance()->getDbNameForJobIdenifier(m_spec.dbGroup, m_spec.dbName),
        m_spec.jobId, m_spec.jobType);
    // A service that shuts down lets go of everything as it ends; the job's
    // information waits for that end.
    if (fault != JobFault::kShutdown) {
      const std::string held = AttemptHeldBy(
          IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(identifier));
      if (!held.empty()) Violation(kNoJobInfo, name + ": the job's information is still held, " + held);
    }
    CheckOutcomeLines(name, fault);
    return success;
  }

  // What the job's information held after the attempt carries of it, or
  // empty when none is held. Every log of the attempt, however late it
  // started, lets go of information it made once the attempt has ended:
  // kept, it would make the replay skip or fail, or hold an old attempt's
  // state against it.
  std::string AttemptHeldBy(IndexingJobInfo* found) {
    if (found == nullptr) return std::string();
    auto* job = dynamic_cast<BackupJobInfo*>(found);
    if (job == nullptr) return "of another kind";
    if (job->GetError().IsError()) return "with an error";
    if (job->EndRecord()->Claimed()) return "with its end begun";
    if (job->IsJobCommitReceived()) return "with its commit file";
    for (const FsStreamSpec& stream : m_streams) {
      if (job->ShouldPlayLogFile(stream.streamId, stream.view, stream.part,
                                 Utils::makeLogfileName(1)) != 1) {
        return "with a log recorded played";
      }
    }
    return "fresh, holding nothing of the attempt";
  }

  void CheckFollowUps(const std::string& name, bool success) {
    const size_t expected = success ? 1 : 0;
    if (const char* stats = JobEndStatsOf(m_schedule.app)) {
      const size_t sent = m_web.Calls(stats).size();
      size_t early = 0;
      {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        early = m_statsBeforeSuccess;
      }
      if (sent != expected || early != 0) {
        Violation(kStatsOnce, name + ": " + std::to_string(sent) + " sent, " +
                                  std::to_string(early) + " before the successful report; " +
                                  (success ? "ended well" : "did not end well"));
      }
    }
    if (m_schedule.app == JobApp::kFileSystem && m_metainfo.Committed(m_spec.jobId) != success) {
      Violation(kMetainfoMark,
                name + (success ? ": ended well, but not marked committed"
                                : ": marked committed, but the job did not end well"));
    }
    if (RecordsCommittedJobs(m_schedule.app)) {
      std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(m_spec.appType));
      const bool cached = app->isJobCommittedInCache(m_spec.jobId, m_spec.dbGroup);
      if (cached != success) {
        Violation(kCacheOnce, name + (cached ? ": cached, but the job did not end well"
                                             : ": ended well, but not cached"));
      }
    }
    if (m_cleansLogs) {
      size_t left = 0;
      size_t all = 0;
      for (size_t i = 0; i < m_streams.size(); ++i) {
        for (uint32_t n = 1; n <= m_schedule.logs[i]; ++n, ++all) {
          left += std::filesystem::exists(m_files->LogPath(m_streams[i], n)) ? 1 : 0;
        }
      }
      if (success ? left != 0 : left != all) {
        Violation(kLogsDeleted, name + ": " + std::to_string(left) + " of " +
                                    std::to_string(all) + " logs left; " +
                                    (success ? "ended well" : "did not end well"));
      }
    }
  }

  void CheckOutcomeLines(const std::string& name, JobFault fault) {
    std::set<std::string> collected;
    for (const auto& call : m_web.Calls(KwWebSrvrClient::kSubmitCollect)) {
      if (call.request) {
        collected.insert(call.request->GetString(App::KWCentralIndexItemReq::kLogPath));
      }
    }
    for (size_t i = 0; i < m_streams.size(); ++i) {
      for (uint32_t n = 1; n <= m_schedule.logs[i]; ++n) {
        const std::string path = m_files->LogPath(m_streams[i], n);
        const std::vector<std::string> outcomes = m_outcomes.Of(path);
        const size_t played = std::count(outcomes.begin(), outcomes.end(), "played");
        if (outcomes.empty() || played > 1) {
          std::string seen;
          for (const std::string& o : outcomes) seen += " " + o;
          Violation(kOutcomeLines, name + ": L" + std::to_string(i) + "." + std::to_string(n) +
                                       " ended:" + (seen.empty() ? " (no line)" : seen));
        }
        if (fault != JobFault::kNone) continue;
        // Played: collected through the gateway, or written by the
        // application itself.
        const bool wasPlayed = m_schedule.IsExchange() ? played != 0 : collected.count(path) != 0;
        if (!wasPlayed) {
          Violation(kReplayPlaysAll, name + ": L" + std::to_string(i) + "." + std::to_string(n) +
                                         " was not played");
        }
      }
    }
  }

  const JobSchedule& m_schedule;
  WebServer::RecordingService& m_web;
  MetainfoCollection& m_metainfo;
  OutcomeLines& m_outcomes;
  std::unique_ptr<Solr::RecordingService> m_solr;
  FsJobSpec m_spec;
  std::unique_ptr<FsJobFiles> m_files;
  std::vector<FsStreamSpec> m_streams;
  std::string m_commitPath;
  bool m_cleansLogs = false;
  bool m_stuck = false;
  size_t m_reportsBefore = 0;
  std::mutex m_statsMutex;
  size_t m_statsBeforeSuccess = 0;
  std::atomic<bool> m_statsThrow{false};
  std::vector<std::pair<std::string, std::string>> m_violations;
};

TEST_F(JobEndExplorerTest, EveryScheduleEndsItsJobOnceAndTheReplayCommits) {
  const char* oneSeed = std::getenv("JOB_END_EXPLORER_SEED");
  const bool alone = oneSeed != nullptr && *oneSeed != '\0';
  const uint64_t base = alone ? EnvNumber("JOB_END_EXPLORER_SEED", 1)
                              : EnvNumber("JOB_END_EXPLORER_BASE_SEED", 1);
  const uint64_t count = alone ? 1 : EnvNumber("JOB_END_EXPLORER_SCHEDULES", kDefaultSchedules);
  const bool listAll = EnvNumber("JOB_END_EXPLORER_LIST", 0) != 0;

  ASSERT_TRUE(m_data.made());
  // A seed run alone can show the job's whole log up to a debug level.
  std::unique_ptr<EvDebugCapture> shown;
  const uint64_t showLevel = EnvNumber("JOB_END_EXPLORER_LOG_LEVEL", 0);
  if (alone && showLevel > 0) {
    EvDebug::SetDebugLevel(static_cast<int>(showLevel));
    shown = std::make_unique<EvDebugCapture>(
        static_cast<int>(showLevel), [](const EvLogLine& line) {
          std::fprintf(stderr, "[%lld %d] %s\n", line.jobId, line.level, line.text.c_str());
        });
  }
  std::map<std::string, Tally> tallies;
  uint64_t explored = 0;
  for (uint64_t seed = base; seed < base + count; ++seed) {
    const JobSchedule schedule = DrawJobSchedule(seed);
    ResetServices();
    ScheduleRun run(schedule, m_web, m_metainfo, m_outcomes);
    run.Run();
    ++explored;
    if (HasFatalFailure()) {
      ADD_FAILURE() << "set-up failed in " << DescribeJobSchedule(schedule);
      return;
    }
    std::set<std::string> broken;
    for (const auto& [invariant, detail] : run.violations()) {
      if (alone) {
        ADD_FAILURE() << DescribeJobSchedule(schedule) << "\n  " << invariant << ": " << detail;
      } else if (listAll) {
        std::printf("[ broken ] %s\t%s: %s\n", DescribeJobSchedule(schedule).c_str(),
                    invariant.c_str(), detail.c_str());
      }
      if (!broken.insert(invariant).second) continue;
      Tally& tally = tallies[invariant];
      ++tally.byApp[testing::JobAppName(schedule.app)];
      ++tally.byFault[testing::JobFaultName(schedule.fault)];
      if (tally.schedules++ == 0) {
        tally.firstSeed = seed;
        tally.firstDetail = DescribeJobSchedule(schedule) + "\n    " + detail;
      }
    }
    if (tallies.count(kDrains) != 0) break;  // a stuck pool leaves nothing to go on with
  }
  ResetServices();

  std::printf("[ explorer ] %llu schedules from seed %llu\n",
              static_cast<unsigned long long>(explored), static_cast<unsigned long long>(base));
  for (const auto& [invariant, tally] : tallies) {
    std::printf("[ explorer ] %s: %zu of %llu schedules\n    by application: %s\n"
                "    by fault: %s\n    first: %s\n",
                invariant.c_str(), tally.schedules, static_cast<unsigned long long>(explored),
                Breakdown(tally.byApp).c_str(), Breakdown(tally.byFault).c_str(),
                tally.firstDetail.c_str());
    ADD_FAILURE() << invariant << " broken in " << tally.schedules << " of " << explored
                  << " schedules; re-run one alone with JOB_END_EXPLORER_SEED="
                  << tally.firstSeed << "\n  " << tally.firstDetail;
  }
}

}  // namespace
}  // namespace I2
