// One schedule of the job-end explorer: which application plays a backup
// job, how many streams and logs the job has, in which order its work items
// reach the database pool, which one fault strikes the first attempt, and in
// which order the replay that follows sends the job again.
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

// A work item of the first attempt, in the order queued: the job-commit
// file, a log of a stream, or the step at which the fault strikes.
struct ScheduledItem {
  enum Kind { kLog, kCommitFile, kFault } kind;
  int stream;    // kLog: the stream (0-based)
  uint32_t log;  // kLog: the log number (1-based)
};

struct JobSchedule {
  uint64_t seed = 0;
  JobApp app = JobApp::kFileSystem;
  std::vector<uint32_t> logs;  // per stream: its number of logs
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

  bool IsExchange() const {
    return app == JobApp::kExchangeBackup || app == JobApp::kExchangeReconstruction;
  }
  // True when the fault strikes at a step of the queue (kFault item).
  static bool StrikesAtAStep(JobFault fault) {
    return fault == JobFault::kCommitChunkSetUp || fault == JobFault::kJobLockRefused ||
           fault == JobFault::kReportRefused || fault == JobFault::kDbPropsFails ||
           fault == JobFault::kAppStepFails || fault == JobFault::kShutdown;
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

  // Each stream's logs in their own order, the streams interleaved.
  std::vector<uint32_t> next(s.logs.size(), 1);
  size_t left = 0;
  for (uint32_t n : s.logs) left += n;
  for (; left > 0; --left) {
    size_t stream = below(s.logs.size());
    while (next[stream] > s.logs[stream]) stream = (stream + 1) % s.logs.size();
    s.order.push_back({ScheduledItem::kLog, static_cast<int>(stream), next[stream]++});
  }
  s.order.insert(s.order.begin() + static_cast<long>(below(s.order.size() + 1)),
                 {ScheduledItem::kCommitFile, 0, 0});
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
  // Drawn last, so that every other part of a seed's schedule stays what
  // it was before the draw was added.
  s.faultThrows = s.fault == JobFault::kAppStepFails && below(2) == 1;
  return s;
}

// One line: "seed 17: Teams, logs [2 1], order L0.1 C L1.1 F! L0.2, commit on
// stream 0's serial, fault job lock refused, replay commit file first".
inline std::string DescribeJobSchedule(const JobSchedule& s) {
  std::string text = "seed " + std::to_string(s.seed) + ": " + JobAppName(s.app) + ", logs [";
  for (size_t i = 0; i < s.logs.size(); ++i) {
    text += (i == 0 ? "" : " ") + std::to_string(s.logs[i]);
  }
  text += "], order";
  for (const ScheduledItem& item : s.order) {
    if (item.kind == ScheduledItem::kLog) {
      text += " L" + std::to_string(item.stream) + "." + std::to_string(item.log);
    } else {
      text += item.kind == ScheduledItem::kCommitFile ? " C" : " F!";
    }
  }
  text += s.commitSerialStream < 0
              ? ", commit on its own serial"
              : ", commit on stream " + std::to_string(s.commitSerialStream) + "'s serial";
  text += std::string(", fault ") + (s.faultThrows ? "application step throws" : JobFaultName(s.fault));
  if (s.fault == JobFault::kDamagedLog || s.fault == JobFault::kWalkError) {
    text += " at L" + std::to_string(s.faultStream) + "." + std::to_string(s.faultLog);
  }
  text += s.replayCommitFirst ? ", replay commit file first" : ", replay logs first";
  return text;
}

}  // namespace testing
}  // namespace I2
