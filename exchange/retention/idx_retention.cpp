// The pruning request, its two passes and the retention configuration
// queries of the Exchange application.

#include "exchange/retention/idx_retention.h"

#include <cstring>
#include <list>

#include "core/request_class.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/retention/idx_exchange_admin_ops.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/platform_info.h"
#include "platform/messages/api.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/logged_url.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/services/app_mgr_sp.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

using Api::GetExchangeIdxRetentionInfoReq;
using Api::GetExchangeIdxRetentionInfoResp;
using KwEntities::GenericEntity;

namespace {

// The value numOfUsers starts with and the one resetNumOfUsers puts back.
constexpr int32_t kDefaultUsersPerBatch = 50;
// Shared by all the configuration queries; what tells one query from another is the kind number
// inside the request, not this type.
constexpr uint32_t kRetentionInfoRequestType = 0x762B18B6;
const char kPruningPool[] = "IdxExchangeApp_Pruning";
// What the reply's credential is written as wherever the reply is logged.
const char kMaskedCredential[] = "****";

// These numbers are sent as they stand in the request's kind field, so renumbering or reordering
// them changes what the other side is asked for.
enum QueryKind {
  kVirtualClients = 0,
  kRetentionPolicies = 1,
  kCores = 2,
  kUserMailboxes = 3,
  kWebServerUrl = 4,
  kSubclients = 5,
  kArchivingJournalPolicies = 6,
};

// The one way the getListOf... methods reach the application manager: it stamps the kind on the
// caller's request, overwriting an earlier one, and passes the result on unchanged. It shares its
// name with the enum above, so after this point the plain name means the function.
CUrError QueryKind(int kind, GetExchangeIdxRetentionInfoReq& req,
                   GetExchangeIdxRetentionInfoResp& resp) {
  req.SetInt64(GetExchangeIdxRetentionInfoReq::kKind, kind);
  return IdxExchangeApp::queryAppMgrForConfiguration(req, resp);
}

// Ids travel as 64-bit fields but are kept as 32-bit ones. Only the low 32 bits survive: -1 stays
// -1, while 4294967297 would become 1.
int32_t Narrow(int64_t value) { return static_cast<int32_t>(value); }

// Writes one id into the nested message `entity` of the request. The index server and the virtual
// client both use the client id field, so `entity` is what keeps the two apart.
void SetEntityId(GetExchangeIdxRetentionInfoReq& req, uint32_t entity, uint32_t idField,
                 int32_t id) {
  req.GetMessage(entity).SetInt64(idField, id);
}

// The entries of the users list, <users ...>, a reply's text holds.
size_t UserEntries(const std::string& text) {
  // An array rather than a pointer, so that sizeof gives the length: 7 bytes with the terminating
  // null, 6 without it.
  static constexpr char kOpen[] = "<users";
  constexpr size_t kOpenLength = sizeof(kOpen) - 1;
  size_t entries = 0;
  for (size_t at = text.find(kOpen); at != std::string::npos;
       at = text.find(kOpen, at + kOpenLength)) {
    const size_t next = at + kOpenLength;
    // The character after the match must end the element name: "<users/>" and "<users name="
    // count, "<usersList" does not, nor does a text that stops right after "<users". Closing tags
    // start with "</" and never match.
    if (next < text.size() && std::strchr(" \t\r\n/>", text[next]) != nullptr) ++entries;
  }
  return entries;
}

// Whether the text of a reply to `req` holds no more than `req` asked for,
// seen before it is parsed (a parsed reply takes many times its text): a
// users query lists at most the users per batch it names, each of a name,
// a GUID and a status, beside the batch's own fields. Other queries name
// no count.
bool ReplyWithinAsked(const GetExchangeIdxRetentionInfoReq& req, const std::string& text) {
  if (req.GetInt64(GetExchangeIdxRetentionInfoReq::kKind) != kUserMailboxes) return true;
  // The batch's own fields (its policy, its credential, its URL), and a
  // user's, with room to spare.
  constexpr uint64_t kBatchBytes = 1u << 20;
  constexpr uint64_t kUserBytes = 8u << 10;
  // A missing or negative count is taken as zero before the conversion to unsigned, which would
  // otherwise turn -1 into a huge allowance. With zero, a single users entry is enough to refuse
  // the reply.
  const int64_t asked = req.GetInt64(GetExchangeIdxRetentionInfoReq::kUsersPerBatch);
  const uint64_t users = asked > 0 ? static_cast<uint64_t>(asked) : 0;
  // Both limits are needed. For 50 users the size may reach 1048576 + 50 * 8192 = 1458176 bytes,
  // yet that much text has room for 182272 entries of the 8-byte form "<users/>", so the entries
  // are counted too.
  return text.size() <= kBatchBytes + users * kUserBytes && UserEntries(text) <= users;
}

// The reply as the log shows it: the credential it may carry masked, and
// the login its web server's URL may carry.
std::string LoggableReply(const GetExchangeIdxRetentionInfoResp& resp) {
  // Masking works on a copy, because the caller still needs the real credential and URL in `resp`.
  GetExchangeIdxRetentionInfoResp masked(resp);
  // Masked only when present, so that the log does not show a credential the reply never carried.
  if (resp.Has(GetExchangeIdxRetentionInfoResp::kRequestOption)) {
    masked.SetString(GetExchangeIdxRetentionInfoResp::kRequestOption, kMaskedCredential);
  }
  if (resp.Has(GetExchangeIdxRetentionInfoResp::kWebServerUrl)) {
    masked.SetString(GetExchangeIdxRetentionInfoResp::kWebServerUrl,
                     Http::LoggedUrl(resp.GetString(GetExchangeIdxRetentionInfoResp::kWebServerUrl)));
  }
  return masked.ToString();
}

// The worker is chosen here and the policy query in WalkPolicies; these are the two places where
// the walk of a preview pass differs from that of a pruning pass.
TP_ThreadBody WorkerBody(RetentionType type) {
  return type == RETENTION_TYPE_PREVIEW ? &IdxExchangeApp::IdxPruningPreviewWorkerThread
                                        : &IdxExchangeApp::IdxPruningWorkerThread;
}

// The identity shared by every query of the walk below one subclient.
struct WalkPosition {
  int32_t indexServerClientId;
  int32_t virtualClientId;
  std::string virtualClientName;
  // Stays -1 until WalkVirtualClient fills it in for the subclient at hand; the queries for
  // policies and cores are made only after that.
  int32_t subclientId = -1;
};

// The end of the walk: each core of one policy becomes one work item that carries copies of the
// ids and names, so it does not depend on the walk's variables once it is queued.
void QueueCores(const WalkPosition& at, int32_t policyId, const std::string& policyName,
                const GetExchangeIdxRetentionInfoResp& cores, RetentionType type,
                KwThreadPool& pool, Utils::DbgLogger& logger) {
  for (int64_t coreId : cores.GetIntList(GetExchangeIdxRetentionInfoResp::kCoreIds)) {
    EV_LOG(logger, 2, "Processing coreId [%d]", Narrow(coreId));
    // Held by a raw pointer because ownership moves to the pool with a successful doWork; from
    // then on this function must not touch it. Until then it has to be deleted here.
    auto* item = new IdxPruningRetentionInfo;
    item->indexServerClientId = at.indexServerClientId;
    item->virtualClientId = at.virtualClientId;
    item->virtualClientName = at.virtualClientName;
    item->policyId = policyId;
    item->policyName = policyName;
    item->subclientId = at.subclientId;
    item->coreId = Narrow(coreId);
    // A result of -1 means the pool did not take the item. That core is logged and left out, the
    // remaining cores are still queued, and the caller is not told.
    if (pool.doWork(item->coreId, WorkerBody(type), item, nullptr) == -1) {
      EV_LOG(logger, -1,
             "Failed to handle the exchange pruning request to thread pool for "
             "coreId[%d]pseudo client[%s], policy[%s]",
             item->coreId, at.virtualClientName.c_str(), policyName.c_str());
      // Must come after the log call, which still reads the core id from the item.
      delete item;
    }
  }
}

// Fetches the policies of one subclient, then the cores of each policy, and queues them as it
// goes. The first failed query ends it with error 22, at which point cores of earlier policies may
// already be queued or running; ProcessRetentionTye clears those up. An empty policy list is a
// success with nothing queued.
CUrError WalkPolicies(const WalkPosition& at, RetentionType type, KwThreadPool& pool,
                      Utils::DbgLogger& logger) {
  GetExchangeIdxRetentionInfoReq req;
  GetExchangeIdxRetentionInfoResp policies;
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kIndexServerClient, GenericEntity::kClientId,
              at.indexServerClientId);
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kVirtualClient, GenericEntity::kClientId,
              at.virtualClientId);
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kSubclient, GenericEntity::kSubclientId,
              at.subclientId);
  // Preview works from the archiving and journal policies, pruning from the retention policies.
  // Both replies are read through the same entity list below, so the rest of the walk needs no
  // distinction.
  const CUrError err = type == RETENTION_TYPE_PREVIEW
                           ? IdxExchangeApp::getListOfArchivingJournalPolicies(req, policies)
                           : IdxExchangeApp::getListOfRetentionPolicies(req, policies);
  if (err.IsError()) {
    EV_LOG(logger, -1, "Failed to fetch the retention policy for pseudo client[%s]",
           at.virtualClientName.c_str());
    return FXERR(22, "Failed to fetch the retention policy for pseudo client[%s]",
                 at.virtualClientName.c_str());
  }
  for (size_t i = 0; i < policies.ListSize(GetExchangeIdxRetentionInfoResp::kEntities); ++i) {
    const LxMessageBase& policy = policies.ListAt(GetExchangeIdxRetentionInfoResp::kEntities, i);
    const int32_t policyId = Narrow(policy.GetInt64(GenericEntity::kPolicyId));
    const std::string policyName = policy.GetString(GenericEntity::kPolicyName);
    EV_LOG(logger, 2, "Processing retentionPolicy[%s]", policyName.c_str());
    // Request and reply are made anew for each policy, so no ids or cores of the previous policy
    // can carry over.
    GetExchangeIdxRetentionInfoReq coreReq;
    GetExchangeIdxRetentionInfoResp cores;
    SetEntityId(coreReq, GetExchangeIdxRetentionInfoReq::kIndexServerClient,
                GenericEntity::kClientId, at.indexServerClientId);
    SetEntityId(coreReq, GetExchangeIdxRetentionInfoReq::kVirtualClient, GenericEntity::kClientId,
                at.virtualClientId);
    // The policy id is what this query adds to the three ids already sent for the policy list; it
    // narrows the cores to this policy.
    SetEntityId(coreReq, GetExchangeIdxRetentionInfoReq::kPolicy, GenericEntity::kPolicyId,
                policyId);
    SetEntityId(coreReq, GetExchangeIdxRetentionInfoReq::kSubclient, GenericEntity::kSubclientId,
                at.subclientId);
    if (IdxExchangeApp::getListOfCores(coreReq, cores).IsError()) {
      EV_LOG(logger, -1, "Failed to fetch the userInfo for pseudo client[%s], policy[%s]",
             at.virtualClientName.c_str(), policyName.c_str());
      return FXERR(22, "Failed to fetch the userInfo for pseudo client[%s], policy[%s]",
                   at.virtualClientName.c_str(), policyName.c_str());
    }
    EV_LOG(logger, 2, "Total cores[%d] for virtualClient[%s], policy[%s]",
           static_cast<int>(cores.GetIntList(GetExchangeIdxRetentionInfoResp::kCoreIds).size()),
           at.virtualClientName.c_str(), policyName.c_str());
    QueueCores(at, policyId, policyName, cores, type, pool, logger);
  }
  return CUrError::Success();
}

