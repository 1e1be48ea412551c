/*
 * Runs a maintenance pass over the Exchange virtual clients of an index server and sends the
 * requests it calls for. performAdminOperations fetches the clients and hands them one by one to
 * ServeVirtualClient, which asks for a copied stub correction, for statistics when their period
 * has passed, and for backup tasks where new live update transactions wait. These steps share the
 * member subclients, which getSubclientList must refill for a client before the submit methods
 * read it, so two passes must not overlap on one object. The last two methods take their ids as
 * arguments and work without that list.
 */
#include "exchange/retention/idx_exchange_admin_ops.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "exchange/repair/idx_ex_live_update_handler.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/api.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/messages/tm_msg.h"
#include "platform/services/ev_task.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

const char kReparationOperation[] = "ProcessExchangeIdxReparation";
const char kIdxStatsOperation[] = "PopulateExchangeIdxStats";
// What each per-request web-server client gathers before it sends.
constexpr unsigned int kWebClientBatch = 50;
// Both corrections go to the web server under kReparationOperation. This number and
// kCopiedStubCorrection, set in the request's operation field, are what tells them apart.
constexpr int64_t kDuplicateFolderCorrection = 1;

// A subclient list entry names the subclient by its application id.
void AddSubclient(LxMessageBase& request, uint32_t listField, int32_t subclientId) {
  // For callers that hold a bare id. The pass itself sends the full entries getSubclientList
  // received, which carry more than the application id.
  App::ExchSubclientInfo subclient;
  subclient.SetInt64(App::ExchSubclientInfo::kAppId, subclientId);
  request.AddToList(listField, subclient);
}


// The sync time is both read and written by performAdminOperations, and so carries the weekly
// schedule from one pass to the next. The frequency is only read.
const char kWeeklyStatsSyncTime[] = "INDEXSERVER_EXCHANGE_WEEKLY_STATS_SYNC_TIME";
const char kWeeklyStatsFrequencyDays[] = "INDEXSERVER_EXCHANGE_WEEKLY_STATS_FREQUENCY_DAYS";
constexpr uint64_t kSecondsPerDay = 86400;
constexpr int64_t kCopiedStubCorrection = 2;
constexpr uint32_t kCreateTaskReqClass = 0xce5b41d;
constexpr int64_t kSubclientEntity = 7;
// The live-update backup job as the task manager knows it.
constexpr int64_t kTaskFlag = 1;
constexpr int64_t kTaskType = 3;
constexpr int64_t kSubTaskType = 2;
constexpr int64_t kLiveUpdateBackupOperation = 5027;

// Fills the request in place: info, task, subclient and subTask are references into it, so nothing
// has to be copied back. The task gets one association, the subclient, and one subtask, the backup
// operation.
void BuildLiveUpdateTask(int32_t subclientId, TMMsg::CreateTaskReq& request) {
  LxMessageBase& info = request.GetMessage(TMMsg::CreateTaskReq::kTaskInfo);
  LxMessageBase& task = info.GetMessage(TMMsg::TaskInfo::kTask);
  task.SetInt64(TMMsg::Task::kTaskFlag, kTaskFlag);
  task.SetInt64(TMMsg::Task::kTaskType, kTaskType);
  LxMessageBase& subclient = info.AddToList(TMMsg::TaskInfo::kAssociations);
  subclient.SetInt64(KwEntities::GenericEntity::kEntityType, kSubclientEntity);
  subclient.SetInt64(KwEntities::GenericEntity::kSubclientId, subclientId);
  LxMessageBase& subTask = info.AddToList(TMMsg::TaskInfo::kSubTasks)
                               .GetMessage(TMMsg::SubTaskInfo::kSubTask);
  subTask.SetInt64(TMMsg::SubTask::kSubTaskType, kSubTaskType);
  subTask.SetInt64(TMMsg::SubTask::kOperationType, kLiveUpdateBackupOperation);
}

}  // namespace

IdxExchangeAdminOps::IdxExchangeAdminOps() = default;

IdxExchangeAdminOps::~IdxExchangeAdminOps() = default;

