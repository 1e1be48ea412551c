// The job-end explorer: seeded schedules of whole backup jobs, sent as the
// index server receives them (each request through the consistency step's
// hand-off) and played by the real playback worker and application objects
// on the database pool's threads against the recording doubles. A job whose
// report says it failed is sent again, as the job manager does: at the
// drawn moment, from inside the report itself on. One or two jobs run per
// schedule, the second sometimes under the first one's job id in another
// database; the pool runs them at once, or one item at a time in queue
// order. An item of the first attempt (a commit file, two, a chunk commit
// that fails or not, a reconstruction's own request) may reach the worker
// late: before the attempt's end, during it, after it, after the replay's
// first log or after its commit file. Whatever was drawn, these hold:
//   - per job, one accepted report per attempt: success at once, or a
//     failure and then the replay's success, nothing in between (a
//     shutdown may leave the first attempt without one);
//   - a job reports success only once every one of its logs was played,
//     and while a log that comes then still finds the job running or
//     committed (checked at the report);
//   - the follow-ups of a successful end (statistics requests, the
//     committed-jobs cache entry, the deletion of the job's logs) come
//     after an accepted report of success, checked as each happens, and
//     once; the metainfo's committed mark is there exactly when the job
//     ended well;
//   - no job information is held once the first attempt's work is done,
//     nor at the end (a service that shuts down lets go of it as it ends);
//   - each log has an outcome line ("Action log [...] ended: ..."), and
//     says "played" at most once per attempt;
//   - a chunk commit that fails is reported once, as its own.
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
#include <chrono>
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
#include <thread>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/job_end_explorer_services.h"
#include "core/job_end_schedule.h"
#include "core/job_lock.h"
#include "core/job_services_fixture.h"
#include "exchange/exchange_items.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/work_items.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_web_server.h"
#include "support/fs_job_files.h"

namespace I2 {
namespace {

using testing::DescribeJobSchedule;
using testing::DrawJobSchedule;
using testing::ExplorerSolr;
using testing::FreshGuid;
using testing::FreshNumber;
using testing::ItemFailure;
using testing::JobApp;
using testing::JobEndLines;
using testing::JobFault;
using testing::JobSchedule;
using testing::LateAt;
using testing::LateItem;
using testing::MetainfoCollection;
using testing::ReplayAt;
using testing::ScheduledItem;

constexpr const char kOffice365Stats[] = "Office365/PopulateIdxStats";
constexpr const char kExchangeStats[] = "PopulateExchangeIdxStats";
constexpr uint32_t kReconTaskId = 7;
// The fault's step and the replay started beside a job's end run under
// serial ids of their own: a stream's queued items may be taken out of the
// pool as playback requests.
constexpr TP_SerialID kFaultSerial = 1;
constexpr TP_SerialID kReplaySerial = 2;
// A late item of the first attempt handed on at a moment of no item's.
constexpr TP_SerialID kLateSerial = 3;
// Far beyond the longest schedule; a pool that has not drained by then is
// stuck.
constexpr int kDrainLimitMs = 60000;
// How long a slow report takes to answer.
constexpr std::chrono::milliseconds kSlowReport(1);
// The items of each log of an Exchange job, and where their archive file
// lies (inside the job's one chunk).
constexpr int kItemsPerLog = 2;
constexpr uint32_t kAfile = 7;

// The names of the invariants, as the summary counts them.
constexpr const char kOneReport[] = "one accepted report per attempt";
constexpr const char kPlayedAtSuccess[] = "a job reports success only with every log played";
constexpr const char kFoundAtSuccess[] =
    "a log that comes at the success report finds the job running or committed";
constexpr const char kStatsOnce[] = "statistics once, after an accepted success";
constexpr const char kCacheOnce[] = "committed-cache entry only after an accepted success";
constexpr const char kMetainfoMark[] =
    "metainfo committed mark only after an accepted success";
constexpr const char kLogsDeleted[] = "logs deleted only after an accepted success";
constexpr const char kReplayCommits[] = "a replay (or an attempt without fault) commits";
constexpr const char kNoJobInfo[] = "no job information held after the attempt";
constexpr const char kOutcomeLines[] = "one outcome line per log";
constexpr const char kChunkReported[] = "a failed chunk commit reported once";
constexpr const char kDrains[] = "the pool drains";

// Thousands of schedules in a plain build; the sanitizers' builds run
// every step many times slower and explore a tenth as many.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kDefaultSchedules = 400;
#else
constexpr uint64_t kDefaultSchedules = 4000;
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

// How often each invariant broke, and the first schedule that broke it.
struct Tally {
  size_t schedules = 0;
  uint64_t firstSeed = 0;
  std::string firstDetail;
  std::map<std::string, size_t> byApp;
  std::map<std::string, size_t> byFault;
  std::map<std::string, size_t> byDraw;
};

std::string Breakdown(const std::map<std::string, size_t>& counts) {
  std::string text;
  for (const auto& [name, n] : counts) {
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(n);
  }
  return text;
}

// The draws of a schedule beyond its application and fault, by name.
std::vector<std::string> DrawsOf(const JobSchedule& s) {
  std::vector<std::string> draws = {testing::ReplayAtName(s.replayAt)};
  if (s.itemFailure != ItemFailure::kNone) draws.push_back(testing::ItemFailureName(s.itemFailure));
  if (s.secondJob) draws.push_back(s.secondSameJobId ? "two jobs, one job id" : "two jobs");
  if (s.itemByItem) draws.push_back("item by item");
  if (s.slowReports) draws.push_back("slow reports");
  if (s.lateItem != LateItem::kNone) {
    draws.push_back(testing::LateItemName(s.lateItem));
    draws.push_back(std::string("late item ") + testing::LateAtName(s.lateAt));
  }
  return draws;
}

class JobEndExplorerTest : public testing::JobServicesTest {
 protected:
  void SetUp() override {
    JobServicesTest::SetUp();
    // The follow-ups are read from their lines as they are written.
    EvDebug::SetDebugLevel(JobEndLines::kLevel);
  }

  // Every service a schedule's jobs touch, the archive manager's chunk
  // lists of the Exchange jobs included.
  static void ResetServices() {
    JobServicesTest::ResetServices();
    Utils::ArchiveManagerTable::Instance().Reset();
  }