// Runs WalkPolicies for each subclient of one virtual client and stops at the first error. `at` is
// taken by value, so changing its subclient id in the loop does not reach the caller's position.
CUrError WalkVirtualClient(WalkPosition at, RetentionType type, KwThreadPool& pool,
                           Utils::DbgLogger& logger) {
  GetExchangeIdxRetentionInfoReq req;
  GetExchangeIdxRetentionInfoResp subclients;
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kIndexServerClient, GenericEntity::kClientId,
              at.indexServerClientId);
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kVirtualClient, GenericEntity::kClientId,
              at.virtualClientId);
  if (IdxExchangeApp::getListOfSubclients(req, subclients).IsError()) {
    EV_LOG(logger, -1, "Failed to get subclient list for pseudo client[%s]",
           at.virtualClientName.c_str());
    return FXERR(22, "Failed to get subclient list for pseudo client[%s]",
                 at.virtualClientName.c_str());
  }
  for (size_t i = 0; i < subclients.ListSize(GetExchangeIdxRetentionInfoResp::kSubclients); ++i) {
    // Overwritten on each turn; items queued earlier are unaffected, since they hold their own
    // copy of the id.
    at.subclientId = Narrow(subclients.ListAt(GetExchangeIdxRetentionInfoResp::kSubclients, i)
                                .GetInt64(App::ExchSubclientInfo::kAppId));
    EV_LOG(logger, 0, "Processing pseudo client[%s], appId[%d]", at.virtualClientName.c_str(),
           at.subclientId);
    CUrError err = WalkPolicies(at, type, pool, logger);
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

// After a failed walk nothing may run on the pool once the pass returns:
// items not started yet are taken back and destroyed, running ones waited
// for.
void DiscardQueuedItems(KwThreadPool& pool) {
  std::list<KwQueuedWork> discarded;
  // Shutdown comes first and hands back the items that were not started; only those may be deleted
  // here, as a started item is in the hands of its worker.
  pool.Shutdown(&discarded);
  for (const KwQueuedWork& work : discarded) {
    // The cast must name the type QueueCores allocates, so that the right destructor runs and the
    // item's name strings are released.
    delete static_cast<IdxPruningRetentionInfo*>(work.item);
  }
}

}  // namespace