// Serves the virtual clients in turn and fails only when their list cannot be fetched. Trouble
// with a single client is logged and still ends in success, but it keeps the weekly time from
// moving forward if statistics were due.
CUrError IdxExchangeAdminOps::performAdminOperations(int clientId) {
  EV_LOG(logger, 1, "Exchange index admin Operation Started.");
  Utils::ConfigLoader config;
  unsigned long recorded = 0;
  int periodDays = 0;
  config.GetProperty(kWeeklyStatsSyncTime, "", recorded);
  config.GetProperty(kWeeklyStatsFrequencyDays, "", periodDays);
  // Read once, before the work. The same value is stored at the end, so the next period counts
  // from the start of this pass and not from its finish.
  const uint64_t now = static_cast<uint64_t>(Utils::CurrentClock().NowSeconds());
  const bool weeklyDue = WeeklyStatsDue(recorded, periodDays, now);

  // Must be set before the loop, because getSubclientList puts it into its own request for each
  // client.
  indexServerClientId = clientId;
  Api::GetExchangeIdxRetentionInfoReq req;
  Api::GetExchangeIdxRetentionInfoResp virtualClients;
  req.GetMessage(Api::GetExchangeIdxRetentionInfoReq::kIndexServerClient)
      .SetInt64(KwEntities::GenericEntity::kClientId, indexServerClientId);
  req.SetInt64(Api::GetExchangeIdxRetentionInfoReq::kPreviewFlag, 1);
  if (IdxExchangeApp::getListOfVirtualClients(req, virtualClients).IsError()) {
    EV_LOG(logger, -1, "Failed to fetch the virtual clients");
    return FXERR(22, "Failed to fetch the virtual clients");
  }
  const size_t count = virtualClients.ListSize(Api::GetExchangeIdxRetentionInfoResp::kEntities);
  bool weeklyFailed = false;
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& client =
        virtualClients.ListAt(Api::GetExchangeIdxRetentionInfoResp::kEntities, i);
    // The loop goes on after a failure, so one unreachable client does not keep the later ones
    // from being served.
    if (!ServeVirtualClient(client, weeklyDue)) weeklyFailed = true;
  }
  // One time stands for all clients, so a single failure holds it back, and the next pass sends
  // the statistics again even for clients that had theirs. With no virtual clients nothing can
  // fail and the time moves on.
  if (weeklyDue && !weeklyFailed) config.SetProperty(kWeeklyStatsSyncTime, "", now);
  if (weeklyDue && weeklyFailed) {
    // The next pass tries again instead of waiting a whole period.
    EV_LOG(logger, -1,
           "Weekly stats were not delivered for every virtual client; the last refresh time "
           "[%lu] is kept",
           static_cast<unsigned long>(recorded));
  }
  if (count == 0) {
    EV_LOG(logger, 1, "Exchange index admin Operation skipped.");
  } else {
    EV_LOG(logger, 1, "Exchange index admin Operation Completed.");
  }
  return CUrError::Success();
}

// Due when nothing has been recorded yet, or when the recorded time lies more than the period
// back. With now at 1000000 and 7 days (604800 seconds) the sync time is 395200: a recorded 395199
// is due, 395200 is not. With 20 days the subtraction wraps to a huge number, which makes any
// ordinary recorded time due. A period of 0 gives now itself, so any earlier time is due.
bool IdxExchangeAdminOps::WeeklyStatsDue(uint64_t recorded, int32_t periodDays, uint64_t now) {
  // Unsigned as the recorded time is: a period longer than the epoch
  // wraps, and a recorded time after now (clock set back) is not due.
  const uint64_t syncTime = now - static_cast<uint64_t>(static_cast<int64_t>(periodDays)) *
                                      kSecondsPerDay;
  // The zero test stands by itself because a sync time of 0 would otherwise leave a first run
  // undue.
  const bool due = recorded == 0 || recorded < syncTime;
  EV_LOG(logger, 2,
         "Last weekly stats refresh time [%lu], computed sync time[%lu]. Performing "
         "operation[%s]",
         static_cast<unsigned long>(recorded), static_cast<unsigned long>(syncTime),
         due ? "TRUE" : "FALSE");
  return due;
}

