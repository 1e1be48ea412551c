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
//  - The attempt is closed once (ClaimClose), before any report of its end:
//    what the report sets off belongs to a new attempt.
// Every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/base/ur_error.h"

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

  // True for exactly one caller: the one that closes the attempt (takes
  // back its queued logs, notes its end, lets go of its information). A
  // second close would note the end again, after a replay's items were
  // made, and take them for the ended attempt's.
  bool ClaimClose();

  // The owner's: the end is over with this outcome (its error for any but
  // kCommitted). Wakes every caller waiting in Await. Later calls change
  // nothing. Makes nothing, so it finishes an end even where memory ran
  // out.
  void Finish(Outcome outcome, const CUrError& error) noexcept;
  // Waits until the claimed end finished; its outcome, and its error in
  // `error` (success for kCommitted). kOpen at once when nobody claimed it.
  Outcome Await(CUrError& error) const;
  Outcome outcome() const;

  // The database manager accepted a report of the attempt's end: the
  // owner's, or the worker's after an end that made none.
  void RecordAcceptedReport();
  bool ReportAccepted() const;

  // The job was recorded committed where its application looks committed
  // jobs up, before its report (the file-system family's metainfo mark,
  // which cannot be taken back): a report the worker still has to make
  // says committed, as the record does.
  void NoteCommitRecorded();
  bool CommitRecorded() const;

  // A failure before the commit file and the commit file itself meet here,
  // so that one of them, and only one, ends the job. A log that failed
  // holds its failure for the commit file, unless the commit file came
  // already: false, and the log's side ends the job now. The commit file,
  // once noted as come, asks whether a failure is held: true, and its side
  // ends the job now.
  bool HoldFailureForCommitFile();
  void NoteCommitFileCame();
  bool FailureHeldForCommitFile() const;


 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_finished;
  bool m_claimed = false;
  bool m_closeClaimed = false;
  bool m_failureHeld = false;
  bool m_commitFileCame = false;
  bool m_reportAccepted = false;
  bool m_commitRecorded = false;
  Outcome m_outcome = Outcome::kOpen;
  CUrError m_error;
};

}  // namespace I2

#pragma GCC visibility pop
