#include "exchange/retention/idx_exchange_admin_ops.h"

#include <cstdint>

#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

const char kReparationOperation[] = "ProcessExchangeIdxReparation";
const char kIdxStatsOperation[] = "PopulateExchangeIdxStats";
// What each per-request web-server client gathers before it sends.
constexpr unsigned int kWebClientBatch = 50;
constexpr int64_t kDuplicateFolderCorrection = 1;

// A subclient list entry names the subclient by its application id.
void AddSubclient(LxMessageBase& request, uint32_t listField, int32_t subclientId) {
  App::ExchSubclientInfo subclient;
  subclient.SetInt64(App::ExchSubclientInfo::kAppId, subclientId);
  request.AddToList(listField, subclient);
}

}  // namespace

CUrError IdxExchangeAdminOps::submitDuplicateFolderCorrectionReq(long long jobId,
                                                                 unsigned long clientId,
                                                                 unsigned long subclientId) {
  KwWebSrvrClient webClient(KWWEBSRVR_INIT_MODE_0, static_cast<uint64_t>(clientId),
                            kWebClientBatch);
  App::ExchangeIdxReparationReq request;
  request.SetInt64(App::ExchangeIdxReparationReq::kOperation, kDuplicateFolderCorrection);
  request.SetInt64(App::ExchangeIdxReparationReq::kJobId, jobId);
  AddSubclient(request, App::ExchangeIdxReparationReq::kSubclients,
               static_cast<int32_t>(subclientId));
  CUrError err = webClient.SubmitWebServerRequest(request, kReparationOperation);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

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
