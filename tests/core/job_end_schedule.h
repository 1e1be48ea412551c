// One schedule of the job-end explorer: which application plays a backup
// job, how many streams and logs the job has, in which order its work items
// reach the index server, which fault strikes the first attempt, which work
// item fails on its own, whether a second job of the same application runs
// beside it, and when and in which order the job manager sends a job again
// after a failed report, and which item of the first attempt reaches the
// worker late, and when.
//
// A schedule is fully determined by its seed (std::mt19937), so a schedule
// that breaks an invariant is re-run alone from the seed it was printed with.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace I2 {
namespace testing {

enum class JobApp {
  kFileSystem,
  kExchangeBackup,
  kExchangeReconstruction,
  kTeams,
  kSharePoint,
  kOneDrive,
  kAzureAD,
  kDynamics365,
};
constexpr int kJobAppCount = 8;

// What strikes the first attempt of the first job: a log, or a step of the
// queue (a kFault item) that changes what a service answers.
enum class JobFault {
  kNone,
  kDamagedLog,        // a log zeroed after its magic
  kNoSubclient,       // the job's application resolves to no subclient
  kWalkError,         // a log that is no action log, played after the commit file
  kCommitChunkSetUp,  // the hard commit's Solr set-up fails (Exchange)
  kJobLockRefused,    // the job's named lock cannot be taken
  kReportRefused,     // the database manager refuses the job-end report
  kDbPropsFails,      // writing the job into the database properties fails
  kAppStepFails,      // the application's own job-end step fails
  kShutdown,          // the service starts shutting down
};

// A work item of the first attempt that fails on its own, beside the
// fault: its own file, its own request or what its items meet.
enum class ItemFailure {
  kNone,
  kCommitFileMissing,   // the job-commit file cannot be opened
  kCommitFileNotCommit, // the job-commit file holds no job commit
  kChunkCommitFails,    // a chunk commit of the job's database fails
  kItemRefused,         // Solr refuses an update of a log's items, or the
                        // gateway a log's collect
};

// When the job manager sends the job again after its failed report.
enum class ReplayAt {
  kAfterDrain,       // once nothing of the first attempt is left
  kAtReport,         // from inside the accepted report
  kWhileEndRuns,     // by another thread, from the accepted report on
  kWhileLogsQueued,  // right after the item that reported, the pool running
                     // item by item
};

// A work item of the first job's first attempt, made while the attempt
// ran, that reaches the worker late (the consistency step hands an item on
// with the time its handler made it).
enum class LateItem {
  kNone,
  kCommitFile,        // a copy of the attempt's commit file
  kTwoCommitFiles,    // two copies of it
  kChunkCommit,       // a chunk commit of the job's database
  kChunkCommitFails,  // the same, failing on its own (Exchange: Solr
                      // fails its hard commit)
  kReconRequest,      // a reconstruction's own request of the job's
                      // database, which names no job
};
constexpr int kLateItemCount = 6;

// When the late item reaches the worker.
enum class LateAt {
  kBeforeTheEnd,            // right after the attempt's commit file
  kDuringTheEnd,            // from inside the attempt's first report
  kAfterTheEnd,             // once the first attempt drained
  kAfterReplayFirstLog,     // right after the replay's first log
  kAfterReplayCommitFile,   // right after the replay's commit file
};
constexpr int kLateAtCount = 5;

// A work item of the first attempt, in the order queued.
struct ScheduledItem {
  enum Kind { kLog, kCommitFile, kFault, kChunkCommit } kind;
  int stream;    // kLog: the stream (0-based)
  uint32_t log;  // kLog: the log number (1-based)
  int job = 0;   // kLog, kCommitFile: the first job (0) or the second (1)
};

struct JobSchedule {
  uint64_t seed = 0;
  JobApp app = JobApp::kFileSystem;
  std::vector<uint32_t> logs;  // per stream of the first job: its number of logs
  std::vector<ScheduledItem> order;
  // The serial id the commit file is queued under: a stream's (0-based),
  // or -1 for one of its own.
  int commitSerialStream = -1;
  JobFault fault = JobFault::kNone;
  int faultStream = 0;    // kDamagedLog, kWalkError: the log hit
  uint32_t faultLog = 1;
  bool replayCommitFirst = false;
  // kAppStepFails: the step throws rather than answer an error.
  bool faultThrows = false;

