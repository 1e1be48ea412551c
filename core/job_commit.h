// Job commit and deferred playback.
//
// When every stream of a backup job has written its action logs, the backup
// side writes a job-commit file: one Indexing::JobCommit message (XML) whose
// Indexing::StreamFilesCount entries name each stream (stream id, view,
// part) with its number of log files. The playback worker hands it to
// IdxLuceneApp::ProcessJobCommit, which, for the job of the request's stream:
//   - answers 1001 when the job identifier cannot be formed or the database
//     manager has no job information for it;
//   - reports the job end as failed, releases the job information and
//     succeeds, without reading the file, when the job information already
//     holds an error;
//   - under the job lock, asks the application whether the job is committed;
//     if so, cleans up its logs and then submits the commit to the index
//     (not a reconstruction) or reports the job end (a reconstruction);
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
// runs once per job whoever calls first (the job information's test-and-set):
// the application's CommitJob() unless the job failed (its failure ends the
// job failed), then, under the job lock, the job-end report to the database
// manager; the logs of a job that did not fail are cleaned up. However it
// ends, the job end releases the job information it holds, and only that: a
// replay's fresh information under the same identifier stays. A failure is
// recorded in the job information, and the answer says how the job ended:
// success for a job that ended committed, the job's error for one that
// ended failed (its end reported already), so that callers follow only a
// successful end with what a successful job gets.
//
// Each attempt of a job reports its end once (IdxLuceneApp::ReportJobEnd):
// the job end reports it; a commit file that finds the job failed reports
// it; the playback worker reports a failure of its item only when neither
// did nor will.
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

}  // namespace I2