// Users per batch, shared by the whole process. A pruning request may replace it, and the new
// value then holds for later requests until another store or resetNumOfUsers. Being atomic, it can
// be read and replaced from different threads without a lock.
std::atomic<int32_t> numOfUsers{kDefaultUsersPerBatch};

void resetNumOfUsers() { numOfUsers.store(kDefaultUsersPerBatch); }

// Asks the database manager on each call and keeps no state here, so long-running work has to call
// it repeatedly to notice a shutdown.
bool IsAborted() { return IdxLuceneDbManager::Instance()->IsShutDownInitiated(); }

// Goes down from virtual client to subclient to policy to core and queues one work item per core
// on `pool`, without waiting for them. The first error stops the walk and leaves what was queued
// in the pool, so a caller that gets an error must empty the pool before it returns.
CUrError WalkRetentionConfiguration(int32_t indexServerClientId, RetentionType type,
                                    const GetExchangeIdxRetentionInfoResp& virtualClients,
                                    KwThreadPool& pool, Utils::DbgLogger& logger) {
  for (size_t i = 0; i < virtualClients.ListSize(GetExchangeIdxRetentionInfoResp::kEntities);
       ++i) {
    const LxMessageBase& client = virtualClients.ListAt(GetExchangeIdxRetentionInfoResp::kEntities, i);
    // Only three of the four members are given; the subclient id takes its default of -1.
    WalkPosition at{indexServerClientId, Narrow(client.GetInt64(GenericEntity::kClientId)),
                    client.GetString(GenericEntity::kClientName)};
    EV_LOG(logger, 2, "Processing pseudo client[%s]", at.virtualClientName.c_str());
    CUrError err = WalkVirtualClient(at, type, pool, logger);
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

// Runs three steps in order on the calling thread: the pruning pass, the preview pass and the
// administrative requests. A failed pruning pass ends the request before the other two; a failed
// preview pass does not, so the administrative requests still go out. Once they are reached, their
// result is the result of the request.
CUrError IdxExchangeApp::ProcessIdxPruningRequestMsg(MsgHandlerParam* param) {
  // Null when the message does not hold a pruning request, which is refused before any setting is
  // read or pass started.
  const Indexing::IdxPruningReq* request = RequestOf<Indexing::IdxPruningReq>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a pruning request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a pruning request: %s", ClassOfRequest(param));
  }
  // Zero stands for "not set" and leaves the current batch size alone, which is why the variable
  // starts at zero and is tested before the store.
  uint64_t batchCount = 0;
  KWPlatformInfo::getNumber("Stowhost", "RetentionUsersBatchCnt", &batchCount);
  if (batchCount != 0) numOfUsers.store(static_cast<int32_t>(batchCount));
  EV_LOG(m_logger, 2, "Retention users batch count[%d]", numOfUsers.load());
  const int32_t clientId = Narrow(request->GetInt64(Indexing::IdxPruningReq::kClientId));

  EV_LOG(m_logger, 1, "Exchange IdxRetention Worker Threads started.");
  // Returns only after the pool of this pass has finished, so pruning and preview workers of one
  // request do not overlap.
  CUrError err = ProcessRetentionTye(clientId, RETENTION_TYPE_PRUNING);
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_logger, 1, "Exchange IdxRetention Worker Threads completed.");
  EV_LOG(m_logger, 1, "Exchange Preview retention Worker Threads started.");
  // A failed preview pass shows in the log only.
  ProcessRetentionTye(clientId, RETENTION_TYPE_PREVIEW);
  EV_LOG(m_logger, 1, "Exchange Preview retention Worker Threads completed.");

  IdxExchangeAdminOps adminOps;
  return adminOps.performAdminOperations(clientId);
}

