// Data aging and subclient deletion of the Exchange application: both are
// carried out by the web server, which owns the index side of them; this
// side names the application and the aged archive files.

#include <string>

#include "exchange/idx_exchange_app.h"
#include "fs/central_index_requests.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/ur_path.h"
#include "platform/messages/app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;

// What each per-request web-server client gathers before it sends.
constexpr unsigned int kWebClientBatch = 50;
// The database engine whose index directory holds the Exchange databases.
constexpr int kIndexEngineType = 2;

// Adds the archive files to age (keep flag 0) to the retention request.
void AppendAgedAfiles(const AfileTobackupSetGUID& request, App::KWCentralIndexItemReq& retention) {
  const size_t count = request.ListSize(AfileTobackupSetGUID::kAgedAfiles);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& aged = request.ListAt(AfileTobackupSetGUID::kAgedAfiles, i);
    if (static_cast<int32_t>(aged.GetInt64(AgedAfile::kKeepFlag)) != 0) continue;
    CentralIndex::AppendAgedAfile(retention,
                                  static_cast<int32_t>(aged.GetInt64(AgedAfile::kAfileId)),
                                  static_cast<int32_t>(aged.GetInt64(AgedAfile::kDeploymentNumber)));
  }
}

// The subclient id of the first job entry whose application GUID resolves.
// 0 without jobs. Jobs of which none resolves are an error: answering
// success would tell the requester that the files are aged while they stay
// in the index.
CUrError FindAppIdOfJobs(IdxLuceneApp& app, const Indexing::DbProps& props,
                         unsigned long& appId) {
  const size_t jobs = props.ListSize(Indexing::DbProps::kJobs);
  CUrError lastFailure;
  for (size_t i = 0; i < jobs; ++i) {
    const std::string appGuid =
        props.ListAt(Indexing::DbProps::kJobs, i).GetString(Indexing::DbJobInfo::kAppGuid);
    lastFailure = app.GetAppIdForAppGuid(appGuid, appId);
    if (!lastFailure.IsError()) return CUrError::Success();
  }
  if (jobs != 0) return FXPUSH(lastFailure);
  return CUrError::Success();
}

}  // namespace

CUrError IdxExchangeApp::AgeAfiles(AfileTobackupSetGUID* request) {
  if (request == nullptr) return FXERR(22, "No data aging request");
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_0, kWebClientBatch);
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  std::string indexDir;
  CUrError err = IndexDirManager::Instance()->GetIndexDir(dbManager->GetIndexServerClientName(),
                                                          kIndexEngineType, indexDir);
  if (err.IsError()) return FXPUSH(err);

  // The database manager refuses a GUID that is not a plain folder name.
  const std::string backupSetGuid = request->GetString(AfileTobackupSetGUID::kBackupSetGuid);
  const std::string dbDir =
      CUrPath::Append(CUrPath::Append(indexDir, backupSetGuid), backupSetGuid);
  Indexing::DbProps props;
  err = dbManager->ReadDbPropsFromDisk(backupSetGuid, backupSetGuid, dbDir, props);
  if (err.IsError()) return FXPUSH(err);

  unsigned long appId = 0;
  err = FindAppIdOfJobs(*this, props, appId);
  if (err.IsError()) return FXPUSH(err);
  if (appId == 0) return CUrError::Success();  // no job: nothing of it is indexed

  App::KWCentralIndexItemReq retention;
  CentralIndex::BuildAgingRequest(appId, retention);
  retention.GetMessage(App::KWCentralIndexItemReq::kApp)
      .SetInt64(KwEntities::GenericEntity::kApplicationId, static_cast<int64_t>(getAppType()));
  AppendAgedAfiles(*request, retention);
  // Sent also when every file was kept.
  return webClient.SubmitProcessRetentionRules(retention);
}

CUrError IdxExchangeApp::ProcessIdxSubclientDeleteReq(
    DM2ContentIndexing::SubClientIdxServerInfo& info) {
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_3, kWebClientBatch);
  return webClient.SubmitDropDeletedSubclientItemsRequest(info);
}

}  // namespace I2
