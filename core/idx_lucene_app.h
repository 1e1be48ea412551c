// The index application base class.
//
// Every application class of the library derives from IdxLuceneApp, which
// derives from the index server's interface class IdxApp. The server creates
// application objects through the factory (core/idx_app_factory.h) and calls
// one handler operation per received request; the library's own workers
// create one further object per work item through the same factory. So the
// state an object holds (stream id, job information, collection name) belongs
// to one work item, and an object is used by one thread at a time.
//
// The virtual operations below are listed in the order of the class's
// dispatch table. An operation documented as "Success" returns a successful
// result and does nothing else: it changes no state, writes no output
// argument and leaves the request parameter to its caller. An operation that
// this application type does not offer yet answers error 1001 "Operation not
// available for this application type" (core/not_available.h) and leaves its
// arguments, the request parameter included, to the caller.
//
// Request ownership: a handler that queues work hands the request parameter
// to the work item, which deletes it when done (HandlePlayBackReqMsg,
// HandleBrowseReqMsg, HandleDataAgingReqMsg, HandleLiveUpdateReq); the
// browse handler deletes the stop and synthetic-full stream requests it
// serves itself; the reconstruction handler queues a request of its own
// making and leaves the parameter it was given to the caller; the
// file-system family's pruning handler deletes the request it drops.
//
// The operations from HandlePlayBackReqMsg to
// GetFirstCommitedFullJobStartTime, the destructor among them, are the index
// server's interface (platform/runtime/idx_app.h), in its order; the class's
// own operations follow them.
//
// No exception leaves a handler. A request arrives from outside, so a
// handler checks the class of its message before it reads a field: a
// parameter whose message is not of the expected class is refused with
// error 22 and left to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "platform/runtime/db_mode.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/idx_app.h"
#include "platform/runtime/indexing_job_type.h"
#include "platform/base/ur_error.h"

class KwCriticalSection;
class LxMessageBaseFileHandler;
class MDLock;

namespace Indexing {
class AfileTobackupSetGUID;
class IdxCommand;
class IdxLiveUpdateReq;
class PlayBackReq;
class StreamInfo;
}  // namespace Indexing

namespace databrowse {
class BrowseRequest;
class DatabaseInfo;
}  // namespace databrowse

namespace DM2ContentIndexing {
class SubClientIdxServerInfo;
}  // namespace DM2ContentIndexing

namespace I2 {

struct AppInfo;
class BackupJobInfo;
class BrowseResponseHandler;
class IndexingJobInfo;
class JobEndRecord;
class MsgHandlerParam;
struct ItemAttempt;
class SolrBrowseJobInfo;
struct db_params_t;
typedef std::string BinGuidStr_t;

namespace Utils {
struct data_req;
}  // namespace Utils

class IdxLuceneApp : public IdxApp {
 public:
  // Builds the base part of an application object of type appType. Every
  // class constructor passes the type it was created with, so getAppType()
  // answers the number the factory was asked for.
  IdxLuceneApp(unsigned long appType, bool deferredPlayback);

  IdxLuceneApp(const IdxLuceneApp&) = delete;
  IdxLuceneApp& operator=(const IdxLuceneApp&) = delete;

  // ---- Request handlers -------------------------------------------------

