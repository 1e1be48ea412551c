// The playback worker: plays one file of a backup job on the database pool.
//
// IdxLuceneApp::PlayLogFile is the thread body that the consistency step
// runs for playback and reconstruction items, and that a job commit queues
// for the log files it plays again. It takes a PlayBackMsgParam and, for the
// run, binds the thread's logging to the job's "IndexServer" log, makes its
// own application object of the stream's application type, lets the
// application leave out job types, decides at its door, once, whether the
// item belongs to an attempt of its job that has ended (IdxLuceneApp::
// JoinJobAttempt; such an item acts on nothing of the job, says so in a
// line, and its attempt's end answers for it), and dispatches on the
// request type:
//   0 action-log file   isJobCommitted, then PlayActionLog (path form)
//   1 job-commit file   ProcessJobCommit
//   2 directory change  ignored
//   4 chunk commit      SubmitCommitChunk(Indexing::PlayBackReq*)
//   other               logged as unknown
// An error of one of the three operations is answered by the job's end
// (IdxLuceneApp::JobEndAnswersForFailure, which asks the attempt's end
// record), or it ends the attempt the item belongs to, which is closed and
// then reported failed to the database manager (ReportJobEnd, failed flag
// true; IdxLuceneApp::AnswerItemFailure): one attempt, one report. A stream
// whose application type has no class, or whose job type the application
// leaves out, is dropped without a report. The item is always deleted, and
// nothing leaves the worker: it returns null.
#pragma once

#include <cstdint>

#include "core/idx_lucene_app.h"
#include "platform/runtime/kw_thread_pool.h"

namespace I2 {

// The request type of a playback request: what its file is. Whoever sends
// playback requests (the backup side, a job commit queuing its logs again,
// a reconstruction) names one of these.
enum PlaybackRequestType : int32_t {
  kActionLogRequest = 0,
  kJobCommitRequest = 1,
  kDirectoryChangeRequest = 2,
  kChunkCommitRequest = 4,
};

// Makes the application object of a work item (the factory, in production).
typedef IdxLuceneApp* (*PlaybackAppMaker)(unsigned long appType);

// The worker's body with the application maker given; PlayLogFile runs it
// with CreateIdxLuceneApp and its own code location, which every line the
// run logs names. Takes and deletes a PlayBackMsgParam; null (nothing to
// do) is accepted, and an item whose message is not a playback request is
// logged and dropped. Returns null.
void* RunPlayLogFile(void* item, PlaybackAppMaker makeApp, const FXCodeLocation& site);

// The playback request of a work item queued on the database pool when it
// is an action log for the playback worker; null for anything else (a
// commit file, another kind of work). Its request is made if it was not
// yet; the item stays the pool's or the caller's.
Indexing::PlayBackReq* QueuedActionLog(const KwQueuedWork& work);

// Whether a playback item queued on the database pool belongs to the
// attempt whose end record is `attempt`, of the job `jobIdentifier`: queued
// again for it by its commit file, or queued by its handler for no attempt
// while this one goes on (its end not begun) and since no attempt of the
// job ended (JobInfoRegistry::AttemptEnded, the rule of the worker's door).
// Another work item may take it up for the attempt only then.
bool QueuedForAttempt(const KwQueuedWork& work, const JobEndRecord& attempt,
                      const std::string& jobIdentifier);

}  // namespace I2