// The result speaks of the weekly statistics alone: true when they were delivered or not due,
// false when they failed or the subclients could not be listed. The caller acts on a false only in
// a pass where statistics are due. Failures of the stub correction and of the live update backup
// do not show in it.
bool IdxExchangeAdminOps::ServeVirtualClient(const LxMessageBase& virtualClient, bool weeklyDue) {
  KwEntities::GenericEntity entity;
  entity.SetInt64(KwEntities::GenericEntity::kClientId,
                  virtualClient.GetInt64(KwEntities::GenericEntity::kClientId));
  const int32_t id =
      static_cast<int32_t>(virtualClient.GetInt64(KwEntities::GenericEntity::kClientId));
  // Has to come first, since the three submit calls below read the list it fills. After a failure
  // the list still holds the previous client's subclients, and going on would send those under
  // this client's id.
  const CUrError listed = getSubclientList(entity);
  if (listed.IsError()) {
    // Its statistics, when due, were not delivered.
    EV_LOG(logger, -1, "Failed to fetch the subclients of virtual client[%d] with err[%s]", id,
           FXErrorUtil::GetMessage(listed).c_str());
    return false;
  }
  const unsigned long clientId = static_cast<unsigned long>(static_cast<long>(id));
  EV_LOG(logger, 1, "Copied stub correction request started.");
  // A failed correction is logged and no more, so that the statistics and the backup still get
  // their turn.
  const CUrError copied = submitCopiedStubsOpsReq(clientId);
  if (copied.IsError()) {
    EV_LOG(logger, -1, "Copied stub correction failed with error:[%s]",
           FXErrorUtil::GetMessage(copied).c_str());
  } else {
    EV_LOG(logger, 1, "Copied stub correction request completed successfully.");
  }
  bool weeklyOk = true;
  if (weeklyDue) weeklyOk = !submitWeeklyStatsReq(clientId).IsError();
  // The result is not looked at because this method returns success even when it had to skip a
  // subclient.
  submitLiveUpdateBkp(clientId);
  return weeklyOk;
}

// Replaces the member list with the subclients of one virtual client on the index server of this
// pass. The old list is cleared after the fetch has succeeded, so an error leaves it as it was.
CUrError IdxExchangeAdminOps::getSubclientList(KwEntities::GenericEntity& virtualClient) {
  Api::GetExchangeIdxRetentionInfoReq req;
  Api::GetExchangeIdxRetentionInfoResp resp;
  req.SetMessage(Api::GetExchangeIdxRetentionInfoReq::kVirtualClient, virtualClient);
  req.GetMessage(Api::GetExchangeIdxRetentionInfoReq::kIndexServerClient)
      .SetInt64(KwEntities::GenericEntity::kClientId, indexServerClientId);
  CUrError err = IdxExchangeApp::getListOfSubclients(req, resp);
  if (err.IsError()) return FXPUSH(err);
  subclients.clear();
  for (size_t i = 0; i < resp.ListSize(Api::GetExchangeIdxRetentionInfoResp::kSubclients); ++i) {
    App::ExchSubclientInfo subclient;
    // ListAt gives the general message type, so the content is assigned through the base class to
    // turn it into a subclient entry.
    static_cast<LxMessageBase&>(subclient) =
        resp.ListAt(Api::GetExchangeIdxRetentionInfoResp::kSubclients, i);
    subclients.push_back(subclient);
  }
  return CUrError::Success();
}

// Sends one request for the whole virtual client with its subclients in a single list, unlike the
// statistics, which go out one subclient at a time. An empty list does not stop the request from
// being sent.
CUrError IdxExchangeAdminOps::submitCopiedStubsOpsReq(unsigned long clientId) {
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_3, static_cast<uint64_t>(clientId),
                            kWebClientBatch);
  App::ExchangeIdxReparationReq request;
  request.SetInt64(App::ExchangeIdxReparationReq::kOperation, kCopiedStubCorrection);
  for (const App::ExchSubclientInfo& subclient : subclients) {
    request.AddToList(App::ExchangeIdxReparationReq::kSubclients, subclient);
  }
  CUrError err = webClient.SubmitWebServerRequest(request, kReparationOperation);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