// One complete pass: it fetches the virtual clients, sets up a pool of its own, walks the
// configuration to fill it and waits for the workers. Success means that the walk went through;
// what single work items ran into is not part of the result.
CUrError IdxExchangeApp::ProcessRetentionTye(int indexServerClientId, RetentionType type) {
  // One worker thread unless the configuration property supplies another number.
  int threads = 1;
  Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_RETENTION_THREADPOOL_SIZE, "",
                                    threads);
  EV_LOG(m_logger, 2,
         "No. of worker threads in the retention threadpool: [%d], IndexServer ClientId[%d]",
         threads, indexServerClientId);
  GetExchangeIdxRetentionInfoReq req;
  GetExchangeIdxRetentionInfoResp virtualClients;
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kIndexServerClient, GenericEntity::kClientId,
              indexServerClientId);
  // Done before the pool exists, so a failed query returns with no threads to wind down.
  if (getListOfVirtualClients(req, virtualClients).IsError()) {
    EV_LOG(m_logger, -1, "Failed to fetch the virtual clients req");
    return FXERR(22, "Failed to fetch the virtual clients req");
  }
  // Local to the pass, so both ways out after the walk, the failed and the successful one, have to
  // deal with its work items before returning.
  KwThreadPool pool;
  if (!pool.initThreadPool(kPruningPool, 10, 1, threads, 1)) {
    EV_LOG(m_logger, -1, "Failed to initialize the IdxPruningThread pool");
    return FXERR(22, "Failed to initialize the IdxPruningThread pool");
  }
  EV_LOG(m_logger, 2, "Starting IdxPruning Worker Threads");
  EV_LOG(m_logger, 2, "Total pseduo clients [%d]",
         static_cast<int>(virtualClients.ListSize(GetExchangeIdxRetentionInfoResp::kEntities)));
  CUrError err =
      WalkRetentionConfiguration(indexServerClientId, type, virtualClients, pool, m_logger);
  // The walk queues cores while it is still querying, so at an error some may be waiting or
  // running already.
  if (err.IsError()) {
    DiscardQueuedItems(pool);
    return err;
  }
  EV_LOG(m_logger, 2, "Waiting For Exchange IdxRetention Worker Threads to complete");
  // Holds the pass until the queued cores are done; without it the function would leave, and the
  // pool go out of scope, with work still under way.
  pool.waitForAllThreads(true, true, true, -1);
  return CUrError::Success();
}

