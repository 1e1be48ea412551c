// The retention worker: each batch of a core's users, when the policy's
// rule asks for pruning, goes as one App::KWExchangeIndexItemReq over HTTP
// to the web service's "ProcessExchangeIdxRetentionRules". A batch the rule
// does not send is still fetched, so the cursor runs through every user.

#include <string>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_batches.h"
#include "fs/central_index_requests.h"
#include "platform/base/logged_text.h"
#include "platform/messages/api.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/logged_url.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

using Api::GetExchangeIdxRetentionInfoResp;
using KwEntities::GenericEntity;

namespace {

const char kRetentionRulesOperation[] = "ProcessExchangeIdxRetentionRules";
const char kWebServicePath[] = "kwwebservice.svc/";

constexpr int64_t kClientEntity = 3;
constexpr int64_t kSubclientEntity = 7;
constexpr int64_t kUserEntity = 13;

// The policy's rule: the retention days (-1 when it gives none) and the
// three options that ask for a request even without days.
struct Rule {
  // -1 also goes out as EX_IDX_RETENTION_DAYS when an option alone asks for the request.
  int32_t days = -1;
  bool hasRuleType = false;
  int64_t ruleType = 0;
  bool optionA = false;
  bool optionB = false;
  bool optionC = false;

  // Zero days counts as a rule and is sent. With days at -1 and no option set, the batch is
  // skipped; with days at -1 and option A set, it goes out.
  bool Sends() const { return days >= 0 || optionA || optionB || optionC; }
};

bool SetAndNonZero(const LxMessageBase& message, uint32_t field) {
  return message.Has(field) && message.GetInt64(field) != 0;
}

// Turns the policy detail into a Rule. A missing detail or rule is no error: it gives the
// defaults, for which Sends() is false, so the worker skips the batch. Days and rule type are read
// before the options, so a rule without options still keeps both.
Rule ReadRule(const LxMessageBase* detail) {
  Rule rule;
  const LxMessageBase* found =
      detail != nullptr ? detail->FindMessage(Api::RetentionPolicyDetail::kRule) : nullptr;
  if (found == nullptr) return rule;
  if (found->Has(Api::RetentionRule::kDays)) {
    rule.days = static_cast<int32_t>(found->GetInt64(Api::RetentionRule::kDays));
  }
  // Presence is kept apart from the value, so that a rule type of 0 that was given is still sent
  // and one that was not given is left out.
  rule.hasRuleType = found->Has(Api::RetentionRule::kRuleType);
  rule.ruleType = found->GetInt64(Api::RetentionRule::kRuleType);
  const LxMessageBase* options = found->FindMessage(Api::RetentionRule::kOptions);
  if (options == nullptr) return rule;
  rule.optionA = SetAndNonZero(*options, Api::RetentionRuleOptions::kOptionA);
  // Option B is the value field when its presence field is there too.
  rule.optionB = options->Has(Api::RetentionRuleOptions::kOptionBPresent) &&
                 SetAndNonZero(*options, Api::RetentionRuleOptions::kOptionBValue);
  rule.optionC = SetAndNonZero(*options, Api::RetentionRuleOptions::kOptionC);
  return rule;
}

// Where the batch goes; empty when there is no gateway and no base URL.
std::string RetentionRulesUrl(const GetExchangeIdxRetentionInfoResp& reply) {
  // A local gateway takes precedence over the URL in the reply, which is then not looked at.
  if (KwWebSrvrClient::isLocalIndexGateWayInstalled()) {
    return KwWebSrvrClient::getLocalIndexGatewayUrl() + "/" + kRetentionRulesOperation;
  }
  const std::string base = reply.GetString(GetExchangeIdxRetentionInfoResp::kWebServerUrl);
  if (base.empty()) return "";
  // No separator is put between the base and the path, so the base has to end with a slash of its
  // own. The gateway branch above adds one itself.
  return base + kWebServicePath + kRetentionRulesOperation;
}

// Writes only the fields that apply and leaves the others absent, not 0. A rule with days 30 and
// option C sets kOptionC and, if it was given, the rule type, but not kNegativeDays.
void SetRuleFields(const Rule& rule, App::KWExchangeIndexItemReq& request) {
  if (rule.hasRuleType) request.SetInt64(App::KWExchangeIndexItemReq::kRuleValue, rule.ruleType);
  if (rule.days < 0) request.SetInt64(App::KWExchangeIndexItemReq::kNegativeDays, 1);
  if (rule.optionA) request.SetInt64(App::KWExchangeIndexItemReq::kOptionA, 1);
  if (rule.optionB) request.SetInt64(App::KWExchangeIndexItemReq::kOptionB, 1);
  if (rule.optionC) request.SetInt64(App::KWExchangeIndexItemReq::kOptionC, 1);
}

// The request of the batch; its users join the batch's user list.
void BuildRequest(PruningBatches& batches, const Rule& rule, App::KWExchangeIndexItemReq& request) {
  LxMessageBase& pairs = request.AddToList(App::KWExchangeIndexItemReq::kItems)
                             .GetMessage(App::KWExchangeIndexItem::kValue);
  // Comes once, ahead of the mailbox pairs: a batch of three users gives four pairs in the one
  // item.
  CentralIndex::AppendPair(pairs, "EX_IDX_RETENTION_DAYS", std::to_string(rule.days));
  std::string firstMailboxGuid;
  for (size_t i = 0; i < batches.UserCount(); ++i) {
    const LxMessageBase& user = batches.UserAt(i);
    const std::string guid = batches.MailboxGuidAt(i);
    // The request has room for one user entity, which gets the GUID of the first user listed. It
    // may be empty, either because that user has none or because the batch lists no users; the
    // full set is in the pairs.
    if (i == 0) firstMailboxGuid = guid;
    CentralIndex::AppendPair(pairs, "EX_IDX_MAILBOX_GUID", guid);
    const bool hasStatus = user.Has(Api::ExchangeUserInfo::kStatus);
    const int64_t status = user.GetInt64(Api::ExchangeUserInfo::kStatus);
    if (hasStatus) {
      // Adds the status as a further value to the pair just appended, which is the last in the
      // list. This must stay directly after the AppendPair of the GUID, or the status would land
      // on another pair. A user without a status keeps the GUID alone.
      LxMessageBase& pair = pairs.ListAt(App::NameValueMaps::kNameValues,
                                         pairs.ListSize(App::NameValueMaps::kNameValues) - 1);
      pair.GetTextList(App::NameValueMap::kValues).push_back(std::to_string(status));
    }
    const std::string name = user.GetString(Api::ExchangeUserInfo::kName);
    batches.AddUser(name);
    // For the log, a missing status counts as active. A status of 1 shows TRUE, and 0 or a
    // negative one shows FALSE.
    PRUNING_LOG(batches, 3, "Mailbox:[%s], isActive[%s]", name.c_str(),
                !hasStatus || status > 0 ? "TRUE" : "FALSE");
  }
  LxMessageBase& subclient = request.GetMessage(App::KWExchangeIndexItemReq::kSubclient);
  subclient.SetInt64(GenericEntity::kEntityType, kSubclientEntity);
  // This is the subclient of the reply, while the client name further down is the one from the
  // work item.
  subclient.SetInt64(GenericEntity::kSubclientId, batches.SubclientId());
  LxMessageBase& userEntity = request.GetMessage(App::KWExchangeIndexItemReq::kUser);
  userEntity.SetInt64(GenericEntity::kEntityType, kUserEntity);
  userEntity.SetString(GenericEntity::kGuid, firstMailboxGuid);
  LxMessageBase& client = request.GetMessage(App::KWExchangeIndexItemReq::kClient);
  client.SetInt64(GenericEntity::kEntityType, kClientEntity);
  client.SetString(GenericEntity::kClientName, batches.Item().virtualClientName);
  SetRuleFields(rule, request);
}

// Sends one batch; false after a failure, which is logged.
bool SendBatch(PruningBatches& batches, const std::string& url, const Rule& rule) {
  const IdxPruningRetentionInfo& item = batches.Item();
  PRUNING_LOG(batches, 1,
              "WebServer[%s], Total users[%d] for virtualClient[%s], policy[%s], subclient[%d], "
              "lastAssocId[%d], hasMore[%s]",
              Http::LoggedUrl(url).c_str(), static_cast<int>(batches.UserCount()),
              item.virtualClientName.c_str(), item.policyName.c_str(), batches.SubclientId(),
              batches.LastAssocId(), batches.HasMore() ? "TRUE" : "FALSE");
  App::KWExchangeIndexItemReq request;
  // Fills the user list as well, so it precedes the log line that prints the list and every return
  // that leads the worker to Failed.
  BuildRequest(batches, rule, request);
  std::string xml;
  if (!batches.SerializeRequest(request, xml)) return false;
  PRUNING_LOG(batches, 3,
              "UserList: [%s], SubclientName: [%s], SubClientID: [%d] Webserver url: [%s] "
              "coreId: [%d] retDays: [%d], RequestXml: [%s]",
              batches.UserList().c_str(), batches.SubclientName().c_str(), batches.SubclientId(),
              Http::LoggedUrl(url).c_str(), item.coreId, rule.days, xml.c_str());
  // The credential of the reply goes to the HTTP call alone.
  const std::string authToken =
      batches.Reply().GetString(GetExchangeIdxRetentionInfoResp::kRequestOption);
  std::string replyText;
  // The answer is a status, an error code and its text.
  const int result =
      GetCurlResponseWithin(url, xml, "", replyText, authToken, Http::kStatusAnswerBytes);
  // An empty answer is a failure even when the call reports success, since the service is expected
  // to answer with a document.
  if (result < 0 || replyText.empty()) {
    PRUNING_LOG(batches, -1, "GetCurlResponse returned error:[%d] http resp:[%s] requestXML:[%s]",
                result, Utils::LoggedPeerText(replyText).c_str(), xml.c_str());
    return false;
  }
  App::GenericResp reply;
  // The answer has to parse before its error text can be trusted to be absent. Something that is
  // not the expected XML fails the batch here.
  if (reply.FromPeerXml(replyText).IsError()) {
    PRUNING_LOG(batches, -1, "Failed to unserialize webserver response:[%s] http req:[%s]",
                Utils::LoggedPeerText(replyText).c_str(), xml.c_str());
    return false;
  }
  // The error text alone decides: a reply with an empty message counts as success, and its error
  // code is not looked at.
  const std::string errorText = reply.GetString(App::GenericResp::kErrorMessage);
  if (!errorText.empty()) {
    PRUNING_LOG(batches, -1,
                "Webserver failed to process Idx retention rules. Error msg:[%s] resp:[%s] "
                "req:[%s]",
                Utils::LoggedPeerText(errorText).c_str(), Utils::LoggedPeerText(replyText).c_str(),
                xml.c_str());
    return false;
  }
  PRUNING_LOG(batches, -1, "successfully sent retentionRules to webserver resp:[%s] ",
              Utils::LoggedPeerText(replyText).c_str());
  return true;
}

}  // namespace