// Sends the first type for all subclients and then the second. If the first type fails, the second
// is not sent in this pass; the recorded time is then kept, so the next pass starts over with
// both.
CUrError IdxExchangeAdminOps::submitWeeklyStatsReq(unsigned long clientId) {
  for (Indexing::ExchangeIdxStatsType type :
       {Indexing::EXCHANGE_IDX_STATS_TYPE_1, Indexing::EXCHANGE_IDX_STATS_TYPE_2}) {
    CUrError err = submitIdxStatsReq(clientId, type);
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

// Makes a request of its own for each subclient, so that a failure touches that one alone and the
// rest are still sent. The first failure is returned after the loop. With no subclients, or with
// all of them left out, the result is success.
CUrError IdxExchangeAdminOps::submitIdxStatsReq(unsigned long clientId,
                                                Indexing::ExchangeIdxStatsType type) {
  CUrError result = CUrError::Success();
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_3, static_cast<uint64_t>(clientId),
                            kWebClientBatch);
  for (const App::ExchSubclientInfo& subclient : subclients) {
    // The mark keeps a subclient out of the first type only; its second type is still requested.
    if (type == Indexing::EXCHANGE_IDX_STATS_TYPE_1 &&
        subclient.GetInt64(App::ExchSubclientInfo::kNoTypeOneStats) == 1) {
      continue;
    }
    const int32_t subclientId =
        static_cast<int32_t>(subclient.GetInt64(App::ExchSubclientInfo::kAppId));
    EV_LOG(logger, 2,
           "Submitting webserver request to perfrom Weekly stats for clientId[%lu], "
           "subclientId[%d], Type[%d]",
           clientId, subclientId, static_cast<int>(type));
    Indexing::ExchangeIdxStatsReq request;
    request.SetInt64(Indexing::ExchangeIdxStatsReq::kStatsType, type);
    request.AddToList(Indexing::ExchangeIdxStatsReq::kSubclients, subclient);
    request.SetInt64(Indexing::ExchangeIdxStatsReq::kClientId, static_cast<int64_t>(clientId));
    // Created anew in each round, so an error code from one subclient's reply cannot be read as
    // the next one's.
    App::GenericResp reply;
    CUrError sent = webClient.SubmitWebServerRequest(kIdxStatsOperation, request, reply);
    if (sent.IsError()) {
      EV_LOG(logger, -1,
             "Failed to perfrom Weekly stats request for clientId[%lu], subclientId[%d], "
             "type[%d] with err[%s].",
             clientId, subclientId, static_cast<int>(type),
             FXErrorUtil::GetMessage(sent).c_str());
    } else if (reply.GetInt64(App::GenericResp::kErrorCode) >= 1) {
      const std::string text = reply.GetString(App::GenericResp::kErrorMessage);
      EV_LOG(logger, -1,
             "Failed to perfrom Weekly stats request for clientId[%lu], subclientId[%d], "
             "type[%d] with err[%s].",
             clientId, subclientId, static_cast<int>(type), text.c_str());
      sent = FXERR(1001,
                   "Failed to perfrom Weekly stats request for clientId[%lu], "
                   "subclientId[%d], type[%d] with err[%s].",
                   clientId, subclientId, static_cast<int>(type), text.c_str());
    }
    // A later success does not make up for a subclient left without its
    // statistics: the first failure stays the result.
    if (sent.IsError() && !result.IsError()) result = sent;
  }
  return result;
}

// Starts a backup for each subclient whose backup set has transactions not yet protected. A failed
// check skips that subclient and the loop goes on. The method returns success even if a subclient
// was skipped or its task was refused.
CUrError IdxExchangeAdminOps::submitLiveUpdateBkp(unsigned long clientId) {
  for (App::ExchSubclientInfo& subclient : subclients) {
    const std::string guid = subclient.GetString(App::ExchSubclientInfo::kBackupSetGuid);
    // The shared pointer keeps the client alive for this round, whatever the handler does with its
    // own reference meanwhile.
    const std::shared_ptr<IdxExLiveUpdateTlogClient> tlogs =
        IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(guid, false);
    bool toProtect = false;
    const CUrError err = tlogs->isTLogToProtect(toProtect);
    if (err.IsError()) {
      EV_LOG(logger, -1, "Failed to check if TLogs available to protect with error[%s]",
             FXErrorUtil::GetMessage(err).c_str());
      continue;
    }
    if (!toProtect) {
      EV_LOG(logger, 2, "No new live update transactions are available for backupsetGUID[%s].",
             guid.c_str());
      continue;
    }
    EV_LOG(logger, 1, "New live update transactions are available for backupsetGUID[%s].",
           guid.c_str());
    submitLiveUPdateBkpJobReq(clientId, subclient);
  }
  return CUrError::Success();
}

// Resolves the number the task request needs for the virtual client, builds the task, turns it
// into XML and submits it. Each step needs the one before, so the first failure returns and no
// task is submitted. Success means that at least one job id came back.
CUrError IdxExchangeAdminOps::submitLiveUPdateBkpJobReq(unsigned long clientId,
                                                        App::ExchSubclientInfo& subclient) {
  EvTask task(0, 0, nullptr, false);
  std::list<int64_t> jobIds;
  int32_t code = 0;
  int32_t virtualClientNumber = 1;
  CUrError err = Utils::ZentraCallHelper::Instance(false)->GetVirtualClientId(
      static_cast<int32_t>(clientId), virtualClientNumber);
  if (err.IsError()) return FXPUSH(err);
  TMMsg::CreateTaskReq request;
  BuildLiveUpdateTask(static_cast<int32_t>(subclient.GetInt64(App::ExchSubclientInfo::kAppId)),
                      request);
  std::string xml;
  // Zero means the XML is complete; any other value is the error code, and the text is not sent.
  const int written = request.serialize(xml);
  if (written != 0) {
    EV_LOG(logger, -1, "Failed to serialize liveUpdate object to xml string with errorCode[%d]",
           written);
    return FXERR(22, "Failed to serialize liveUpdate object to xml string with errorCode[%d]",
                 written);
  }
  EV_LOG(logger, 2, "LiveUpdate task request XML[%s]", xml.c_str());
  std::string errorText;
  const int result = task.TaskRequest(xml, jobIds, code, virtualClientNumber, errorText,
                                      kCreateTaskReqClass, 0, 0, false, false);
  if (result != 0) {
    EV_LOG(logger, -1, "Failed to submit LiveUpdate task request with code[%d] and error[%s]",
           result, errorText.c_str());
    return FXERR(22, "Failed to submit LiveUpdate task request with code[%d] and error[%s]",
                 result, errorText.c_str());
  }
  // A zero result alone does not show that a job was started, so a reply without a job id counts
  // as a failure too. The check also guards the front() call below, which must not be made on an
  // empty list.
  if (jobIds.empty()) {
    EV_LOG(logger, -1, "LiveUpdate task failed to get jobId.");
    return FXERR(22, "LiveUpdate task failed to get jobId.");
  }
  EV_LOG(logger, 1, "Successfully submitted LiveUpdate backup request jobId[%lld]",
         static_cast<long long>(jobIds.front()));
  return CUrError::Success();
}

// Asks for the correction of one job in one subclient. It can be called outside a pass, as it
// neither reads nor changes the subclients member.
CUrError IdxExchangeAdminOps::submitDuplicateFolderCorrectionReq(long long jobId,
                                                                 unsigned long clientId,
                                                                 unsigned long subclientId) {
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_0, static_cast<uint64_t>(clientId),
                            kWebClientBatch);
  App::ExchangeIdxReparationReq request;
  request.SetInt64(App::ExchangeIdxReparationReq::kOperation, kDuplicateFolderCorrection);
  request.SetInt64(App::ExchangeIdxReparationReq::kJobId, jobId);
  // The list entry takes a 32-bit id, so subclientId must fit in a signed 32-bit integer or it
  // would name another subclient.
  AddSubclient(request, App::ExchangeIdxReparationReq::kSubclients,
               static_cast<int32_t>(subclientId));
  CUrError err = webClient.SubmitWebServerRequest(request, kReparationOperation);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

// Requests statistics for a single subclient outside the weekly schedule, so neither the recorded
// time nor the period is consulted or changed. The job id plays no part in the request.
CUrError IdxExchangeAdminOps::submitPopulateIdxStatsReq(long long /*jobId*/, int clientId,
                                                        int subclientId) {
  Indexing::ExchangeIdxStatsReq request;
  request.SetInt64(Indexing::ExchangeIdxStatsReq::kClientId, clientId);
  AddSubclient(request, Indexing::ExchangeIdxStatsReq::kSubclients, subclientId);
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_3, static_cast<uint64_t>(clientId),
                            kWebClientBatch);
  App::GenericResp reply;
  return webClient.SubmitWebServerRequest(kIdxStatsOperation, request, reply);
}

}  // namespace I2
