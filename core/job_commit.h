// Job commit and deferred playback.
//
// When every stream of a backup job has written its action logs, the backup
// side writes a job-commit file: one Indexing::JobCommit message (XML) whose
// Indexing::StreamFilesCount entries name each stream (stream id, view,
// part) with its number of log files. The playback worker hands it to
// IdxLuceneApp::ProcessJobCommit, which, for the job of the request's stream:
//   - answers 1001 when the job identifier cannot be formed or the database
//     manager has no job information for it;
//   - ends the job failed (its end claimed, reported failed, the job
//     information released, the job's still-queued logs taken back) without
//     reading the file, when the job information already holds an error,
//     or when the job lock cannot be taken; the answer is success, or the
//     report's refusal for the worker to report;
//   - under the job lock, asks the application whether the job is committed;
//     if so, cleans up its logs, ends the attempt (the job information it
//     found goes) and then submits the commit to the index (not a
//     reconstruction) or reports the job end (a reconstruction);
//   - otherwise reads the file (the open error, or 1001 "Invalid job commit
//     file [...]" when it is not a job commit) and records it in the job
//     information, then:
//       * all logs played: runs the job end (CommitJob) at once;
//       * a reconstruction, or an application without deferred playback:
//         leaves the job end to the playback of the last log;
//       * otherwise the deferral (RequeueJobLogs): the logs of a running job
//         that came before the commit file were dropped, so every stream's
//         queued playback items are taken back and its logs 1 to N queued
//         again, in order, under the stream's serial id.
//
// The job end, IdxLuceneApp::CommitJob(identifier, stream, task id, failed),
// runs once per attempt of a job: its end record (JobEndRecord, claimed by
// the outermost override through JobEndCall) lets one caller through; every
// other waits for that caller's outcome and answers it, running nothing of
// its own. The owner runs the application's CommitJob() unless the job
// failed (its failure ends the job failed), then, under the job lock,
// closes the attempt and reports its end to the database manager; the logs
// of a job whose report of success was accepted are cleaned up (with, where
// the application keeps one, its committed-jobs cache entry). The close
// comes before the report, so that what the report sets off (a replay) is a
// new attempt and finds nothing of this one: the job end releases the job
// information it holds, and only that (a replay's fresh information under
// the same identifier stays), notes that the attempt ended, and a failed end
// first takes back the attempt's logs still queued. A failure is recorded in the job
// information, and the answer says how the job ended: success only for a
// job whose report of success was accepted, the job's error otherwise, so
// that callers follow only a successful end with what a successful job
// gets, and only the owner's caller: a waiter's override returns at once.
//
// Each attempt of a job reports its end once: the owner of its end reports
// it. A work item's own failure that no end answers for (a commit file that
// cannot be opened or is no job commit, a chunk commit that fails) ends the
// attempt it belongs to through that attempt's end, closed before its
// report (IdxLuceneApp::AnswerItemFailure); the playback worker reports
// itself only for an item that holds no attempt, or whose own end's report
// was refused.
//
// CleanupLogs removes the job's whole action-log directory, when the
// application cleans up after playback and INDEXSERVER_CLEANUP_ACTIONLOGS is
// not 0 (the setting is read while it has no value of 0 or more, then kept
// for the life of the process). Only a directory inside the job-log root is
// removed; anything else is refused and logged. A failed removal is logged;
// the clean-up still succeeds, as the job end does not depend on it.
#pragma once

#include "core/idx_lucene_app.h"
#include "platform/base/ev_debug.h"

namespace Indexing {
class JobCommit;
class StreamInfo;
}  // namespace Indexing

namespace I2 {

// The deferral of a job commit. Every entry of commit is checked first (a
// stream id that is not a plain name, a view or part that is neither empty
// nor a plain name, or more logs than log numbers exist: error 22, nothing
// taken back or queued). Then, per entry in list order: the playback items
// queued on the database pool under the stream's serial id (of the
// MangleStreamId text of stream id, view and part) are taken back and
// deleted, and new playback requests for logs 1 to N, built from the commit
// request's stream, are queued under that serial id. Items of other kinds
// queued under the same serial id stay queued.
CUrError RequeueJobLogs(IdxLuceneApp& app, Indexing::StreamInfo& commitStream,
                        Indexing::JobCommit& commit, EvDebug& logger);

// Takes back the action logs of the stream's job (its job id, database group
// and database name) still queued on the database pool, under whatever
// serial id, and deletes them, each logged as "Action log [PATH] ended:
// dropped". A job that ended failed plays nothing more of that attempt: its
// logs stay on disk for a replay. Other queued work stays where it is.
void TakeBackQueuedLogsOfJob(Indexing::StreamInfo& stream, EvDebug& logger);

}  // namespace I2