// Owns the item in `arg` from the first line and destroys it when `batches` goes out of scope.
// Each round fetches a batch, finds the URL, reads the rule and then sends or skips. The result is
// 0 when the core's users were all paged through and 1 otherwise.
void* IdxExchangeApp::IdxPruningWorkerThread(void* arg) {
  PruningBatches batches(static_cast<IdxPruningRetentionInfo*>(arg), "IdxPruningWorkerThread_%d");
  return batches.Walk([&]() -> void* {
    const IdxPruningRetentionInfo& item = batches.Item();
    do {
      // Asked before each fetch, so a shutdown seen here leaves no batch half handled: the one
      // before was either sent or skipped.
      if (IsAborted()) {
        PRUNING_LOG(batches, 2, "Abort request received. Exiting the data retention thread");
        return batches.Quit();  // a walk cut short is not done
      }
      PRUNING_LOG(batches, 2,
                  "Processing virtualClient[%s] retentionPolicy[%s], lastAssocId[%d], "
                  "subclient[%d]",
                  item.virtualClientName.c_str(), item.policyName.c_str(), batches.LastAssocId(),
                  item.subclientId);
      if (batches.FetchBatch().IsError()) return batches.Failed();
      // Worked out for each batch, because the base URL is part of the reply. It is checked ahead
      // of the rule, so a missing URL ends the walk even where the rule would have skipped the
      // batch.
      const std::string url = RetentionRulesUrl(batches.Reply());
      if (url.empty()) {
        PRUNING_LOG(batches, -1, "Failed to get Web Server URL");
        return batches.Quit();
      }
      // Read again from each reply, so a policy changed during a walk applies from the next batch
      // on. The preview worker, in contrast, keeps its first decision.
      const Rule rule = ReadRule(batches.PolicyDetail());
      if (!rule.Sends()) {
        PRUNING_LOG(batches, 3, "Skipping the retention thread operation for VirtualClient[%s], "
                    "PolicyName[%s]",
                    item.virtualClientName.c_str(), item.policyName.c_str());
        // In a do-while loop this jumps to the HasMore() test and not to the top, so a skipped
        // last batch still ends in Done. Skipped users are not passed to AddUser and so are
        // missing from the total in the completion line.
        continue;
      }
      // The first batch that fails ends the walk; there is no second try, and later users of the
      // core are not fetched.
      if (!SendBatch(batches, url, rule)) return batches.Failed();
    } while (batches.HasMore());
    return batches.Done();
  });
}

}  // namespace I2