  testing::ExplorerDataRoot m_data;
  MetainfoCollection m_metainfo;
  WebServer::RecordingService m_web;
  JobManager::RecordingJobManager m_jobs;
};

// One job of a schedule: its files and requests, and what the hooks saw of
// it (under the run's lock).
struct ExplorerJob {
  int index = 0;
  FsJobSpec spec;
  std::unique_ptr<FsJobFiles> files;
  std::vector<FsStreamSpec> streams;
  std::vector<uint32_t> logs;
  std::string commitPath;
  std::string collection;  // of the file-system family's index
  uint64_t subclientId = 0;
  std::string identifier;
  // Nothing drawn can fail it: its first attempt commits.
  bool faultFree = true;

  std::vector<bool> reportsFailed;  // its accepted reports, in order
  bool replayQueued = false;

  bool Succeeded() const {
    return std::find(reportsFailed.begin(), reportsFailed.end(), false) != reportsFailed.end();
  }
};

// One schedule, run: its first attempt with the fault, and the replay of
// each job whose report said it failed. Broken invariants are collected,
// not asserted, so that thousands of schedules make one readable summary.
class ScheduleRun {
 public:
  ScheduleRun(const JobSchedule& schedule, WebServer::RecordingService& web,
              MetainfoCollection& metainfo, JobManager::RecordingJobManager& jobManager)
      : m_schedule(schedule),
        m_web(web),
        m_metainfo(metainfo),
        m_jobManager(jobManager),
        m_solr(std::make_unique<ExplorerSolr>()),
        m_lines(JobEndLines::Watch{
            [this](const std::string& dbGroup, uint64_t jobId) { OnCached(dbGroup, jobId); },
            [this](const std::string& dir) { OnLogsDeleted(dir); },
            [this](const std::string& path) { OnReceived(path); }}) {
    m_jobs.push_back(MakeJob(0, FreshNumber(), schedule.logs));
    if (schedule.secondJob) {
      const uint64_t jobId = schedule.secondSameJobId ? m_jobs[0]->spec.jobId : FreshNumber();
      m_jobs.push_back(MakeJob(1, jobId, schedule.secondLogs));
    }
    m_jobs[0]->faultFree =
        schedule.fault == JobFault::kNone && (schedule.itemFailure == ItemFailure::kNone ||
                                              schedule.itemFailure == ItemFailure::kChunkCommitFails);
    if (schedule.secondJob) {
      m_jobs[1]->faultFree =
          !JobSchedule::StrikesEveryJob(schedule.fault) &&
          !(schedule.fault == JobFault::kJobLockRefused && schedule.secondSameJobId);
    }
    // A chunk commit of the first job's backup set: a reconstruction's,
    // which names no job, of a database whose application nobody knows
    // (an Exchange database is named after its backup set, so it is not
    // found by the backup set the job's playback made known).
    FsJobSpec chunk = m_jobs[0]->spec;
    chunk.jobId = 0;
    chunk.dbName = FreshGuid("0badc0de-0000-4000-8001");
    chunk.appGuid = FreshGuid("0badc0de-0000-4000-8000");
    m_chunkFiles = std::make_unique<FsJobFiles>(chunk);
    // A reconstruction's own request of the first job's database.
    FsJobSpec recon = m_jobs[0]->spec;
    recon.jobId = 0;
    m_lateReconFiles = std::make_unique<FsJobFiles>(recon);
    // A late chunk commit that fails before the end fails the attempt, as
    // it should; drawn later, it is of an ended attempt and fails nothing.
    if (schedule.lateItem == LateItem::kChunkCommitFails && schedule.IsExchange() &&
        schedule.lateAt == LateAt::kBeforeTheEnd) {
      m_jobs[0]->faultFree = false;
    }
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(m_jobs[0]->spec.appType));
    m_cleansLogs = app != nullptr && app->ShouldCleanupLogsAfterPlayback();
  }

  // Broken invariants: name, what was seen.
  std::vector<std::pair<std::string, std::string>> violations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
  }

  void Run() {
    m_web.Clear();
    ScriptWeb();
    InstallReportHook();
    for (auto& job : m_jobs) {
      Configure(*job, !(job->index == 0 && m_schedule.fault == JobFault::kNoSubclient));
      WriteFiles(*job);
      if (::testing::Test::HasFatalFailure()) return;
    }
    RunFirstAttempt();
    if (m_stuck) return;
    // A service that shuts down lets go of everything as it ends; the
    // jobs' information waits for that end.
    if (m_schedule.fault != JobFault::kShutdown) {
      for (const auto& job : m_jobs) CheckNoJobInfo(*job, "after the first attempt");
    }
    if (m_schedule.lateAt == LateAt::kAfterTheEnd && !HandLateItemsOn("after the end")) return;
    ReplayAfterDrain();
    if (m_stuck) return;
    // Its moment never came (no replay, or the job ended before it): the
    // late item comes once everything else is done.
    if (!HandLateItemsOn("at the end")) return;
    IdxLuceneDbManager::Instance()->SetJobEndReportHook(nullptr);
    for (const auto& job : m_jobs) CheckJob(*job);
    CheckChunkCommit();
  }

 private:
  std::unique_ptr<ExplorerJob> MakeJob(int index, uint64_t jobId,
                                       const std::vector<uint32_t>& logs) {
    auto job = std::make_unique<ExplorerJob>();
    job->index = index;
    job->logs = logs;
    FsJobSpec& spec = job->spec;
    spec.appType = AppTypeOf(m_schedule.app);
    // The job's logs lie where this index server keeps its own clients'
    // logs, which its clean-up deletes.
    spec.clientName = testing::TempDataRoot::kLocalClient;
    spec.jobId = jobId;
    // A second database of the same job id: of the same backup set where
    // the application keeps its jobs per database (the file system's
    // metainfo), of another where it keeps them per backup set.
    const bool sameGroup = index == 1 && m_schedule.secondSameJobId &&
                           m_schedule.app == JobApp::kFileSystem;
    spec.dbGroup = sameGroup ? m_jobs[0]->spec.dbGroup : FreshGuid("6f1d2c3b-aa00-4e11-9b22");
    // Exchange databases are named after their backup set. Two jobs of
    // one database name share the consistency step's serial id, so one's
    // items wait behind the other's; a job id names a job only with its
    // database name.
    spec.dbName = m_schedule.IsExchange()       ? spec.dbGroup
                  : index == 1 && m_schedule.secondSameJobId ? "db2"
                                                             : "db1";
    spec.appGuid = FreshGuid("5a4b3c2d-1e0f-4a1b-8c2d");
    job->files = std::make_unique<FsJobFiles>(spec);
    for (size_t i = 0; i < logs.size(); ++i) {
      FsStreamSpec stream;
      stream.streamId = (index == 0 ? "stream" : "second") + std::to_string(i + 1);
      job->streams.push_back(stream);
    }
    job->collection = "coll_" + spec.dbName;
    job->subclientId = (m_schedule.IsExchange() ? 31u : 2147483648ull) + static_cast<uint64_t>(index);
    job->identifier = IndexingJobInfo::JobIdentifier(
        kJobTypeBackup,
        IdxLuceneDbManager::Instance()->getDbNameForJobIdenifier(spec.dbGroup, spec.dbName),
        spec.jobId, spec.jobType);
    return job;
  }