  // Queues a playback request behind the database manager's consistency
  // step under the database name's serial id; its worker runs under the
  // stream's serial id. Success, and the parameter passes to the item;
  // error 22 only for a parameter that holds no playback request (none, or
  // a message of another class), which is left to the caller.
  CUrError HandlePlayBackReqMsg(MsgHandlerParam* param) override;
  // Checks a browse request and stops it (operation 5), serves it at once
  // (synthetic-full stream) or queues it for the browse worker: on the
  // browse pool, or behind the consistency step on the database pool for a
  // no-op request or the synthetic-full option unless the object has the
  // browse-bypass flag (core/browse_requests.cpp). Success, and the
  // parameter passes to the item or is deleted here; error 22, parameter
  // left to the caller, for a parameter that holds no browse request, a
  // request without storage-host client name when the local client has none
  // either, or a job list for validation that cannot be read.
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;
  // Queues a data-aging request straight on the database pool under the
  // serial id of its database group (backup-set GUID), for the data-aging
  // worker (core/request_workers.h). Success, and the parameter passes to
  // the worker; error 22, parameter left to the caller, for none ("Input
  // Parameter is NULL") or one that holds no data-aging request.
  CUrError HandleDataAgingReqMsg(MsgHandlerParam* param) override;
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override = 0;
  CUrError HandleFailJobMsg(MsgHandlerParam* param) override;     // Success
  CUrError HandleCompactReqMsg(MsgHandlerParam* param) override;  // Success
  CUrError HandleLockDbReqMsg(MsgHandlerParam* param) override;   // Success
  // Queues a live-update request of type 0, 3, 4 or 5 behind the
  // consistency step under its database name's serial id, for the
  // live-update worker (core/request_workers.h). Success, and the
  // parameter passes to the item; error 150 for any other type, and 22 for
  // no parameter ("Input Parameter is NULL") or one that holds no
  // live-update request, each leaving the parameter to the caller.
  CUrError HandleLiveUpdateReq(MsgHandlerParam* param) override;
  CUrError HandleValidateDbReqMsg(MsgHandlerParam* param) override;  // Success

  // ---- Databases --------------------------------------------------------

  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override = 0;
  CUrError ValidateReqwithDb(Utils::data_req& request) override = 0;
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override = 0;
  // Returns InitializeSolrEngine(params, true); the mode is not used.
  CUrError OpenDb(const db_params_t& params, DBMODE mode) override;
  // Makes the database's metafiles through the database manager; a failure
  // is error 1001 "Could not create database metafiles [<dbName>]". The
  // texts reach the manager as they are.
  CUrError CreateDb(const std::string& dbGroup, const std::string& dbName) override;
  // Returns FlushDocuments("close db").
  CUrError CloseDb() override;
  CUrError IsDbCorrupt(const db_params_t& params, bool, bool) override;  // Success
  // Closes the database (CloseDb, result discarded). While it runs the
  // object is an IdxLuceneApp, so only the base flush is made.
  ~IdxLuceneApp() override;
  // Answers the requester with a receipt, then queues a reconstruction as a
  // chunk-commit playback of the handler's own making; the parameter stays
  // the caller's. Error 22 when the parameter holds no reconstruction
  // request (none, or a message of another class), the request has no
  // subclient, or the session cannot be acquired or the receipt cannot be
  // sent; nothing is sent or queued then.
  CUrError ProcessIdxReconstructionReq(MsgHandlerParam* param) override;
  CUrError CheckAndUpgradeDb(db_params_t& params, unsigned int) override;  // Success
  CUrError GetLastFullJobTime(std::set<BinGuidStr_t>& guids, const unsigned int& appType,
                              unsigned long& time, const db_params_t& params,
                              bool) override;  // Success
  CUrError ProcessIdxSubclientDeleteReq(
      DM2ContentIndexing::SubClientIdxServerInfo& info) override;          // Success
  CUrError HandleSearchReqMsg(MsgHandlerParam* param) override;            // Success
  CUrError HandleDataValidationReq(MsgHandlerParam* param) override;       // Success
  CUrError HandleHardCommitReq(MsgHandlerParam* param) override;           // Success
  CUrError HandleRollOverTLogReq(MsgHandlerParam* param) override;         // Success
  CUrError GetFirstCommitedFullJobStartTime(unsigned int& time) override;  // Success

  // ---- Playback ---------------------------------------------------------

