// The preview-retention worker: each batch of a core's users goes as one
// App::KWCentralIndexItemReq through the web-server client's preview
// retention, waited for when the web service runs it asynchronously. The
// preview retention type is decided once, from the first batch's policy.

#include <string>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_batches.h"
#include "fs/central_index_requests.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/logged_text.h"
#include "platform/messages/api.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/logged_url.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

using KwEntities::GenericEntity;

namespace {

// Passed to the KwWebSrvrClient constructor and used nowhere else here. The users fetched per
// batch come from numOfUsers, so changing one number leaves the other as it is.
constexpr unsigned int kWebClientBatch = 50;
constexpr int64_t kSubclientEntity = 7;
constexpr int64_t kPolicyKindOne = 1;
constexpr int64_t kPolicyKindFour = 4;
constexpr int64_t kNoPreviewValue = -1;
// Statuses of an asynchronous operation that need no wait.
constexpr int64_t kOperationDone = 3;
constexpr int64_t kOperationFinished = 4;

// Two of the three end the walk before anything is sent, with different results: a failed decision
// goes through Quit and gives 1, a skipped one goes through Done and gives 0, because a policy
// without preview is no error. Only kPreviewDecided sets the type and lets the walk go on.
enum PreviewDecision { kPreviewFailed, kPreviewSkipped, kPreviewDecided };

// The content-indexing properties of the policy detail; null when absent.
const LxMessageBase* CIProps(const LxMessageBase* detail) {
  if (detail == nullptr) return nullptr;
  const int64_t kind = detail->GetInt64(Api::RetentionPolicyDetail::kKind);
  // The policy kind selects the field that holds the properties, and 0 stands for no field. A
  // detail of kind 1 or 4 is looked up further. Any other kind returns null, which DecideType
  // takes as a failure and not as preview being disabled.
  const uint32_t where = kind == kPolicyKindOne    ? Api::RetentionPolicyDetail::kKindOneProps
                         : kind == kPolicyKindFour ? Api::RetentionPolicyDetail::kKindFourProps
                                                   : 0;
  if (where == 0) return nullptr;
  const LxMessageBase* props = detail->FindMessage(where);
  return props != nullptr ? props->FindMessage(Api::PolicyKindProps::kCiProps) : nullptr;
}

// Chooses the value sent as CI_RETENTION_TYPE from the policy detail of the current reply, so a
// batch must have been fetched first. `type` is written only when the result is kPreviewDecided;
// on the other two results the caller's value stays as it was.
PreviewDecision DecideType(PruningBatches& batches, int& type) {
  const IdxPruningRetentionInfo& item = batches.Item();
  int performDisabled = 0;
  Utils::ConfigLoader().GetProperty(CONFIGID_EXCH_PERFORM_DISABLED_PREVIEW_RETENTION, "",
                                    performDisabled);
  const LxMessageBase* props = CIProps(batches.PolicyDetail());
  if (props == nullptr) {
    PRUNING_LOG(batches, -1, "Failed to get ContentIndexing properties for policy [%s]",
                item.policyName.c_str());
    return kPreviewFailed;
  }
  // The policy is asked before the setting: with preview enabled the type is 0 or 1, whatever
  // performDisabled says. Type 2 is therefore reached only for a policy with preview disabled and
  // the setting non-zero.
  if (props->GetInt64(Api::CIProps::kPreviewEnabled) != 0) {
    PRUNING_LOG(batches, 2, "Preview generation is enabled on policy [%s]. We will continue "
                "with preview retention ",
                item.policyName.c_str());
    // A value of -1 gives type 0 and any other value gives type 1. A value of 0 thus counts as set
    // and gives 1.
    type = props->GetInt64(Api::CIProps::kValue) != kNoPreviewValue ? 1 : 0;
    return kPreviewDecided;
  }
  if (performDisabled != 0) {
    PRUNING_LOG(batches, 2, "Preview generation is disabled on policy [%s]. Since "
                "performDisablePreviewRetention is SET, We will continue with preview retention ",
                item.policyName.c_str());
    type = 2;
    return kPreviewDecided;
  }
  PRUNING_LOG(batches, 2, "Skipping the preview retention thread operation for "
              "VirtualClient[%s], PolicyName[%s]. May be preview is disabled in policy",
              item.virtualClientName.c_str(), item.policyName.c_str());
  return kPreviewSkipped;
}

// Fills one item with the type first and then one mailbox GUID pair per user, so three users with
// type 1 give four pairs. It also adds each user's name to the batch's user list, which the level
// 3 log line and the failure event read later. Calling it twice for one batch would list and count
// the users twice.
void BuildRequest(PruningBatches& batches, int type, App::KWCentralIndexItemReq& request) {
  LxMessageBase& app = request.GetMessage(App::KWCentralIndexItemReq::kApp);
  app.SetInt64(GenericEntity::kEntityType, kSubclientEntity);
  app.SetInt64(GenericEntity::kSubclientId, batches.SubclientId());
  LxMessageBase& pairs = request.AddToList(App::KWCentralIndexItemReq::kItems)
                             .GetMessage(App::KWCentralIndexItem::kValue);
  CentralIndex::AppendPair(pairs, "CI_RETENTION_TYPE", std::to_string(type));
  for (size_t i = 0; i < batches.UserCount(); ++i) {
    CentralIndex::AppendPair(pairs, "EX_IDX_MAILBOX_GUID", batches.MailboxGuidAt(i));
    batches.AddUser(batches.UserAt(i).GetString(Api::ExchangeUserInfo::kName));
  }
}

// The call's own error comes first, because the reply's error code says something only when the
// call itself went through.
std::string FailureText(const CUrError& err, const App::GenericAsyncResp& reply) {
  if (err.IsError()) return FXErrorUtil::GetMessage(err);
  return "error code " + std::to_string(reply.GetInt64(App::GenericAsyncResp::kErrorCode));
}

// Checks both levels of failure: the call may fail, or it may succeed and bring a reply with a
// non-zero error code. It is used for the first answer and again for the one after the wait.
bool Failed(const CUrError& err, const App::GenericAsyncResp& reply) {
  return err.IsError() || reply.GetInt64(App::GenericAsyncResp::kErrorCode) != 0;
}

// Sends one batch and waits for it where needed; false after a failure,
// which is logged.
bool SendBatch(PruningBatches& batches, KwWebSrvrClient& client, int type, int batchNumber) {
  const IdxPruningRetentionInfo& item = batches.Item();
  PRUNING_LOG(batches, 1,
              "PruningPreview: WebServer[%s], Total users[%d] for virtualClient[%s], policy[%s], "
              "subclient[%d], lastAssocId[%d], hasMore[%s] core[%d]",
              Http::LoggedUrl(client.getWebServerURL()).c_str(),
              static_cast<int>(batches.UserCount()),
              item.virtualClientName.c_str(), item.policyName.c_str(), batches.SubclientId(),
              batches.LastAssocId(), batches.HasMore() ? "TRUE" : "FALSE", item.coreId);
  App::KWCentralIndexItemReq request;
  // Has to come before serializing and logging. From here on the user list is filled, so a failure
  // in any later step of this batch is reported with its mailbox names.
  BuildRequest(batches, type, request);
  std::string xml;
  if (!batches.SerializeRequest(request, xml)) return false;
  PRUNING_LOG(batches, 3,
              "UserList: [%s], SubclientName: [%s], SubClientID: [%d] Webserver url: [%s] "
              "coreId: [%d] RequestXml: [%s]",
              batches.UserList().c_str(), batches.SubclientName().c_str(), batches.SubclientId(),
              Http::LoggedUrl(client.getWebServerURL()).c_str(), item.coreId, xml.c_str());
  App::GenericAsyncResp reply;
  CUrError err = client.ProcessCIPreviewRetention(request, reply);
  if (Failed(err, reply)) {
    PRUNING_LOG(batches, -1, "Webserver failed to process preview retention rules. Error "
                "msg:[%s] req:[%s]",
                FailureText(err, reply).c_str(), xml.c_str());
    return false;
  }
  // Read only after the error check. Statuses 3 and 4 go straight to the success line; any other
  // status, 0 included, leads to the wait.
  const int64_t status = reply.GetInt64(App::GenericAsyncResp::kStatus);
  if (status != kOperationDone && status != kOperationFinished) {
    // The wait gets the same reply object to write to, so the check below looks at the outcome of
    // the operation and no longer at the first answer. IsAborted is handed over so that a shutdown
    // can be noticed during the wait.
    err = client.WaitForIndexOperationComplete(
        reply.GetInt64(App::GenericAsyncResp::kOperationId), reply, &IsAborted);
    if (Failed(err, reply)) {
      PRUNING_LOG(batches, -1, "Webserver failed to process preview retention rules. Error "
                  "msg:[%s] req:[%s]",
                  FailureText(err, reply).c_str(), xml.c_str());
      PRUNING_LOG(batches, -1, "Webserver error response received resp :[%s] ",
                  Utils::LoggedPeerText(reply.ToString()).c_str());
      return false;
    }
  }
  PRUNING_LOG(batches, 3, "Successfully processed preview retention for VirtualClient[%s], "
              "PolicyName[%s], core [%d] and batch [%d]",
              item.virtualClientName.c_str(), item.policyName.c_str(), item.coreId, batchNumber);
  return true;
}

}  // namespace