// The path of every configuration query: serialize, execute, check the size of the reply, parse
// it, then read its status. Error 1001 means that no usable reply was had, error 22 that the reply
// itself reported a failure. `resp` is to be used only on success, though after error 22 it has
// already been filled.
CUrError IdxExchangeApp::queryAppMgrForConfiguration(GetExchangeIdxRetentionInfoReq& req,
                                                     GetExchangeIdxRetentionInfoResp& resp) {
  // A logger of its own, because the method is called without an object and so has no m_logger.
  Utils::DbgLogger logger;
  std::string input;
  if (req.Serialize(input).IsError()) {
    EV_LOG(logger, -1, "failed to serialize the GetExchangeIdxRetentionInfoReq");
    return FXERR(1001, "failed to serialize the GetExchangeIdxRetentionInfoReq");
  }
  EV_LOG(logger, 2, "queryAppMgrForConfiguration input [%s]", input.c_str());
  std::string output;
  if (App_ExecuteSP::executeStoredProcedure(kRetentionInfoRequestType, input, output, nullptr) !=
      0) {
    EV_LOG(logger, -1, "executeStoredProcedure failed for the GetExchangeIdxRetentionInfoReq[%s]",
           input.c_str());
    return FXERR(1001, "executeStoredProcedure failed for the GetExchangeIdxRetentionInfoReq[%s]",
                 input.c_str());
  }
  if (!ReplyWithinAsked(req, output)) {
    EV_LOG(logger, -1,
           "The GetExchangeIdxRetentionInfoResp of [%zu] bytes holds more than the [%lld] users "
           "asked for",
           output.size(),
           static_cast<long long>(req.GetInt64(GetExchangeIdxRetentionInfoReq::kUsersPerBatch)));
    return FXERR(1001, "The GetExchangeIdxRetentionInfoResp holds more than the users asked for");
  }
  // The reply may carry a credential (0xf0ee5a), so only its masked form
  // is logged; an unreadable reply is not logged at all.
  if (resp.FromPeerXml(output).IsError()) {
    EV_LOG(logger, -1, "failed to unserialize the GetExchangeIdxRetentionInfoResp");
    return FXERR(1001, "failed to unserialize the GetExchangeIdxRetentionInfoResp");
  }
  EV_LOG(logger, 2, "queryAppMgrForConfiguration output [%s]", LoggableReply(resp).c_str());
  const LxMessageBase* status = resp.FindMessage(GetExchangeIdxRetentionInfoResp::kStatus);
  // A reply without a status counts as success, the same as one with error code 0.
  const int64_t code = status != nullptr ? status->GetInt64(App::GenericResp::kErrorCode) : 0;
  if (code != 0) {
    const LxMessageBase* client = req.FindMessage(GetExchangeIdxRetentionInfoReq::kIndexServerClient);
    // The client id serves the error text only; -1 shows that the request named no index server.
    const int32_t clientId = client != nullptr ? Narrow(client->GetInt64(GenericEntity::kClientId)) : -1;
    EV_LOG(logger, -1,
           "Error Returned in app mgr GetExchangeIdxRetentionInfoResp respose indexserver "
           "ClientID[%d].ErrorCode[%d]",
           clientId, Narrow(code));
    return FXERR(22,
                 "Error Returned in app mgr GetExchangeIdxRetentionInfoResp respose indexServer "
                 "ClientID[%d].ErrorCode[%d]",
                 clientId, Narrow(code));
  }
  return CUrError::Success();
}

