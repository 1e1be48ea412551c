// One call of a job's end.
//
// Every override of IdxLuceneApp::CommitJob(identifier, stream, task id,
// failed) opens a JobEndCall before it does anything, and goes on only when
// Runs():
//
//   CUrError IdxMyApp::CommitJob(...) {
//     const JobEndCall call(*this);
//     if (!call.Runs()) return call.OtherEndsAnswer();
//     ... its own steps, the base job end, its follow-ups of success ...
//   }
//
// The outermost override of a call claims the attempt's end
// (JobEndRecord::Claim); the overrides it reaches run inside that claim. A
// call that finds the end claimed by another work item (two streams' last
// logs, a last log and the commit file) waits for the owner's outcome and
// answers it: no step, no report and no follow-up of its own. An owner that
// leaves before its end finished (an override's early error) finishes it
// unreported, so that no waiter waits for ever and the owner's worker
// reports the failure.
#pragma once

#include <memory>
#include <string>

#include "core/idx_lucene_app.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/runtime/job_end_record.h"

namespace I2 {

class BackupJobInfo;

class JobEndCall {
 public:
  explicit JobEndCall(IdxLuceneApp& app);
  ~JobEndCall();

  JobEndCall(const JobEndCall&) = delete;
  JobEndCall& operator=(const JobEndCall&) = delete;

  // This call runs the end: the override goes on.
  bool Runs() const { return m_runs; }
  // For a call that does not run the end: the owner's outcome, waited for;
  // success for a committed job, the owner's error otherwise.
  CUrError OtherEndsAnswer() const;

 private:
  IdxLuceneApp& m_app;
  std::shared_ptr<JobEndRecord> m_record;  // null: the job has none to claim
  bool m_outermost;
  bool m_runs;
};

// Closes the attempt of `jobInfo`, once (JobEndRecord::ClaimClose), and
// before any report of its end, so that what the report sets off (a replay)
// finds nothing of it: the action logs of the attempt still queued are taken
// back when `failedStream` names the stream of an attempt that ended failed
// (each logged as dropped; they stay on disk), then the end is noted and the
// attempt's information let go of, and nothing else (a replay may have made
// fresh information under the identifier). An item made before the note
// plays nothing more of the job (the worker's door, IdxLuceneApp::
// JoinJobAttempt, and every later look-up, JobInfoOfAttempt), nor does one
// that joined no attempt and asks once the end is claimed. Every end of an
// attempt, committed or failed, reported or not, calls it.
void EndJobAttempt(const std::string& jobIdentifier, const BackupJobInfo& jobInfo,
                   Indexing::StreamInfo* failedStream, EvDebug& logger);

}  // namespace I2