  ItemFailure itemFailure = ItemFailure::kNone;
  int itemStream = 0;  // kItemRefused: the log whose items are refused
  uint32_t itemLog = 1;
  ReplayAt replayAt = ReplayAt::kAfterDrain;
  // A second job of the same application, without fault of its own.
  bool secondJob = false;
  std::vector<uint32_t> secondLogs;
  // Its job id is the first job's, in a database of its own.
  bool secondSameJobId = false;
  // The pool runs one item at a time, in queue order, from the first
  // attempt to the last replay.
  bool itemByItem = false;
  // The database manager takes a while to answer each accepted report,
  // while the job's other items go on.
  bool slowReports = false;
  LateItem lateItem = LateItem::kNone;
  LateAt lateAt = LateAt::kBeforeTheEnd;

  bool IsExchange() const {
    return app == JobApp::kExchangeBackup || app == JobApp::kExchangeReconstruction;
  }
  // True when the fault strikes at a step of the queue (kFault item).
  static bool StrikesAtAStep(JobFault fault) {
    return fault == JobFault::kCommitChunkSetUp || fault == JobFault::kJobLockRefused ||
           fault == JobFault::kReportRefused || fault == JobFault::kDbPropsFails ||
           fault == JobFault::kAppStepFails || fault == JobFault::kShutdown;
  }
  // True when the fault changes what a service answers every job, and may
  // so strike the second job too.
  static bool StrikesEveryJob(JobFault fault) {
    return StrikesAtAStep(fault) && fault != JobFault::kJobLockRefused;
  }
};

inline const char* JobAppName(JobApp app) {
  switch (app) {
    case JobApp::kFileSystem: return "file system";
    case JobApp::kExchangeBackup: return "Exchange backup";
    case JobApp::kExchangeReconstruction: return "Exchange reconstruction";
    case JobApp::kTeams: return "Teams";
    case JobApp::kSharePoint: return "SharePoint";
    case JobApp::kOneDrive: return "OneDrive";
    case JobApp::kAzureAD: return "Azure AD";
    case JobApp::kDynamics365: return "Dynamics 365";
  }
  return "?";
}

inline const char* JobFaultName(JobFault fault) {
  switch (fault) {
    case JobFault::kNone: return "none";
    case JobFault::kDamagedLog: return "damaged log";
    case JobFault::kNoSubclient: return "no subclient";
    case JobFault::kWalkError: return "walk error";
    case JobFault::kCommitChunkSetUp: return "commit chunk set-up fails";
    case JobFault::kJobLockRefused: return "job lock refused";
    case JobFault::kReportRefused: return "report refused";
    case JobFault::kDbPropsFails: return "database properties fail";
    case JobFault::kAppStepFails: return "application step fails";
    case JobFault::kShutdown: return "shutdown";
  }
  return "?";
}

inline const char* ItemFailureName(ItemFailure failure) {
  switch (failure) {
    case ItemFailure::kNone: return "none";
    case ItemFailure::kCommitFileMissing: return "commit file missing";
    case ItemFailure::kCommitFileNotCommit: return "commit file not a job commit";
    case ItemFailure::kChunkCommitFails: return "chunk commit fails";
    case ItemFailure::kItemRefused: return "a log's items refused";
  }
  return "?";
}

inline const char* LateItemName(LateItem item) {
  switch (item) {
    case LateItem::kNone: return "none";
    case LateItem::kCommitFile: return "late commit file";
    case LateItem::kTwoCommitFiles: return "two late commit files";
    case LateItem::kChunkCommit: return "late chunk commit";
    case LateItem::kChunkCommitFails: return "late chunk commit that fails";
    case LateItem::kReconRequest: return "late reconstruction request";
  }
  return "?";
}

inline const char* LateAtName(LateAt at) {
  switch (at) {
    case LateAt::kBeforeTheEnd: return "before the end";
    case LateAt::kDuringTheEnd: return "during the end";
    case LateAt::kAfterTheEnd: return "after the end";
    case LateAt::kAfterReplayFirstLog: return "after the replay's first log";
    case LateAt::kAfterReplayCommitFile: return "after the replay's commit file";
  }
  return "?";
}

inline const char* ReplayAtName(ReplayAt at) {
  switch (at) {
    case ReplayAt::kAfterDrain: return "replay after the drain";
    case ReplayAt::kAtReport: return "replay at the report";
    case ReplayAt::kWhileEndRuns: return "replay while the end runs";
    case ReplayAt::kWhileLogsQueued: return "replay while logs are queued";
  }
  return "?";
}

// The faults that can strike the application's job.
inline std::vector<JobFault> FaultsOf(JobApp app) {
  std::vector<JobFault> faults = {JobFault::kNone,           JobFault::kDamagedLog,
                                  JobFault::kNoSubclient,    JobFault::kWalkError,
                                  JobFault::kJobLockRefused, JobFault::kReportRefused,
                                  JobFault::kDbPropsFails,   JobFault::kAppStepFails,
                                  JobFault::kShutdown};
  if (app == JobApp::kExchangeBackup || app == JobApp::kExchangeReconstruction) {
    faults.push_back(JobFault::kCommitChunkSetUp);
  }
  return faults;
}

// Each stream's logs in their own order, the streams interleaved, and the
// commit file at a drawn place among them.
template <typename Below>
std::vector<ScheduledItem> DrawJobOrder(const std::vector<uint32_t>& logs, int job, Below& below) {
  std::vector<ScheduledItem> order;
  std::vector<uint32_t> next(logs.size(), 1);
  size_t left = 0;
  for (uint32_t n : logs) left += n;
  for (; left > 0; --left) {
    size_t stream = below(logs.size());
    while (next[stream] > logs[stream]) stream = (stream + 1) % logs.size();
    order.push_back({ScheduledItem::kLog, static_cast<int>(stream), next[stream]++, job});
  }
  order.insert(order.begin() + static_cast<long>(below(order.size() + 1)),
               {ScheduledItem::kCommitFile, 0, 0, job});
  return order;
}

inline JobSchedule DrawJobSchedule(uint64_t seed) {
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
  // The engine's raw output, not a distribution: the engine's sequence is
  // the same in every standard library, a distribution's is not.
  const auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  JobSchedule s;
  s.seed = seed;
  s.app = static_cast<JobApp>(below(kJobAppCount));
  s.logs.resize(1 + below(3));
  for (uint32_t& n : s.logs) n = static_cast<uint32_t>(1 + below(3));
  s.order = DrawJobOrder(s.logs, 0, below);
  s.commitSerialStream = static_cast<int>(below(s.logs.size() + 1)) - 1;

  const std::vector<JobFault> faults = FaultsOf(s.app);
  s.fault = faults[below(faults.size())];
  s.faultStream = static_cast<int>(below(s.logs.size()));
  s.faultLog = static_cast<uint32_t>(1 + below(s.logs[static_cast<size_t>(s.faultStream)]));
  if (s.fault == JobFault::kWalkError) {
    // The walk fails on a log that comes after the commit file; when none
    // does, the last log changes places with the commit file.
    size_t commit = 0;
    while (s.order[commit].kind != ScheduledItem::kCommitFile) ++commit;
    if (commit + 1 == s.order.size()) {
      std::swap(s.order[commit - 1], s.order[commit]);
      --commit;
    }
    const ScheduledItem& hit = s.order[commit + 1 + below(s.order.size() - commit - 1)];
    s.faultStream = hit.stream;
    s.faultLog = hit.log;
  }
  if (JobSchedule::StrikesAtAStep(s.fault)) {
    s.order.insert(s.order.begin() + static_cast<long>(below(s.order.size() + 1)),
                   {ScheduledItem::kFault, 0, 0});
  }
  s.replayCommitFirst = below(2) == 1;
  s.faultThrows = s.fault == JobFault::kAppStepFails && below(2) == 1;

  // The draws below came later: each seed's first job, fault and replay
  // order stay what they were before them.
  // Half the schedules fail a work item on its own.
  s.itemFailure = below(2) == 0 ? ItemFailure::kNone : static_cast<ItemFailure>(1 + below(4));
  s.itemStream = static_cast<int>(below(s.logs.size()));
  s.itemLog = static_cast<uint32_t>(1 + below(s.logs[static_cast<size_t>(s.itemStream)]));
  if (s.itemFailure == ItemFailure::kChunkCommitFails) {
    s.order.insert(s.order.begin() + static_cast<long>(below(s.order.size() + 1)),
                   {ScheduledItem::kChunkCommit, 0, 0});
  }
  s.replayAt = static_cast<ReplayAt>(below(4));
  // A service that shut down takes the job again only once it runs again.
  if (s.fault == JobFault::kShutdown) s.replayAt = ReplayAt::kAfterDrain;

  s.secondJob = below(2) == 1;
  if (s.secondJob) {
    s.secondSameJobId = below(2) == 1;
    s.secondLogs.resize(1 + below(2));
    for (uint32_t& n : s.secondLogs) n = static_cast<uint32_t>(1 + below(3));
    // The two jobs' items merged, each job's own order kept.
    const std::vector<ScheduledItem> second = DrawJobOrder(s.secondLogs, 1, below);
    std::vector<ScheduledItem> merged;
    size_t a = 0;
    size_t b = 0;
    while (a < s.order.size() || b < second.size()) {
      const size_t left = (s.order.size() - a) + (second.size() - b);
      const bool fromSecond = below(left) < second.size() - b;
      merged.push_back(fromSecond ? second[b++] : s.order[a++]);
    }
    s.order = std::move(merged);
  }
  s.itemByItem = s.replayAt == ReplayAt::kWhileLogsQueued || below(3) == 0;
  s.slowReports = !s.itemByItem && below(2) == 1;
  // Half the schedules hand an item of the first attempt on late.
  s.lateItem = below(2) == 0 ? LateItem::kNone
                             : static_cast<LateItem>(1 + below(kLateItemCount - 1));
  s.lateAt = static_cast<LateAt>(below(kLateAtCount));
  // A service that restarts drops whatever it held queued.
  if (s.fault == JobFault::kShutdown) s.lateItem = LateItem::kNone;
  return s;
}

// One line: "seed 17: Teams, logs [2 1], order L0.1 C L1.1 F! L0.2, commit on
// stream 0's serial, fault job lock refused, replay commit file first".
inline std::string DescribeJobSchedule(const JobSchedule& s) {
  std::string text = "seed " + std::to_string(s.seed) + ": " + JobAppName(s.app) + ", logs [";
  for (size_t i = 0; i < s.logs.size(); ++i) {
    text += (i == 0 ? "" : " ") + std::to_string(s.logs[i]);
  }
  text += "]";
  if (s.secondJob) {
    text += ", second job (" + std::string(s.secondSameJobId ? "same job id" : "its own job id") +
            ") logs [";
    for (size_t i = 0; i < s.secondLogs.size(); ++i) {
      text += (i == 0 ? "" : " ") + std::to_string(s.secondLogs[i]);
    }
    text += "]";
  }
  text += ", order";
  for (const ScheduledItem& item : s.order) {
    const std::string job = item.job == 0 ? "" : "j";
    switch (item.kind) {
      case ScheduledItem::kLog:
        text += " " + job + "L" + std::to_string(item.stream) + "." + std::to_string(item.log);
        break;
      case ScheduledItem::kCommitFile: text += " " + job + "C"; break;
      case ScheduledItem::kFault: text += " F!"; break;
      case ScheduledItem::kChunkCommit: text += " K"; break;
    }
  }
  text += s.commitSerialStream < 0
              ? ", commit on its own serial"
              : ", commit on stream " + std::to_string(s.commitSerialStream) + "'s serial";
  text += std::string(", fault ") + (s.faultThrows ? "application step throws" : JobFaultName(s.fault));
  if (s.fault == JobFault::kDamagedLog || s.fault == JobFault::kWalkError) {
    text += " at L" + std::to_string(s.faultStream) + "." + std::to_string(s.faultLog);
  }
  if (s.itemFailure != ItemFailure::kNone) {
    text += std::string(", ") + ItemFailureName(s.itemFailure);
    if (s.itemFailure == ItemFailure::kItemRefused) {
      text += " at L" + std::to_string(s.itemStream) + "." + std::to_string(s.itemLog);
    }
  }
  if (s.lateItem != LateItem::kNone) {
    text += std::string(", ") + LateItemName(s.lateItem) + " " + LateAtName(s.lateAt);
  }
  text += std::string(", ") + ReplayAtName(s.replayAt);
  if (s.itemByItem) text += ", item by item";
  if (s.slowReports) text += ", slow reports";
  text += s.replayCommitFirst ? ", commit file first" : ", logs first";
  return text;
}

}  // namespace testing
}  // namespace I2
