/*
 * Turns a description of one application's statistics into a single web-server request and sends
 * it. The job's application GUID is resolved first, because the resulting subclient id fills the
 * entries and the client id sets up the web client. A failure before the send returns early, so no
 * partly filled request goes out.
 */
#include "agents/office365_idx_stats.h"

#include <string>

#include "core/app_info.h"
#include "core/idx_lucene_app.h"
#include "core/log_site.h"
#include "platform/base/logged_text.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to this file.
const char kUnresolvedAppFormat[] =
    "SubmitPopulateIdxStatsReq failed to get appclient info via GetAppIdForAppGuid with err[%s]";

namespace {

const char kPopulateIdxStats[] = "Office365/PopulateIdxStats";
constexpr unsigned int kWebClientBatch = 50;
// From this debug level on, a successful request logs the reply.
constexpr int kReplyLogLevel = 6;

// The request carries ids as signed 32-bit numbers.
int64_t AsSigned32(uint64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); }

}  // namespace

CUrError SubmitOffice365IdxStats(IdxLuceneApp& app, const Office365IdxStats& stats,
                                 EvDebug& logger, const FXCodeLocation& where) {
  // The cast gives null both for a missing object and for job information of another type, so one
  // check covers both.
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(app.GetJobInfoObject());
  if (jobInfo == nullptr) {
    return IDX_ERR_AT(where, 22, "Index statistics need the job's backup information");
  }
  AppInfo info;
  CUrError err = app.GetAppIdForAppGuid(jobInfo->GetAppGUID(), info);
  if (err.IsError()) {
    // The format comes from the caller's description and gets one argument, so it must hold
    // exactly one %s.
    IDX_LOG_AT(where, logger, -1, stats.unresolvedFormat, err.AsString().c_str());
    return err.Push(where);
  }

  Indexing::PopulateIdxStatsReq request;
  request.SetInt64(Indexing::PopulateIdxStatsReq::kAppType, stats.appType);
  // The four entry classes share their field ids.
  for (int64_t kind : stats.kinds) {
    LxMessageBase& entry = request.AddToList(stats.listField);
    // An id above 2147483647 turns negative here: 4294967295 is sent as -1.
    entry.SetInt64(Indexing::OneDriveIdxStatsReq::kAppId, AsSigned32(info.subclient.id));
    entry.SetInt64(Indexing::OneDriveIdxStatsReq::kStatsType, kind);
  }

  // The signed cut is widened again with its sign, so client id 2147483648 is passed as
  // 18446744071562067968.
  KwWebSrvrClient client(KWWEBSRVR_INIT_MODE_3,
                         static_cast<uint64_t>(AsSigned32(info.client.id)), kWebClientBatch);
  App::GenericResp reply;
  err = client.SubmitWebServerRequest(kPopulateIdxStats, request, reply);
  if (err.IsError()) {
    IDX_LOG_AT(where, logger, -1, "PopulateIdxStats API failed with error [%s] and response[%s]",
               err.AsString().c_str(), Utils::LoggedPeerText(reply.ToString()).c_str());
  } else if (logger.getDebugLevel() >= kReplyLogLevel) {
    IDX_LOG_AT(where, logger, -1, "PopulateIdxStats API's response [%s]",
               Utils::LoggedPeerText(reply.ToString()).c_str());
  }
  return err;
}

}  // namespace I2