  virtual CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand* command,
                               unsigned long long& itemCount) = 0;
  // Whether the job is committed in the index (job id, group, name).
  virtual bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                              const std::string& dbName) = 0;
  virtual CUrError InitializeSolrEngine(const db_params_t& params, bool);  // Success
  virtual CUrError SubmitCommitChunk(IndexingJobInfo* jobInfo) = 0;
  virtual CUrError SubmitCommitChunk(std::string text, IndexingJobInfo* jobInfo) = 0;
  virtual CUrError SubmitCommitChunk(Indexing::PlayBackReq* request) = 0;
  // Plays one action-log file by path: the file, the work item's serial id,
  // a counter, the job id, the reconstruction task id and the stream.
  // Success in the base.
  virtual CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                                 unsigned long jobId, unsigned int reconTaskId,
                                 Indexing::StreamInfo* stream);
  // Plays an opened action log (core/action_log_playback.h); the object
  // must hold the job's BackupJobInfo (SetJobInfoObject).
  virtual CUrError PlayActionLog(Indexing::StreamInfo& stream, LxMessageBaseFileHandler& reader,
                                 unsigned long& itemCount, unsigned long long& skippedCount);
  // Processes a job-commit file: commits the job or queues its logs again
  // (core/job_commit.h).
  virtual CUrError ProcessJobCommit(Indexing::StreamInfo* stream, const std::string& path,
                                    unsigned int reconTaskId);
  // The job end, run once per attempt of a job: CommitJob(), the close of
  // the attempt (the release of the job information), the job-end report
  // and the log clean-up (core/job_commit.h). Success only for a job whose report of success was
  // accepted; a job that ended failed answers with its error, so that no
  // caller does what only a successful job may do. A call that finds the
  // end run by another work item waits for that end and answers its
  // outcome, running nothing of its own; every override opens a JobEndCall
  // first (core/job_end_call.h).
  virtual CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                             unsigned int reconTaskId, bool failed);
  // The application's part of a successful job end: records the job in the
  // database properties.
  virtual CUrError CommitJob();
  virtual CUrError FlushDocuments(std::string reason);  // Success
  // Removes the job's action-log directory when the application and the
  // setting INDEXSERVER_CLEANUP_ACTIONLOGS allow it (core/job_commit.h).
  virtual CUrError CleanupLogs(Indexing::StreamInfo* stream);

  // ---- Browse and live update -------------------------------------------

  virtual CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                                    BrowseResponseHandler* replies) = 0;
  virtual CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) = 0;
  virtual CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                                      SolrBrowseJobInfo* jobInfo);            // Success
  virtual CUrError onPlayBackSuccess(bool);                                   // Success
  virtual CUrError ProcessNoOpBrowseReq(databrowse::BrowseRequest* request);  // Success
  virtual bool ShouldCleanupLogsAfterPlayback() = 0;
  // dir joined with the stream's database name by the platform's path join.
  virtual std::string FormJobDbLogDirPath(const std::string& dir, Indexing::StreamInfo& stream);
  // Whether the playback worker drops work of this job type. False for all.
  virtual bool ShouldSkipPlayback(unsigned int jobType);

  // ---- Non-virtual members ----------------------------------------------

  // Thread body of the playback worker; takes a PlayBackMsgParam and
  // deletes it. Always returns null (core/playback_worker.h).
  static void* PlayLogFile(void* item);
  // Thread body of the browse worker; takes a DbConsistencyCheckParam and
  // deletes it. Always returns null (core/browse_worker.h).
  static void* ProcessBrowseReqStatic(void* item);
  // Thread body of the data-aging worker; takes the MsgHandlerParam and
  // deletes it. Always returns null (core/request_workers.h).
  static void* ProcessDataAgingReqStatic(void* param);
  // Thread body of the live-update worker; takes the MsgHandlerParam and
  // deletes it. Always returns null (core/request_workers.h).
  static void* ProcessLiveUpdateReqStatic(void* param);

  // The identity of an application GUID from the process-wide cache,
  // resolved through the configuration on first use (core/app_identity_cache.cpp):
  // the record form writes subclient.id and client.id of a miss into info
  // (a hit copies the whole cached record); the id form gives the subclient
  // id. Error 1001, nothing cached and the output unchanged, when the GUID
  // cannot be fully resolved.
  CUrError GetAppIdForAppGuid(std::string appGuid, AppInfo& info);
  CUrError GetAppIdForAppGuid(std::string appGuid, unsigned long& appId);

  // Appends the paths of the stream's logs still to be played, in log
  // order, after what logFiles holds (core/action_log_playback.h).
  CUrError preparePendingLogFiles(BackupJobInfo* jobInfo, Indexing::StreamInfo* stream,
                                  std::vector<std::string>& logFiles);

  // The job lock "ISJOBLOCK:<jobId>", held until handed to unlockJob; null
  // only when the lock cannot be taken (core/job_lock.h).
  MDLock* lockJob(unsigned long jobId);
  // Releases and deletes a lock from lockJob; null does nothing.
  void unlockJob(MDLock* lock);
  // The process-wide committed-jobs cache, keyed by database group
  // (core/job_lock.h).
  bool isJobCommittedInCache(unsigned long jobId, std::string key);
  CUrError addJobToCommittedCache(std::string key, unsigned long jobId);
  // Whether a playback request with this task id is a reconstruction.
  bool isReconstruction(unsigned int reconTaskId) { return reconTaskId != 0; }

  // ---- The end of the job's attempt ---------------------------------------
  // Whether the job's end has begun, whether a report of it was accepted,
  // and what each work item leaves to it, is decided in one place: the
  // attempt's JobEndRecord (platform/runtime/job_end_record.h), which the
  // object shares once it holds the job's backup information
  // (SetJobInfoObject). Every override of the job end opens a JobEndCall
  // first (core/job_end_call.h).
  //
  // Reports the end of the stream's job to the database manager and records
  // an accepted report in the attempt's record. Its result.
  CUrError ReportJobEnd(Indexing::StreamInfo& stream, bool failed);
  // A log failed: the job holds the failure for its commit file, whose
  // processing ends the job with it. False when the commit file came
  // already (or the object holds no job): the caller ends the job now.
  bool HoldFailureForCommitFile();
  // A log of the job failed with `error`: the job takes the error and
  // holds it for its commit file, whose end reports it; once the commit
  // file came, nothing else would end the job, so it ends failed now (once
  // for all its streams: a call that finds the end claimed leaves the answer
  // to that end). True when it called the job end.
  bool EndOrHoldJobFailure(BackupJobInfo& job, const CUrError& error,
                           const std::string& jobIdentifier, Indexing::StreamInfo& stream,
                           unsigned int reconTaskId);
  // Joins the work item to its job's attempt (the playback worker's door,
  // before the item looks anything up): the attempt it was queued for, when
  // its queuer named one, or else the attempt of the job information kept
  // under the stream's job identifier as the item starts, if any. False,
  // joining nothing, when the item's attempt has ended
  // (JobInfoRegistry::AttemptEnded; for an item whose queuer named none,
  // from the claim of the end of the attempt kept under the identifier, as
  // it asks): the item acts on nothing of the job,
  // and its attempt's end answers for it. What the item is joined to here
  // is what every later look-up of it asks about (JobInfoOfAttempt).
  // madeAt: when the work item was made.
  bool JoinJobAttempt(Indexing::StreamInfo& stream, std::shared_ptr<JobEndRecord> attempt,
                      std::chrono::steady_clock::time_point madeAt);
  // A log's look-up of its job's information (the database manager's
  // GetJobInfoObject), for the attempt the item joined: null, with `ended`
  // true, once that attempt has ended. Then the log plays nothing more of
  // the job and makes no information for it: made, it would hold the ended
  // attempt's failure against a replay, or a replay's item could join it.
  IndexingJobInfo* JobInfoOfAttempt(IndexingJobType kind, const std::string& jobIdentifier,
                                    const std::string& dbGroup, const std::string& dbName,
                                    uint64_t jobId, int32_t deploymentNo, bool& created,
                                    bool& ended);
  // The job is recorded committed where the application looks committed
  // jobs up, ahead of its report (see JobEndRecord::NoteCommitRecorded).
  void NoteJobCommitRecorded();
  // The playback worker's answer to its item's own failure, `failure`
  // (commitFile: the item is a job-commit file). When the job's end answers
  // for it (JobEndAnswersForFailure), nothing. Otherwise the failure ends
  // the attempt the item belongs to, through that attempt's one end: its
  // end claimed, the attempt closed (its queued logs taken back, its
  // information let go of) and then reported failed, so that a replay
  // starts afresh. An item that holds no attempt, or whose own end's report
  // was refused, is reported here: failed, unless the job was recorded
  // committed before that report was refused.
  void AnswerItemFailure(Indexing::StreamInfo& stream, const CUrError& failure, bool commitFile);
  // Whether the job's end answers for a failure of this object's work item:
  // an end another work item runs or ran, an end this object ran whose
  // report was accepted, an attempt of the job that ended after the item
  // was made, or (for an action log, not a commit file) a failure the job
  // holds for its commit file.
  bool JobEndAnswersForFailure(bool commitFile) const;

  unsigned long getAppType() const { return m_appType; }
  std::string getCollectionName() const { return m_collectionName; }
  // Stores the pointer; no ownership passes (the database manager owns job
  // information). Backup information also gives the object its attempt's
  // end record.
  void SetJobInfoObject(IndexingJobInfo* jobInfo);
  IndexingJobInfo* GetJobInfoObject() const { return m_jobInfo; }
  // The two flags the class constructors set.
  bool deferredPlayback() const { return m_deferredPlayback; }
  bool browseBypass() const { return m_browseBypass; }
  const std::string& streamId() const { return m_streamId; }

 protected:
  std::string m_streamId;                // stream being played
  IndexingJobInfo* m_jobInfo = nullptr;  // not owned
  Utils::DbgLogger m_logger;             // the handlers' logger
  unsigned long m_appType;
  bool m_deferredPlayback;       // action logs of a job wait for its job-commit file
  bool m_browseBypass = false;   // every browse request goes straight to the browse pool
  std::string m_collectionName;  // Solr collection of the object's database

 private:
  friend class JobEndCall;

  // Ends a job whose failure came before its end: claims the end, closes
  // the attempt, reports it failed (core/job_end.cpp).
  CUrError EndJobFailedBefore(const std::string& jobIdentifier, Indexing::StreamInfo& stream,
                              BackupJobInfo& jobInfo);
  // The information of the attempt this object works on, while the
  // registry still keeps it; null otherwise.
  BackupJobInfo* KeptJobOfAttempt() const;
  // The attempt the work item belongs to, as the registry's rule asks it.
  ItemAttempt AttemptOfItem() const;
  // The worker's own report of its item's failure (AnswerItemFailure).
  CUrError ReportUnansweredFailure(Indexing::StreamInfo& stream);

  std::shared_ptr<JobEndRecord> m_jobEnd;  // the end of the attempt the object works on
  std::string m_joinedJob;                 // the job identifier of JoinJobAttempt
  std::chrono::steady_clock::time_point m_joinedAt;  // when the work item was made
  bool m_joinedByTime = false;  // it was queued for no attempt: its birth tells it
  bool m_ownsJobEnd = false;               // this object's call claimed that end
  int m_jobEndCalls = 0;                   // job-end overrides open in this call

  // The identity cache: application GUID (exact bytes) to identity; only
  // fully resolved identities, never removed. Built at load, map first.
  static std::map<std::string, AppInfo> m_AppGuidToAppInfoMap;
  static KwCriticalSection m_AppGuidToAppInfoMapLock;
};

}  // namespace I2
