// Playback and reconstruction requests: both become work items behind the
// database manager's consistency step, whose worker is the playback worker.
//
// The consistency step runs under the database name's serial id (one
// database at a time); the playback worker of a playback request runs under
// the stream's serial id (one stream's files in order), that of a
// reconstruction under its database name's.

#include <memory>
#include <string>

#include <boost/algorithm/string/case_conv.hpp>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/log_site.h"
#include "core/playback_worker.h"
#include "core/request_class.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/msg_handler_param.h"
#include "platform/files/path_utils.h"
#include "platform/base/ur_crc32.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::IdxReconstructionInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// Deployment number a reconstruction's playback request names.
constexpr uint32_t kReconstructionDeploymentNo = 2;
// Seconds the reconstruction receipt may take to go out.
constexpr uint32_t kReceiptTimeoutSeconds = 20;

// Hands a consistency-step item to the database pool, logging as the
// handler at `where`. A refused item is deleted here, with the request it
// owns.
void QueueBehindConsistencyStep(const FXCodeLocation& where, EvDebug& logger,
                                TP_SerialID serialId,
                                std::unique_ptr<DbConsistencyCheckParam> item) {
  // Written before the hand-over on purpose: once the pool accepts the item, another thread may be
  // using or deleting it, so its fields must not be read after that.
  IDX_LOG_AT(
      where, logger, 3,
      "Starting worker thread for consistency check serial id [%lld] database [%s] request [%s]",
      serialId, item->dbName.c_str(), item->consistencyReq.jobIdentifier.c_str());
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  // get() only lends the pointer, so the unique_ptr still owns the item if the pool is missing or
  // doWork returns non-zero. Releasing it before the call would leak a refused item.
  if (pool != nullptr && pool->doWork(serialId, &IdxDbManager::CheckDbConsistencyAndHandle,
                                      item.get(), nullptr) == 0) {
    item.release();  // the pool, the step and the worker own it now
    return;
  }
  IDX_LOG_AT(where, logger, -1,
             "Database pool refused the work item, serial id [%lld] database [%s]", serialId,
             item->dbName.c_str());
}

}  // namespace

// Two serial ids are at work: the item is queued under the database name's and carries the
// stream's for the playback worker. A request of the wrong type returns error 22 with the
// parameter left to the caller. After success the caller must not touch the parameter again,
// because the item took it over; success does not tell whether the pool accepted the item, as a
// refusal is only logged.
CUrError IdxLuceneApp::HandlePlayBackReqMsg(MsgHandlerParam* param) {
  PlayBackReq* message = RequestOf<PlayBackReq>(param);
  if (message == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a playback request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a playback request: %s", ClassOfRequest(param));
  }
  // These are references into the request, not copies. They stay usable after the item takes the
  // parameter over, but only until the item is queued, so every field has to be read before that.
  LxMessageBase& request = *message;
  LxMessageBase& stream = request.GetMessage(PlayBackReq::kStreamInfo);
  LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
  const std::string dbName = database.GetString(DatabaseInfo::kDbName);
  const std::string dbGroup = stream.GetString(StreamInfo::kDbGroup);
  // Only the name counts, not the group: databases with the same name in two groups share a serial
  // id and so wait for each other in the consistency step.
  const TP_SerialID dbSerialId = SerialIdOfName(dbName);

  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  std::string streamId = stream.GetString(StreamInfo::kStreamId);
  // With stream id "S1" and group "G1" the id becomes "S1G1". This must happen before the mangling
  // below, since the stream's serial id is derived from the mangled text.
  if (dbManager->getRecoveryPointId(dbGroup, dbName) != 0) {
    // A recovery-point database shares its stream ids with the live one.
    streamId += dbGroup;
    EV_LOG(m_logger, 3, "Adding the dbGroup to the streamId to make it unique");
  }
  const std::string mangledStreamId = Utils::MangleStreamId(
      streamId, database.GetString(DatabaseInfo::kView), database.GetString(DatabaseInfo::kPart));
  const TP_SerialID streamSerialId = SerialIdOfName(mangledStreamId);
  EV_LOG(m_logger, 3, "Request received for playback. Database [%s]. mangledstreamid [%s].",
         dbName.c_str(), mangledStreamId.c_str());

  const uint64_t jobId = stream.GetUInt64(StreamInfo::kJobId);
  const uint32_t appType = static_cast<uint32_t>(stream.GetUInt64(StreamInfo::kAppType));
  // The item carries streamSerialId for the later playback step, while dbSerialId is used only to
  // queue the consistency step. Exchanging the two would lose the order of one stream's files.
  auto item = std::make_unique<DbConsistencyCheckParam>(dbGroup, dbName, &IdxLuceneApp::PlayLogFile,
                                                        param, streamSerialId);
  db_consistenty_req_t& req = item->consistencyReq;
  req.isPlayback = true;
  req.jobType = kJobTypeBackup;
  // JoinJobAttempt builds its identifier from the same four stream values: group, database name,
  // job id and job type. Both must keep using the same ones, or a work item would look for its
  // job's information under another identifier.
  req.jobIdentifier =
      dbManager->BackupJobIdentifier(dbGroup, dbName, jobId, stream.GetUInt32(StreamInfo::kJobType));
  req.jobId = jobId;
  req.clientName = stream.GetString(StreamInfo::kClientName);
  req.appType = appType;
  req.dbGroup = dbGroup;
  req.dbName = dbName;
  req.context = request.GetUInt32(PlayBackReq::kContext);
  req.reconTaskId = request.GetUInt32(PlayBackReq::kReconTaskId);
  req.app = CreateIdxLuceneApp(appType);

  QueueBehindConsistencyStep(FXCODELOC, m_logger, dbSerialId, std::move(item));
  return CUrError::Success();
}

