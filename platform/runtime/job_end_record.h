// The end of one attempt of a backup job: the one place that knows whether
// the end has begun, whether the database manager accepted a report of it
// and with which outcome, and what every other work item of the attempt
// must leave to it.
//
// The job information owns the record and every application object that
// works on the job shares it, so the answer outlives the information the end
// releases: the playback worker asks it after its item's run, when the
// information may be gone. One record serves every stream, work item and
// thread of the attempt; a replay finds fresh information and a fresh record.
//
// The rules it carries:
//  - The end runs once: Claim is true for exactly one caller. A later caller
//    waits for the owner's outcome (Await) and runs nothing of its own.
//  - A failure of a work item is answered by the end once the end is
//    claimed, and before the commit file when the job holds it for the
//    commit file's end (HoldFailureForCommitFile). Otherwise the worker
//    reports it.
//  - Success follow-ups belong to the owner, after a report of success was
//    accepted (Outcome::kCommitted).
// Every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/base/ur_error.h"
#include "platform/runtime/kw_thread_pool.h"

#pragma GCC visibility push(default)

namespace I2 {

class JobEndRecord {
 public:
  enum class Outcome {
    kOpen,            // no end has finished
    kCommitted,       // a report of success was accepted
    kReportedFailed,  // a report of failure was accepted
    kUnreported,      // the end finished without an accepted report
  };

  JobEndRecord() = default;
  JobEndRecord(const JobEndRecord&) = delete;
  JobEndRecord& operator=(const JobEndRecord&) = delete;

  // True for exactly one caller: the one that runs the end.
  bool Claim();
  bool Claimed() const;

  // The owner's: the end is over with this outcome (its error for any but
  // kCommitted). Wakes every caller waiting in Await. Later calls change
  // nothing.
  void Finish(Outcome outcome, const CUrError& error);
  // Waits until the claimed end finished; its outcome, and its error in
  // `error` (success for kCommitted). kOpen at once when nobody claimed it.
  Outcome Await(CUrError& error) const;
  Outcome outcome() const;

  // The database manager accepted a report of the attempt's end: the
  // owner's, or the worker's after an end that made none.
  void RecordAcceptedReport();
  bool ReportAccepted() const;

  // A log failed before the commit file came: the job holds the failure
  // and the commit file's processing ends the job with it.
  void HoldFailureForCommitFile();
  bool FailureHeldForCommitFile() const;

  // The pool serial ids the attempt's logs were queued under, so that a
  // failed end can take back the logs still queued for it.
  void NoteSerialId(TP_SerialID serialId);
  std::set<TP_SerialID> SerialIds() const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_finished;
  bool m_claimed = false;
  bool m_failureHeld = false;
  bool m_reportAccepted = false;
  Outcome m_outcome = Outcome::kOpen;
  CUrError m_error;
  std::set<TP_SerialID> m_serialIds;
};

}  // namespace I2

#pragma GCC visibility pop