  void Violation(const char* name, const std::string& detail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_violations.emplace_back(name, detail);
  }
  static std::string JobName(const ExplorerJob& job) {
    return job.index == 0 ? "first job" : "second job";
  }
  uint32_t ReconTaskId() const {
    return m_schedule.app == JobApp::kExchangeReconstruction ? kReconTaskId : 0;
  }

  // What the job's services answer; the subclient only when asked.
  void Configure(const ExplorerJob& job, bool withSubclient) {
    if (withSubclient) AddSubclient(job);
    if (m_schedule.IsExchange()) {
      DbConfig config;
      config.solrHost = "solr1";
      config.collectionName = "coll1";
      IdxLuceneDbManager::Instance()->SetDbConfig(job.spec.dbGroup, job.spec.dbName, config);
      GetChunkListByJobEl_t chunk;
      chunk.afileId = kAfile;
      chunk.physicalOffset = 0;
      chunk.physicalSize = 1000;
      Utils::ArchiveManagerTable::Instance().SetChunkList(job.spec.jobId, {chunk});
      m_jobManager.SetOpType(job.spec.jobId, KW_OPTYPE_ARCHIVE);
    } else {
      IdxSolrCollectionMgr::Instance()->SetCollection(job.spec.dbGroup, job.spec.dbName,
                                                      job.collection);
      IdxSolrCollectionMgr::Instance()->SetCollection(job.spec.dbName, job.spec.dbName,
                                                      job.collection);
      Utils::IdxDbInfoCache::Instance()->SetCloudDetails(job.spec.dbGroup, job.spec.dbName,
                                                         Utils::IdxDbInfoCache::CloudDetails{});
      m_metainfo.AddDatabase(static_cast<int32_t>(static_cast<uint32_t>(job.subclientId)),
                             job.spec.dbName);
    }
  }

  void AddSubclient(const ExplorerJob& job) {
    Utils::SubclientIdentity identity;
    identity.subclientId = job.subclientId;
    if (m_schedule.IsExchange()) {
      identity.clientId = 131;
      identity.backupSetGuid = job.spec.dbGroup;
      identity.exchangeBackupSetType = 1;
      identity.appType = 137;
    } else {
      identity.clientId = 77;
    }
    Utils::ConfigObjectTable::Instance().AddSubclient(job.spec.appGuid, identity);
  }

  // The web server of the schedule: collects are processed at the first
  // poll (but the one the schedule refuses); each statistics request, the
  // gateway's notice and its committed marker act and are checked as they
  // come.
  void ScriptWeb() {
    App::GenericAsyncResp processed;
    processed.SetInt64(App::GenericAsyncResp::kStatus, 3);
    m_web.Reply(KwWebSrvrClient::kCollectStatus, processed);
    m_web.Handle(KwWebSrvrClient::kSubmitCollect,
                 [this](const LxMessageBase& request, LxMessageBase*) { return OnCollect(request); });
    m_web.Handle("UpdateMetadata", [this](const LxMessageBase& request, LxMessageBase*) {
      m_metainfo.Mark(request);
      return CUrError::Success();
    });
    m_web.Handle("InsertNewItems", [this](const LxMessageBase&, LxMessageBase*) -> CUrError {
      if (m_gatewayThrows.load()) throw std::runtime_error("the gateway's notice threw");
      if (m_gatewayRefuses.load()) return FXERR(5, "gateway refused the items");
      return CUrError::Success();
    });
    if (const char* op = JobEndStatsOf(m_schedule.app)) {
      m_web.Handle(op, [this, op](const LxMessageBase&, LxMessageBase*) {
        OnStatistics(op);
        if (m_statsThrow.exchange(false)) throw std::runtime_error("the statistics request threw");
        return CUrError::Success();
      });
    }
  }