namespace {

// Sends the reconstruction receipt (a generic response with error 0) on the
// request's session, logging and failing as the handler at `where`. Error 22
// when the session cannot be acquired or the receipt cannot be sent in time.
CUrError SendReconstructionReceipt(const FXCodeLocation& where, EvDebug& logger,
                                   MsgHandlerParam* param) {
  App::GenericResp receipt;
  receipt.SetInt32(App::GenericResp::kErrorCode, 0);

  CUrError err = param->AcquireSession();
  if (err.IsError()) {
    const std::string text = err.AsString();
    IDX_LOG_AT(where, logger, -1, "Failed to acquire session from handle [%ld], err [%s]",
               static_cast<long>(param->GetSessionHandle()), text.c_str());
    return IDX_ERR_AT(where, 22, "Failed to acquire session from handle [%ld], err [%s]",
                      static_cast<long>(param->GetSessionHandle()), text.c_str());
  }

  bool timedOut = false;
  // A timeout comes back in its own flag, apart from the error, so both have to be checked before
  // the receipt counts as sent.
  err = param->GetNetwork()->SendXMLMessage(receipt, 0, kReceiptTimeoutSeconds, timedOut);
  const bool sendFailed = err.IsError() || timedOut;
  // The session is given back before the result of the send is judged, so a failed send releases
  // it too. A failed release is only logged and does not turn a sent receipt into an error.
  CUrError releaseErr = param->ReleaseSession();
  if (releaseErr.IsError()) {
    IDX_LOG_AT(where, logger, -1, "Failed to Release session for handle[%ld], err[%s]",
               static_cast<long>(param->GetSessionHandle()), releaseErr.AsString().c_str());
  }
  if (sendFailed) {
    // After a pure timeout the error may hold no failure of its own, which is why the message
    // states the timeout flag beside the error text.
    const std::string text = err.AsString();
    const char* timedOutText = timedOut ? "true" : "false";
    IDX_LOG_AT(
        where, logger, -1,
        "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] TimedOut:[%s]",
        text.c_str(), timedOutText);
    return IDX_ERR_AT(
        where, 22,
        "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] TimedOut:[%s]",
        text.c_str(), timedOutText);
  }
  return CUrError::Success();
}

// The chunk-commit playback request through which a reconstruction reaches
// the playback worker.
std::unique_ptr<PlayBackReq> MakeReconstructionPlayback(const LxMessageBase& recon,
                                                        const std::string& dbGroup,
                                                        const std::string& dbName,
                                                        const std::string& clientName) {
  // The group and name arrive with any recovery-point or partial suffix already added, so the
  // playback request names the same database as the work item that carries it. Job id 0 matches
  // the jobId the handler puts into the consistency request.
  auto playback = std::make_unique<PlayBackReq>();
  LxMessageBase& stream = playback->GetMessage(PlayBackReq::kStreamInfo);
  stream.SetUInt64(StreamInfo::kJobId, 0);
  stream.SetString(StreamInfo::kDbGroup, dbGroup);
  stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, dbName);
  stream.SetString(StreamInfo::kClientName, clientName);
  // Reads entry 0 without a check: the caller must already have made sure that the subclient list
  // is not empty, as ProcessIdxReconstructionReq does.
  stream.SetString(StreamInfo::kAppGuid, recon.ListAt(IdxReconstructionInfo::kSubclients, 0)
                                             .GetString(KwEntities::SubClientEntity::kGuid));
  stream.SetUInt64(StreamInfo::kAppType, recon.GetUInt32(IdxReconstructionInfo::kAppType));
  stream.SetUInt32(StreamInfo::kDeploymentNumber, kReconstructionDeploymentNo);
  playback->SetString(PlayBackReq::kPath, "");
  playback->SetInt32(PlayBackReq::kRequestType, kChunkCommitRequest);
  return playback;
}