CUrError IdxExchangeApp::getListOfVirtualClients(GetExchangeIdxRetentionInfoReq& req,
                                                 GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kVirtualClients, req, resp);
}

CUrError IdxExchangeApp::getListOfRetentionPolicies(GetExchangeIdxRetentionInfoReq& req,
                                                    GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kRetentionPolicies, req, resp);
}

CUrError IdxExchangeApp::getListOfCores(GetExchangeIdxRetentionInfoReq& req,
                                        GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kCores, req, resp);
}

// The one query whose reply is measured against the request: the caller must set a positive
// kUsersPerBatch, or a reply that lists users is refused with error 1001.
CUrError IdxExchangeApp::getUserMbxInfo(GetExchangeIdxRetentionInfoReq& req,
                                        GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kUserMailboxes, req, resp);
}

// The plain query, which hands back the full reply and its error; the overload taking a client id
// builds on it and returns just the URL.
CUrError IdxExchangeApp::getWebServerURL(GetExchangeIdxRetentionInfoReq& req,
                                         GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kWebServerUrl, req, resp);
}

CUrError IdxExchangeApp::getListOfSubclients(GetExchangeIdxRetentionInfoReq& req,
                                             GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kSubclients, req, resp);
}

CUrError IdxExchangeApp::getListOfArchivingJournalPolicies(
    GetExchangeIdxRetentionInfoReq& req, GetExchangeIdxRetentionInfoResp& resp) {
  return QueryKind(kArchivingJournalPolicies, req, resp);
}

// Prefers the local index gateway, in which case nothing is queried and the client id is not used.
// Otherwise the application manager is asked for the URL of that index server.
std::string IdxExchangeApp::getWebServerURL(int indexServerClientId) {
  if (KwWebSrvrClient::isLocalIndexGateWayInstalled()) {
    return KwWebSrvrClient::getLocalIndexGatewayUrl();
  }
  GetExchangeIdxRetentionInfoReq req;
  GetExchangeIdxRetentionInfoResp resp;
  SetEntityId(req, GetExchangeIdxRetentionInfoReq::kIndexServerClient, GenericEntity::kClientId,
              indexServerClientId);
  // The error is turned into an empty string, so callers must test for that; the cause has been
  // logged by the query.
  if (getWebServerURL(req, resp).IsError()) return "";
  // Returned as received, including a login it may carry, so it should go through Http::LoggedUrl
  // before it is logged.
  return resp.GetString(GetExchangeIdxRetentionInfoResp::kWebServerUrl);
}

}  // namespace I2