  CUrError OnCollect(const LxMessageBase& request) {
    const std::string path = request.GetString(App::KWCentralIndexItemReq::kLogPath);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_refusedCollect.empty() && path == m_refusedCollect) {
      m_refusedCollect.clear();
      return FXERR(5, "gateway refused the collect of [%s]", path.c_str());
    }
    m_collected.insert(path);
    return CUrError::Success();
  }

  void OnStatistics(const std::string& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t sent = ++m_statsSent[op];
    if (sent > m_successReports) {
      m_violations.emplace_back(kStatsOnce, "request " + std::to_string(sent) + " came with " +
                                                std::to_string(m_successReports) +
                                                " accepted successes");
    }
  }

  // The job of a database and job id; without a database name, the first
  // of the backup set.
  ExplorerJob* JobOfLocked(const std::string& dbGroup, uint64_t jobId,
                           const std::string* dbName = nullptr) {
    for (auto& job : m_jobs) {
      if (job->spec.dbGroup == dbGroup && job->spec.jobId == jobId &&
          (dbName == nullptr || job->spec.dbName == *dbName)) {
        return job.get();
      }
    }
    return nullptr;
  }

  void OnCached(const std::string& dbGroup, uint64_t jobId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ExplorerJob* job = JobOfLocked(dbGroup, jobId);
    if (job != nullptr && !job->Succeeded()) {
      m_violations.emplace_back(kCacheOnce, JobName(*job) + " entered the cache before its "
                                                            "accepted success");
    }
  }

  void OnLogsDeleted(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& job : m_jobs) {
      if (dir.find(job->spec.dbGroup) == std::string::npos || job->Succeeded()) continue;
      m_violations.emplace_back(kLogsDeleted, JobName(*job) + "'s logs were deleted before its "
                                                              "accepted success");
    }
  }

  // The job manager: a failed report of a job makes it send the job again
  // at the drawn moment, once; a success must follow every log played.
  void InstallReportHook() {
    IdxLuceneDbManager::Instance()->SetJobEndReportHook(
        [this](const JobEndReport& report) { OnReport(report); });
  }

  void OnReport(const JobEndReport& report) {
    ExplorerJob* replay = nullptr;
    const ExplorerJob* succeeded = nullptr;
    bool lateNow = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (report.jobId == 0 && report.dbGroup == m_jobs[0]->spec.dbGroup) {
        // The late reconstruction request's own failure (Solr failing
        // every commit) is its own, and none of the checked chunk commit.
        if (report.dbName == m_chunkFiles->job().dbName) ++m_chunkReports;
        return;
      }
      ExplorerJob* job = JobOfLocked(report.dbGroup, report.jobId, &report.dbName);
      if (job == nullptr) return;
      job->reportsFailed.push_back(report.failed);
      // Each attempt sent is reported once, as it happens: a report beyond
      // them is an ended attempt's item reporting again; a replay, sent
      // once its faults ended, reports success.
      const size_t attempts = job->replayQueued ? 2 : 1;
      if (job->reportsFailed.size() > attempts) {
        m_violations.emplace_back(kOneReport, JobName(*job) + ": reported" +
                                                  ReportsText(job->reportsFailed) + " for " +
                                                  std::to_string(attempts) + " attempts sent");
      } else if (job->reportsFailed.size() == 2 && report.failed) {
        m_violations.emplace_back(kReplayCommits,
                                  JobName(*job) + ": the replay reported failed");
      }
      lateNow = job->index == 0 && job->reportsFailed.size() == 1 &&
                m_schedule.lateAt == LateAt::kDuringTheEnd;
      if (!report.failed) {
        ++m_successReports;
        succeeded = job;
        CheckEveryLogPlayedLocked(*job);
        // The failed report was its attempt's last act: only a replay
        // ends the job well after it.
        if (job->reportsFailed.front() && !job->replayQueued) {
          m_violations.emplace_back(kOneReport, JobName(*job) + ": success reported after its "
                                                                "failure, before a replay");
        }
      } else if (!job->replayQueued && (m_schedule.replayAt == ReplayAt::kAtReport ||
                                        m_schedule.replayAt == ReplayAt::kWhileEndRuns)) {
        job->replayQueued = true;
        replay = job;
      }
    }
    if (succeeded != nullptr) CheckFoundAtSuccess(*succeeded);
    if (lateNow) QueueLateItems(kLateSerial);
    // A report that takes a while to answer: the end that made it is held
    // inside it while the job's other items reach their own end.
    if (m_schedule.slowReports) std::this_thread::sleep_for(kSlowReport);
    if (replay == nullptr) return;
    if (m_schedule.replayAt == ReplayAt::kAtReport) {
      QueueReplay(*replay);
      return;
    }
    auto* step = new ReplayStep{this, replay};
    if (IdxLuceneDbManager::Instance()->GetDbPool()->doWork(kReplaySerial, &RunReplayStep, step) !=
        0) {
      delete step;
    }
  }

  // A log of the job that comes while its success is reported (the job
  // manager may send one again at any time) finds the job: its attempt
  // still open, its end claimed, or the job recorded committed. Found
  // neither, it would take the job for a new one and make information of
  // it that nobody lets go of.
  void CheckFoundAtSuccess(const ExplorerJob& job) {
    auto* open = dynamic_cast<BackupJobInfo*>(
        IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(job.identifier));
    if (open != nullptr && open->EndRecord()->Claimed()) return;
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(job.spec.appType));
    if (app->isJobCommitted(job.spec.jobId, job.spec.dbGroup, job.spec.dbName)) return;
    Violation(kFoundAtSuccess, JobName(job) + ": at its success report neither running nor "
                                              "committed");
  }

  void CheckEveryLogPlayedLocked(const ExplorerJob& job) {
    for (size_t i = 0; i < job.streams.size(); ++i) {
      for (uint32_t n = 1; n <= job.logs[i]; ++n) {
        if (!LogPlayedLocked(job, static_cast<int>(i), n)) {
          m_violations.emplace_back(kPlayedAtSuccess, JobName(job) + ": L" + std::to_string(i) +
                                                          "." + std::to_string(n) +
                                                          " was not played");
        }
      }
    }
  }

  // Played: its items taken by Solr, or the log collected by the gateway.
  bool LogPlayedLocked(const ExplorerJob& job, int stream, uint32_t log) const {
    if (!m_schedule.IsExchange()) {
      return m_collected.count(job.files->LogPath(job.streams[static_cast<size_t>(stream)], log)) !=
             0;
    }
    for (int item = 0; item < kItemsPerLog; ++item) {
      if (!m_solr->Took(ExplorerSolr::ItemTag(job.index, stream, log, item))) return false;
    }
    return true;
  }

  struct ReplayStep {
    ScheduleRun* run;
    ExplorerJob* job;
  };
  static void* RunReplayStep(void* item) {
    std::unique_ptr<ReplayStep> step(static_cast<ReplayStep*>(item));
    step->run->QueueReplay(*step->job);
    return nullptr;
  }

  // The job sent again: its files as the backup wrote them, the fault's
  // services answering again, its work items queued in the replay's order.
  void QueueReplay(ExplorerJob& job) {
    if (job.index == 0) m_replaySent.store(true);
    RestoreFiles(job);
    EndFaults();
    for (const ScheduledItem& item : ReplayOrder(job)) Queue(job, item);
  }

  // The fault belongs to the first attempt: once a replay is sent, a step
  // of the first attempt that strikes late strikes nothing.
  void EndFaults() {
    std::lock_guard<std::mutex> faults(m_faultMutex);
    m_faultsEnded = true;
    IdxLuceneDbManager::Instance()->ClearFailures();
    MDLock::RefuseForTesting(JobLockName(m_jobs[0]->spec.jobId), false);
    m_gatewayRefuses.store(false);
    m_gatewayThrows.store(false);
    m_statsThrow.store(false);
    m_solr->FailCommits(false);
    m_solr->RefuseOnce(std::string());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_refusedCollect.clear();
    }
    if (m_schedule.fault == JobFault::kNoSubclient) AddSubclient(*m_jobs[0]);
  }

  void WriteFiles(ExplorerJob& job) {
    for (size_t i = 0; i < job.streams.size(); ++i) {
      for (uint32_t n = 1; n <= job.logs[i]; ++n) {
        ASSERT_FALSE(WriteLog(job, static_cast<int>(i), n).IsError());
      }
    }
    std::vector<std::pair<FsStreamSpec, int64_t>> counts;
    for (size_t i = 0; i < job.streams.size(); ++i) {
      counts.emplace_back(job.streams[i], static_cast<int64_t>(job.logs[i]));
    }
    std::string written;
    ASSERT_FALSE(job.files->WriteCommitFile(counts, written).IsError());
    // A name of its own: both jobs' files may lie in one place.
    job.commitPath = written + "." + std::to_string(job.index);
    std::filesystem::rename(written, job.commitPath);
    if (job.index != 0) return;
    if (m_schedule.fault == JobFault::kDamagedLog || m_schedule.fault == JobFault::kWalkError) {
      const std::string hit =
          job.files->LogPath(job.streams[static_cast<size_t>(m_schedule.faultStream)],
                             m_schedule.faultLog);
      KeepGoodCopy(hit);
      if (m_schedule.fault == JobFault::kDamagedLog) {
        const auto size = std::filesystem::file_size(hit);
        std::filesystem::resize_file(hit, 8);     // the magic alone
        std::filesystem::resize_file(hit, size);  // then zeros
      } else {
        std::ofstream(hit, std::ios::trunc) << "plain text";
      }
    }
    switch (m_schedule.itemFailure) {
      case ItemFailure::kCommitFileMissing:
        KeepGoodCopy(job.commitPath);
        std::filesystem::remove(job.commitPath);
        break;
      case ItemFailure::kCommitFileNotCommit:
        KeepGoodCopy(job.commitPath);
        std::ofstream(job.commitPath, std::ios::trunc) << "<?xml version=\"1.0\"?><Other/>";
        break;
      case ItemFailure::kItemRefused: {
        const FsStreamSpec& stream = job.streams[static_cast<size_t>(m_schedule.itemStream)];
        if (m_schedule.IsExchange()) {
          // Any item of the log: the tag without the item's number.
          const std::string tag =
              ExplorerSolr::ItemTag(0, m_schedule.itemStream, m_schedule.itemLog, 0);
          m_solr->RefuseOnce(tag.substr(0, tag.size() - 2));
        } else {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_refusedCollect = job.files->LogPath(stream, m_schedule.itemLog);
        }
        break;
      }
      default:
        break;
    }
  }

  // An Exchange log holds items the walk sends to Solr; the gateway reads
  // a file-system-family log itself.
  CUrError WriteLog(const ExplorerJob& job, int stream, uint32_t n) {
    const FsStreamSpec& spec = job.streams[static_cast<size_t>(stream)];
    if (!m_schedule.IsExchange()) return job.files->WriteLogs(spec, n, n);
    Indexing::IdxCommandList commands;
    for (int item = 0; item < kItemsPerLog; ++item) {
      const std::string tag = ExplorerSolr::ItemTag(job.index, stream, n, item);
      AddMailboxMessage(commands, tag, "OBJ-" + tag, kAfile);
    }
    return job.files->WriteLog(spec, n, {&commands});
  }

  static void KeepGoodCopy(const std::string& path) {
    std::filesystem::copy_file(path, path + ".good",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Renamed into place: an item of the first attempt still reading a file
  // reads it whole, as it was.
  void RestoreFiles(const ExplorerJob& job) {
    if (job.index != 0) return;
    std::vector<std::string> paths = {job.commitPath};
    if (m_schedule.fault == JobFault::kDamagedLog || m_schedule.fault == JobFault::kWalkError) {
      paths.push_back(job.files->LogPath(job.streams[static_cast<size_t>(m_schedule.faultStream)],
                                         m_schedule.faultLog));
    }
    for (const std::string& path : paths) {
      std::error_code ec;
      std::filesystem::rename(path + ".good", path, ec);  // none kept: nothing to restore
    }
  }

  TP_SerialID SerialOf(const FsStreamSpec& s) const {
    return SerialIdOfName(Utils::MangleStreamId(s.streamId, s.view, s.part));
  }

  std::vector<ScheduledItem> ReplayOrder(const ExplorerJob& job) const {
    std::vector<ScheduledItem> order;
    const uint32_t most = *std::max_element(job.logs.begin(), job.logs.end());
    for (uint32_t n = 1; n <= most; ++n) {
      for (size_t i = 0; i < job.streams.size(); ++i) {
        if (n <= job.logs[i]) {
          order.push_back({ScheduledItem::kLog, static_cast<int>(i), n, job.index});
        }
      }
    }
    const ScheduledItem commit{ScheduledItem::kCommitFile, 0, 0, job.index};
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
        const std::string name = JobLockName(m_jobs[0]->spec.jobId);
        return [name] { MDLock::RefuseForTesting(name, true); };
      }
      case JobFault::kReportRefused:
        return [db] { db->SetFailure("ReportJobEnd", 5, /*times=*/1); };
      case JobFault::kDbPropsFails:
        return [db] { db->SetFailure("UpdateDbPropsJobInfo", 5); };
      case JobFault::kAppStepFails:
        if (m_schedule.faultThrows) return ThrowingStep();
        if (m_schedule.IsExchange()) return [this] { m_solr->FailCommits(true); };
        return [this] { m_gatewayRefuses.store(true); };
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
    if (m_schedule.IsExchange()) return [this] { m_statsThrow.store(true); };
    return [this] { m_gatewayThrows.store(true); };
  }

  // The stream a job's commit request names: it only chooses the serial
  // id the request runs under.
  FsStreamSpec CommitSerialStream(const ExplorerJob& job) const {
    const int stream =
        std::min(m_schedule.commitSerialStream, static_cast<int>(job.streams.size()) - 1);
    if (stream < 0) return FsStreamSpec{"jobcommit" + std::to_string(job.index), "default", "1"};
    return job.streams[static_cast<size_t>(stream)];
  }

  // A work item as the index server receives it: a request its handler
  // queues behind the consistency step, which hands it on to the worker.
  void Queue(ExplorerJob& job, const ScheduledItem& item) {
    switch (item.kind) {
      case ScheduledItem::kFault: {
        auto* step = new FaultStep{[this, strike = StrikeOf(m_schedule.fault)] {
          std::lock_guard<std::mutex> faults(m_faultMutex);
          if (!m_faultsEnded) strike();
        }};
        if (IdxLuceneDbManager::Instance()->GetDbPool()->doWork(kFaultSerial, &RunFaultStep,
                                                                step) != 0) {
          delete step;
        }
        return;
      }
      case ScheduledItem::kChunkCommit:
        Receive(m_chunkFiles->Request(FsStreamSpec{"chunk", "default", "1"}, 4, "", 0));
        return;
      case ScheduledItem::kCommitFile:
        Receive(job.files->Request(CommitSerialStream(job), 1, job.commitPath, ReconTaskId()));
        return;
      case ScheduledItem::kLog: {
        const FsStreamSpec& spec = job.streams[static_cast<size_t>(item.stream)];
        Receive(job.files->Request(spec, 0, job.files->LogPath(spec, item.log), ReconTaskId()));
        return;
      }
    }
  }

  void Receive(MsgHandlerParam* request) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(m_jobs[0]->spec.appType));
    const CUrError err = app->HandlePlayBackReqMsg(request);
    if (err.IsError()) Violation(kDrains, "the request was refused: " + err.AsString());
  }

  bool Drain(const char* phase) {
    KwThreadPool& pool = *IdxLuceneDbManager::Instance()->GetDbPool();
    if (pool.waitForAllThreads(false, false, false, kDrainLimitMs)) return true;
    Violation(kDrains, std::string(phase) + ": work still running after the limit");
    m_stuck = true;
    return false;
  }

  // The first attempt's items queued at once, then run at once; or run
  // item by item in queue order to the end of the schedule, a job's replay
  // queued, when drawn so, right after the item whose failed report set it
  // off, while the rest of the first attempt (the other job's work, what
  // the consistency step still holds) waits in the queue.
  void RunFirstAttempt() {
    KwThreadPool& pool = *IdxLuceneDbManager::Instance()->GetDbPool();
    pool.Hold();
    m_firstMadeAt = std::chrono::steady_clock::now();
    for (const ScheduledItem& item : m_schedule.order) Queue(*m_jobs[static_cast<size_t>(item.job)], item);
    if (m_schedule.itemByItem) {
      RunItemByItem(pool);
    } else {
      pool.Release();
      Drain("first attempt");
    }
  }

  void RunItemByItem(KwThreadPool& pool) {
    // Far more steps than items (each hands on or queues again a few);
    // beyond that the queue is stuck behind an item that cannot start.
    const size_t steps = 24 * m_schedule.order.size() + 64;
    for (size_t i = 0; i < steps && !m_stuck && QueuedItems(pool) != 0; ++i) {
      pool.Step(1);
      if (!Drain("item by item")) break;
      pool.Hold();  // a step that started nothing is void
      if (m_schedule.replayAt != ReplayAt::kWhileLogsQueued) continue;
      for (auto& job : m_jobs) {
        if (TakeDueReplay(*job)) QueueReplay(*job);
      }
    }
    pool.Release();
    if (!m_stuck) Drain("item by item, the rest");
  }

  // What waits in the pool under the serial ids the schedule's items use.
  size_t QueuedItems(const KwThreadPool& pool) const {
    std::set<TP_SerialID> serials = {kFaultSerial, kReplaySerial,
                                     SerialIdOfName(m_chunkFiles->job().dbName),
                                     SerialOf(FsStreamSpec{"chunk", "default", "1"})};
    for (const auto& job : m_jobs) {
      serials.insert(SerialIdOfName(job->spec.dbName));
      serials.insert(SerialOf(CommitSerialStream(*job)));
      for (const FsStreamSpec& stream : job->streams) serials.insert(SerialOf(stream));
    }
    size_t queued = 0;
    for (TP_SerialID serial : serials) queued += pool.getPendingWorkCount(serial);
    return queued;
  }

  bool TakeDueReplay(ExplorerJob& job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (job.replayQueued || job.reportsFailed.empty() || !job.reportsFailed.front()) return false;
    job.replayQueued = true;
    return true;
  }

  // Every job whose first report said it failed, or that made none, and
  // was not sent again yet is sent again now. A service that shut down
  // starts again first: only that clears its shutdown, and with it
  // everything the stopped service held.
  void ReplayAfterDrain() {
    std::vector<ExplorerJob*> replays;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto& job : m_jobs) {
        const bool endedWell = !job->reportsFailed.empty() && !job->reportsFailed.front();
        if (endedWell || job->replayQueued) continue;
        job->replayQueued = true;
        replays.push_back(job.get());
      }
    }
    EndFaults();
    if (replays.empty()) return;
    if (m_schedule.fault == JobFault::kShutdown) {
      IdxLuceneDbManager::Instance()->Reset();
      m_restarted = true;
      InstallReportHook();
      for (auto& job : m_jobs) Configure(*job, true);
    }
    KwThreadPool& pool = *IdxLuceneDbManager::Instance()->GetDbPool();
    pool.Hold();
    for (ExplorerJob* job : replays) QueueReplay(*job);
    if (m_schedule.itemByItem) {
      RunItemByItem(pool);
    } else {
      pool.Release();
      Drain("replay");
    }
  }

  // The late item of the first attempt, handed on to the worker under
  // `serial` (once): made while the attempt ran, whenever it comes.
  void QueueLateItems(TP_SerialID serial) {
    if (m_schedule.lateItem == LateItem::kNone || m_lateQueued.exchange(true)) return;
    KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
    const int copies = m_schedule.lateItem == LateItem::kTwoCommitFiles ? 2 : 1;
    const bool fails = m_schedule.lateItem == LateItem::kChunkCommitFails;
    for (int i = 0; i < copies; ++i) {
      auto* item = new PlayBackMsgParam(LateRequest(), serial, "", m_firstMadeAt);
      if (pool->doWork(serial, fails ? &RunFailingItem : &IdxLuceneApp::PlayLogFile, item) != 0) {
        delete item;
      }
    }
  }

  // The worker's run of an item whose every Solr commit fails (the Exchange
  // chunk commit's hard commit; the file system's commits without Solr). A
  // core of its database was written since its last commit, so the hard
  // commit reaches Solr.
  static void* RunFailingItem(void* item) {
    const auto* playback = static_cast<PlayBackMsgParam*>(item);
    LxMessageBase& stream =
        playback->request->GetMessage()->GetMessage(Indexing::PlayBackReq::kStreamInfo);
    IdxLuceneDbManager::Instance()->updateCoreIdBitMap(
        stream.GetUInt64(Indexing::StreamInfo::kJobId), 0,
        stream.GetString(Indexing::StreamInfo::kDbGroup),
        stream.GetMessage(Indexing::StreamInfo::kDatabase)
            .GetString(databrowse::DatabaseInfo::kDbName));
    ExplorerSolr::FailCommitsOnThisThread(true);
    IdxLuceneApp::PlayLogFile(item);
    ExplorerSolr::FailCommitsOnThisThread(false);
    return nullptr;
  }

  MsgHandlerParam* LateRequest() const {
    const ExplorerJob& job = *m_jobs[0];
    switch (m_schedule.lateItem) {
      case LateItem::kCommitFile:
      case LateItem::kTwoCommitFiles:
        return job.files->Request(CommitSerialStream(job), 1, job.commitPath, ReconTaskId());
      case LateItem::kReconRequest:
        return m_lateReconFiles->Request(FsStreamSpec{"chunk", "default", "1"}, 4, "", 0);
      default:
        break;
    }
    return job.files->Request(job.streams[0], 4, "", ReconTaskId());
  }

  // The worker took up an item: the late item's moment may have come. Runs
  // under the log's lock: it only queues.
  void OnReceived(const std::string& path) {
    if (m_schedule.lateItem == LateItem::kNone || m_lateQueued.load()) return;
    const ExplorerJob& job = *m_jobs[0];
    const bool replaySent = m_replaySent.load();
    switch (m_schedule.lateAt) {
      case LateAt::kBeforeTheEnd:
        if (!replaySent && path == job.commitPath) {
          QueueLateItems(SerialOf(CommitSerialStream(job)));
        }
        return;
      case LateAt::kAfterReplayFirstLog:
        if (replaySent && path == job.files->LogPath(job.streams[0], 1)) {
          QueueLateItems(SerialOf(job.streams[0]));
        }
        return;
      case LateAt::kAfterReplayCommitFile:
        if (replaySent && path == job.commitPath) {
          QueueLateItems(SerialOf(CommitSerialStream(job)));
        }
        return;
      default:
        return;
    }
  }

  // The late item now, if it did not come yet, and the pool drained.
  bool HandLateItemsOn(const char* phase) {
    if (m_schedule.lateItem == LateItem::kNone || m_lateQueued.load()) return true;
    QueueLateItems(kLateSerial);
    return Drain(phase);
  }

  void CheckJob(const ExplorerJob& job) {
    std::vector<bool> reports;
    bool replayed = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      reports = job.reportsFailed;
      replayed = job.replayQueued;
    }
    CheckReports(job, reports, replayed);
    const bool success = std::find(reports.begin(), reports.end(), false) != reports.end();
    CheckFollowUps(job, success);
    if (m_schedule.fault != JobFault::kShutdown || m_restarted) CheckNoJobInfo(job, "at the end");
    CheckOutcomeLines(job, replayed ? 2 : 1);
  }

  // Once the work is done, every attempt has ended: no information of the
  // job is left, not even fresh information an item of an ended attempt
  // made (a replay would take it up).
  void CheckNoJobInfo(const ExplorerJob& job, const char* when) {
    const std::string held = AttemptHeldBy(
        job, IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(job.identifier));
    if (!held.empty()) {
      Violation(kNoJobInfo, JobName(job) + " " + when + ": the job's information is still held, " +
                                held);
    }
  }

  static std::string ReportsText(const std::vector<bool>& reports) {
    std::string text;
    for (bool failed : reports) text += failed ? " failed" : " success";
    return text.empty() ? " none" : text;
  }

  // A job ends well at once, or after one failed report and its replay (a
  // shutdown may leave the first attempt without a report).
  void CheckReports(const ExplorerJob& job, const std::vector<bool>& reports, bool replayed) {
    const std::string seen = JobName(job) + ": reports" + ReportsText(reports);
    const bool endsWell = !reports.empty() && !reports.back();
    if (!endsWell) {
      Violation(kReplayCommits, seen);
      return;
    }
    const std::vector<bool> once = {false};
    const std::vector<bool> afterFailure = {true, false};
    bool expected = replayed ? reports == afterFailure : reports == once;
    // A commit file's own failure is reported by its worker alone: a
    // refused report of it is the last word of the attempt.
    const bool lastReportRefused =
        m_schedule.fault == JobFault::kReportRefused &&
        (m_schedule.itemFailure == ItemFailure::kCommitFileMissing ||
         m_schedule.itemFailure == ItemFailure::kCommitFileNotCommit);
    if (replayed && (m_schedule.fault == JobFault::kShutdown || lastReportRefused)) {
      expected = expected || reports == once;
    }
    if (!expected) Violation(kOneReport, seen);
    if (job.faultFree && reports != once) {
      Violation(kReplayCommits, seen + " (nothing drawn fails it)");
    }
  }

  // What the job's information held after the attempt carries of it, or
  // empty when none is held. Every log of the attempt, however late it
  // started, lets go of information it made once the attempt has ended:
  // kept, it would make the replay skip or fail, or hold an old attempt's
  // state against it.
  static std::string AttemptHeldBy(const ExplorerJob& job, IndexingJobInfo* found) {
    if (found == nullptr) return std::string();
    auto* info = dynamic_cast<BackupJobInfo*>(found);
    if (info == nullptr) return "of another kind";
    if (info->GetError().IsError()) return "with an error";
    if (info->EndRecord()->Claimed()) return "with its end begun";
    if (info->IsJobCommitReceived()) return "with its commit file";
    for (const FsStreamSpec& stream : job.streams) {
      if (info->ShouldPlayLogFile(stream.streamId, stream.view, stream.part,
                                  Utils::makeLogfileName(1)) != 1) {
        return "with a log recorded played";
      }
    }
    return "fresh, holding nothing of the attempt";
  }

  void CheckFollowUps(const ExplorerJob& job, bool success) {
    if (const char* stats = JobEndStatsOf(m_schedule.app)) {
      size_t successes = 0;
      size_t sent = 0;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        successes = m_successReports;
        sent = m_statsSent[stats];
      }
      // Once for the schedule: both jobs' requests are counted together.
      if (job.index == 0 && sent != successes) {
        Violation(kStatsOnce, std::to_string(sent) + " sent for " + std::to_string(successes) +
                                  " accepted successes");
      }
    }
    if (m_schedule.app == JobApp::kFileSystem &&
        m_metainfo.Committed(job.spec.dbName, job.spec.jobId) != success) {
      Violation(kMetainfoMark, JobName(job) + (success ? ": ended well, but not marked committed"
                                                       : ": marked committed, but did not end well"));
    }
    if (RecordsCommittedJobs(m_schedule.app)) {
      std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(job.spec.appType));
      const bool cached = app->isJobCommittedInCache(job.spec.jobId, job.spec.dbGroup);
      if (cached != success) {
        Violation(kCacheOnce, JobName(job) + (cached ? ": cached, but did not end well"
                                                     : ": ended well, but not cached"));
      }
    }
    if (m_cleansLogs) {
      size_t left = 0;
      size_t all = 0;
      for (size_t i = 0; i < job.streams.size(); ++i) {
        for (uint32_t n = 1; n <= job.logs[i]; ++n, ++all) {
          left += std::filesystem::exists(job.files->LogPath(job.streams[i], n)) ? 1 : 0;
        }
      }
      if (success ? left != 0 : left != all) {
        Violation(kLogsDeleted, JobName(job) + ": " + std::to_string(left) + " of " +
                                    std::to_string(all) + " logs left; " +
                                    (success ? "ended well" : "did not end well"));
      }
    }
  }

  void CheckOutcomeLines(const ExplorerJob& job, size_t attempts) {
    for (size_t i = 0; i < job.streams.size(); ++i) {
      for (uint32_t n = 1; n <= job.logs[i]; ++n) {
        const std::vector<std::string> outcomes =
            m_lines.OutcomesOf(job.files->LogPath(job.streams[i], n));
        const size_t played = std::count(outcomes.begin(), outcomes.end(), "played");
        if (outcomes.empty() || played > attempts) {
          std::string seen;
          for (const std::string& o : outcomes) seen += " " + o;
          Violation(kOutcomeLines, JobName(job) + ": L" + std::to_string(i) + "." +
                                       std::to_string(n) + " ended:" +
                                       (seen.empty() ? " (no line)" : seen));
        }
      }
    }
  }

  void CheckChunkCommit() {
    if (m_schedule.itemFailure != ItemFailure::kChunkCommitFails ||
        m_schedule.fault == JobFault::kShutdown) {
      return;
    }
    // Only Exchange checks the chunk commit's application: the file
    // system's commits without one.
    const size_t expected = m_schedule.IsExchange() ? 1 : 0;
    size_t reports = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      reports = m_chunkReports;
    }
    // The report the database manager refuses may be the chunk commit's.
    const bool mayBeRefused = m_schedule.fault == JobFault::kReportRefused && reports + 1 == expected;
    if (reports != expected && !mayBeRefused) {
      Violation(kChunkReported, std::to_string(reports) + " reports of the chunk commit");
    }
  }

  const JobSchedule& m_schedule;
  WebServer::RecordingService& m_web;
  MetainfoCollection& m_metainfo;
  JobManager::RecordingJobManager& m_jobManager;
  std::unique_ptr<ExplorerSolr> m_solr;
  std::vector<std::unique_ptr<ExplorerJob>> m_jobs;
  std::unique_ptr<FsJobFiles> m_chunkFiles;
  std::unique_ptr<FsJobFiles> m_lateReconFiles;
  std::chrono::steady_clock::time_point m_firstMadeAt;  // the first attempt's items
  std::atomic<bool> m_lateQueued{false};
  std::atomic<bool> m_replaySent{false};  // of the first job
  bool m_cleansLogs = false;
  bool m_stuck = false;
  bool m_restarted = false;
  std::atomic<bool> m_gatewayRefuses{false};
  std::atomic<bool> m_gatewayThrows{false};
  std::atomic<bool> m_statsThrow{false};
  std::mutex m_faultMutex;  // a strike and the end of the faults, one at a time
  bool m_faultsEnded = false;

  mutable std::mutex m_mutex;  // guards what the hooks see, below
  std::string m_refusedCollect;
  std::set<std::string> m_collected;
  size_t m_successReports = 0;
  std::map<std::string, size_t> m_statsSent;
  size_t m_chunkReports = 0;
  std::vector<std::pair<std::string, std::string>> m_violations;

  JobEndLines m_lines;  // last: the rest is ready before lines come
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
    EvDebug::SetDebugLevel(std::max(static_cast<int>(showLevel), JobEndLines::kLevel));
    shown = std::make_unique<EvDebugCapture>(
        static_cast<int>(showLevel), [](const EvLogLine& line) {
          std::fprintf(stderr, "[%lld %d] %s\n", line.jobId, line.level, line.text.c_str());
        });
  }
  std::map<std::string, Tally> tallies;
  std::map<std::string, size_t> brokenByDraw;  // schedules broken, whatever invariant
  uint64_t explored = 0;
  uint64_t broken = 0;
  for (uint64_t seed = base; seed < base + count; ++seed) {
    const JobSchedule schedule = DrawJobSchedule(seed);
    ResetServices();
    m_metainfo.Clear();
    std::vector<std::pair<std::string, std::string>> violations;
    {
      ScheduleRun run(schedule, m_web, m_metainfo, m_jobs);
      run.Run();
      violations = run.violations();
    }
    ++explored;
    if (HasFatalFailure()) {
      ADD_FAILURE() << "set-up failed in " << DescribeJobSchedule(schedule);
      return;
    }
    std::set<std::string> invariants;
    for (const auto& [invariant, detail] : violations) {
      if (alone) {
        ADD_FAILURE() << DescribeJobSchedule(schedule) << "\n  " << invariant << ": " << detail;
      } else if (listAll) {
        std::printf("[ broken ] %s\t%s: %s\n", DescribeJobSchedule(schedule).c_str(),
                    invariant.c_str(), detail.c_str());
      }
      if (!invariants.insert(invariant).second) continue;
      Tally& tally = tallies[invariant];
      ++tally.byApp[testing::JobAppName(schedule.app)];
      ++tally.byFault[testing::JobFaultName(schedule.fault)];
      for (const std::string& draw : DrawsOf(schedule)) ++tally.byDraw[draw];
      if (tally.schedules++ == 0) {
        tally.firstSeed = seed;
        tally.firstDetail = DescribeJobSchedule(schedule) + "\n    " + detail;
      }
    }
    if (!invariants.empty()) {
      ++broken;
      for (const std::string& draw : DrawsOf(schedule)) ++brokenByDraw[draw];
    }
    if (tallies.count(kDrains) != 0) break;  // a stuck pool leaves nothing to go on with
  }
  ResetServices();

  std::printf("[ explorer ] %llu schedules from seed %llu, %llu broken\n",
              static_cast<unsigned long long>(explored), static_cast<unsigned long long>(base),
              static_cast<unsigned long long>(broken));
  if (broken != 0) std::printf("    broken by draw: %s\n", Breakdown(brokenByDraw).c_str());
  for (const auto& [invariant, tally] : tallies) {
    std::printf("[ explorer ] %s: %zu of %llu schedules\n    by application: %s\n"
                "    by fault: %s\n    by draw: %s\n    first: %s\n",
                invariant.c_str(), tally.schedules, static_cast<unsigned long long>(explored),
                Breakdown(tally.byApp).c_str(), Breakdown(tally.byFault).c_str(),
                Breakdown(tally.byDraw).c_str(), tally.firstDetail.c_str());
    ADD_FAILURE() << invariant << " broken in " << tally.schedules << " of " << explored
                  << " schedules; re-run one alone with JOB_END_EXPLORER_SEED="
                  << tally.firstSeed << "\n  " << tally.firstDetail;
  }
}

}  // namespace
}  // namespace I2