// Limits a recovery-point reconstruction to the mailboxes the request names
// (upper-cased GUIDs, in request order) and logs them as the handler at
// `where`.
void FillRecoveryPoint(const FXCodeLocation& where, EvDebug& logger, const LxMessageBase& recon,
                       int32_t recoveryPoint, db_consistenty_req_t& req) {
  req.recoveryPoint = recoveryPoint;
  req.recoveryPointJobId = recon.GetUInt64(IdxReconstructionInfo::kRecoveryPointJobId);
  // Collects the GUIDs for the log line only. For "ab" and "cd" it ends as "AB,CD," with the
  // trailing comma kept; when the request names no mailbox, no entity is added and the log says
  // "ALL".
  std::string listText;
  for (const std::string& guid : recon.GetTextList(IdxReconstructionInfo::kMailboxGuids)) {
    const std::string upper = boost::algorithm::to_upper_copy(guid);
    KwEntities::GenericEntity entity;
    entity.SetString(KwEntities::GenericEntity::kGuid, upper);
    req.mailboxEntities.push_back(entity);
    listText += upper;
    listText += ",";
  }
  IDX_LOG_AT(
      where, logger, 0,
      "Reconstruction request with RecoveryPointJobId[%lld], recoveryPoint[%d] for MailboxGUIds[%s]",
      static_cast<long long>(req.recoveryPointJobId), recoveryPoint,
      listText.empty() ? "ALL" : listText.c_str());
}

}  // namespace