// Takes over the item in `arg` and runs on a pool thread until the core's last batch, an error or
// an abort. `batches` is declared outside the lambda, so the item and the references into it stay
// valid for the whole walk.
void* IdxExchangeApp::IdxPruningPreviewWorkerThread(void* arg) {
  PruningBatches batches(static_cast<IdxPruningRetentionInfo*>(arg),
                         "IdxPruningPreviewWorkerThread_%d");
  return batches.Walk([&]() -> void* {
    const IdxPruningRetentionInfo& item = batches.Item();
    // Asked for once per walk, with one client then serving every batch. A missing URL ends the
    // walk before the first fetch, so nothing has been sent at that point.
    const std::string baseUrl = getWebServerURL(item.indexServerClientId);
    if (baseUrl.empty()) {
      PRUNING_LOG(batches, -1, "Failed to get Web Server URL");
      return batches.Quit();
    }
    KwWebSrvrClient client(baseUrl, kWebClientBatch);
    // The -1 is never sent: the first round either replaces it through DecideType or returns.
    int type = -1;
    int batchNumber = 0;
    do {
      if (IsAborted()) {
        PRUNING_LOG(batches, 2, "Abort request received. Exiting the preview retention thread");
        return batches.Quit();  // a walk cut short is not done
      }
      PRUNING_LOG(batches, 2,
                  "Processing virtualClient[%s] Policy[%s], lastAssocId[%d], subclient[%d]",
                  item.virtualClientName.c_str(), item.policyName.c_str(), batches.LastAssocId(),
                  item.subclientId);
      if (batches.FetchBatch().IsError()) return batches.Failed();
      // The decision waits for the first fetch, as the policy detail arrives with the reply. Later
      // batches keep the type of the first, even if their replies carry a changed policy.
      if (++batchNumber == 1) {
        const PreviewDecision decision = DecideType(batches, type);
        if (decision == kPreviewFailed) return batches.Quit();
        if (decision == kPreviewSkipped) return batches.Done();
      }
      // Ends with Failed and not Quit, so the event names the users of the batch that was not
      // processed. Batches sent before stay processed, and the rest of the core's users are not
      // asked for.
      if (!SendBatch(batches, client, type, batchNumber)) return batches.Failed();
    } while (batches.HasMore());
    return batches.Done();
  });
}

}  // namespace I2