// Works in a fixed order: check the request, send the receipt, derive the names, then queue.
// Unlike a playback request, the incoming parameter is not handed to the work item, which gets a
// new one built around a playback request.
CUrError IdxLuceneApp::ProcessIdxReconstructionReq(MsgHandlerParam* param) {
  const Indexing::IdxReconstructionReq* message =
      RequestOf<Indexing::IdxReconstructionReq>(param);
  if (message == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a reconstruction request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a reconstruction request: %s", ClassOfRequest(param));
  }
  const LxMessageBase* recon =
      message->FindMessage(Indexing::IdxReconstructionReq::kReconstruction);
  // The playback request takes its application GUID from the first subclient.
  if (recon == nullptr || recon->ListSize(IdxReconstructionInfo::kSubclients) == 0) {
    EV_LOG(m_logger, -1, "Reconstruction request has no subclient");
    return FXERR(22, "Reconstruction request has no subclient");
  }

  // Sent only once the request has passed its checks, and before anything is queued. If it fails,
  // the call ends here and no reconstruction starts. The receipt therefore confirms the request,
  // not the outcome of the work.
  CUrError err = SendReconstructionReceipt(FXCODELOC, m_logger, param);
  if (err.IsError()) return err;

  const LxMessageBase* database = recon->FindMessage(IdxReconstructionInfo::kDatabase);
  std::string dbName = database != nullptr ? database->GetString(DatabaseInfo::kDbName) : "";
  std::string dbGroup = recon->GetString(IdxReconstructionInfo::kDbGroup);
  const uint32_t fromTime = recon->GetUInt32(IdxReconstructionInfo::kFromTime);
  const uint32_t toTime = recon->GetUInt32(IdxReconstructionInfo::kToTime);
  // One bound is enough: a from time of 100 with a to time of 0 is partial, while both at 0 means
  // the whole range.
  bool partial = fromTime != 0 || toTime != 0;
  int32_t recoveryPoint = 0;
  if (recon->Has(IdxReconstructionInfo::kRecoveryPoint)) {
    recoveryPoint = recon->GetInt32(IdxReconstructionInfo::kRecoveryPoint);
    // Recovery point 7 of group "G" becomes "G-RecoveryPoint7". The database name stays as it is
    // and the rebuild no longer counts as partial, even if the request gives times.
    dbGroup += "-RecoveryPoint" + std::to_string(recoveryPoint);
    partial = false;
  }
  if (partial) dbName += "-partial";
  // Taken after the suffix is added, so a partial rebuild of "mail" is queued by the name
  // "mail-partial". A recovery point changes only the group, so its rebuild shares the serial id
  // of the plain database name.
  const TP_SerialID serialId = SerialIdOfName(dbName);
  // For group "G" and a partial rebuild of "mail" the text passed on is ":G:mail-partial", which
  // keeps partial, full and recovery-point rebuilds of one database apart.
  const std::string jobIdentifier =
      IndexingJobInfo::JobIdentifier(kJobTypeReconstruction, ":" + dbGroup + ":" + dbName);
  EV_LOG(m_logger, 0, "Request received for Reconstruction. Req[%s].", message->ToString().c_str());

  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  const uint32_t appType = recon->GetUInt32(IdxReconstructionInfo::kAppType);
  auto playbackParam = std::make_unique<MsgHandlerParam>(
      MakeReconstructionPlayback(*recon, dbGroup, dbName, dbManager->GetIndexServerClientName())
          .release(),
      0, nullptr);
  // The item carries the same serial id it is queued under, so the consistency step and the
  // playback worker of a reconstruction both run in the database name's order.
  auto item = std::make_unique<DbConsistencyCheckParam>(dbGroup, dbName, &IdxLuceneApp::PlayLogFile,
                                                        playbackParam.release(), serialId);

  db_consistenty_req_t& req = item->consistencyReq;
  req.jobType = kJobTypeReconstruction;
  req.jobIdentifier = jobIdentifier;
  req.jobId = 0;
  req.clientName = dbManager->GetIndexServerClientName();
  req.appType = appType;
  req.isPartial = partial;
  // Each time is copied only when the request holds it; otherwise the field keeps its initial
  // value. This does not depend on the partial flag, so a recovery-point rebuild passes on its
  // times as well.
  if (recon->Has(IdxReconstructionInfo::kFromTime)) req.fromTime = fromTime;
  if (recon->Has(IdxReconstructionInfo::kToTime)) req.toTime = toTime;
  req.dbGroup = dbGroup;
  req.dbName = dbName;
  req.app = CreateIdxLuceneApp(appType);
  req.isPlayback = true;
  if (recoveryPoint != 0) FillRecoveryPoint(FXCODELOC, m_logger, *recon, recoveryPoint, req);
  if (recon->Has(IdxReconstructionInfo::kIndexServerClientId)) {
    req.indexServerClientId = recon->GetUInt64(IdxReconstructionInfo::kIndexServerClientId);
    EV_LOG(m_logger, 0, "Reconstruction request submitted for index server clientId[%u]",
           static_cast<unsigned>(req.indexServerClientId));
  }

  // req refers into the item, so every field must be set before this line gives the item away.
  QueueBehindConsistencyStep(FXCODELOC, m_logger, serialId, std::move(item));
  return CUrError::Success();
}

}  // namespace I2
