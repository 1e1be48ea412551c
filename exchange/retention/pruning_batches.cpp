/*
 * Pages through the users of one core and keeps what must outlast a single batch: the cursor, the
 * flag for more users, the running counts and the current reply. A worker builds the object from
 * its work item, runs its loop inside Walk and calls FetchBatch in each round before it uses the
 * accessors, which read from the reply stored there. AddUser gathers the names that Failed later
 * puts into its event, so it has to run before the batch is sent. FetchBatch also turns down
 * replies that would keep the loop from ending.
 */
#include "exchange/retention/pruning_batches.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_event.h"
#include "platform/messages/kw_entities.h"

namespace I2 {

using Api::ExchangeRetentionInfo;
using Api::GetExchangeIdxRetentionInfoReq;
using Api::GetExchangeIdxRetentionInfoResp;
using KwEntities::GenericEntity;

namespace {

constexpr uint32_t kBatchFailedEvent = 0x0E00011C;

// A cursor that creeps on past one new user per batch moves as the rules
// ask and still never ends, so a walk is bounded by the users one core can
// be taken to hold.
int64_t ReadMaxUsersPerWalk() {
  long long value = 10000000;  // kept for an absent or unreadable setting
  Utils::ConfigLoader().TryGetProperty(PruningBatches::kMaxUsersKey, value);
  // Keeps the limit between 1 and 2147483647: a setting of 0 or below becomes 1, and 5000000000
  // becomes 2147483647. With a limit of 1, a batch that lists two users already ends the walk.
  return std::clamp<long long>(value, 1, std::numeric_limits<int32_t>::max());
}

std::string MakeLabel(const char* format, int32_t coreId) {
  // snprintf cuts a longer label at 95 characters and still ends it with a null. Core 12 with
  // "IdxPruningWorkerThread_%d" gives "IdxPruningWorkerThread_12".
  char label[96];
  std::snprintf(label, sizeof(label), format, coreId);
  return label;
}

}  // namespace

const char PruningBatches::kMaxUsersKey[] = "INDEXSERVER_RETENTION_MAX_USERS";

// Takes ownership of the item, which must not be null since its core id is read here for the
// label. The user limit is read once, so a changed setting applies to walks started later.
PruningBatches::PruningBatches(IdxPruningRetentionInfo* item, const char* labelFormat)
    : m_item(item),
      m_label(MakeLabel(labelFormat, item->coreId)),
      m_maxUsers(ReadMaxUsersPerWalk()) {}

PruningBatches::~PruningBatches() = default;

CUrError PruningBatches::FetchBatch() {
  // Emptied before the query, so that a failed fetch does not raise an event naming the users of
  // the batch before.
  m_userList.clear();
  m_request.GetMessage(GetExchangeIdxRetentionInfoReq::kIndexServerClient)
      .SetInt64(GenericEntity::kClientId, m_item->indexServerClientId);
  m_request.GetMessage(GetExchangeIdxRetentionInfoReq::kVirtualClient)
      .SetInt64(GenericEntity::kClientId, m_item->virtualClientId);
  m_request.GetMessage(GetExchangeIdxRetentionInfoReq::kPolicy)
      .SetInt64(GenericEntity::kPolicyId, m_item->policyId);
  m_request.GetMessage(GetExchangeIdxRetentionInfoReq::kSubclient)
      .SetInt64(GenericEntity::kSubclientId, m_item->subclientId);
  m_request.SetInt64(GetExchangeIdxRetentionInfoReq::kCoreId, m_item->coreId);
  // The cursor starts at 0 and then carries the last association id of the previous reply.
  // Together with the batch size below it is what changes between queries; the ids above are set
  // to the same values again in the reused request.
  m_request.SetInt64(GetExchangeIdxRetentionInfoReq::kLastAssociationId, m_lastAssocId);
  m_request.SetInt64(GetExchangeIdxRetentionInfoReq::kUsersPerBatch, numOfUsers.load());
  // Starts from an empty reply, so that no users, policy or cursor of the previous batch can show
  // through in this one.
  m_reply = GetExchangeIdxRetentionInfoResp();
  if (IdxExchangeApp::getUserMbxInfo(m_request, m_reply).IsError()) {
    PRUNING_LOG(*this, -1, "Failed to fetch the userInfo for pseudo client[%s], policy[%s]",
                m_item->virtualClientName.c_str(), m_item->policyName.c_str());
    return FXERR(22, "Failed to fetch the userInfo for pseudo client[%s], policy[%s]",
                 m_item->virtualClientName.c_str(), m_item->policyName.c_str());
  }
  const int32_t askedAfter = m_lastAssocId;
  m_hasMore = m_reply.GetInt64(GetExchangeIdxRetentionInfoResp::kHasMore) != 0;
  // A reply without the id leaves the cursor where it was. That is fine on the last batch, but
  // with more users to come it counts as no movement and fails below.
  if (m_reply.Has(GetExchangeIdxRetentionInfoResp::kLastAssociationId)) {
    m_lastAssocId =
        static_cast<int32_t>(m_reply.GetInt64(GetExchangeIdxRetentionInfoResp::kLastAssociationId));
  }
  // More users after a cursor that did not move forward would be asked for
  // with the same cursor again, without end. Each user listed has an
  // association id of its own past the one asked with, so a batch that has
  // more moves the cursor past at least as many ids as it lists users, and
  // lists some: one that creeps on, a step at a time, is no walk that ends.
  const int64_t moved = static_cast<int64_t>(m_lastAssocId) - askedAfter;
  // Asked after 100 with 50 users listed, a last id of 150 moves by 50 and passes, while 149 moves
  // by 49 and is refused. Without the more flag nothing is checked, so an empty last batch is
  // accepted. The subtraction is done in 64 bits and cannot overflow.
  if (m_hasMore && (moved <= 0 || UserCount() == 0 || static_cast<uint64_t>(moved) < UserCount())) {
    PRUNING_LOG(*this, -1,
                "The userInfo for pseudo client[%s], policy[%s] has more after lastAssocId[%d] "
                "but does not move past it (lastAssocId[%d])",
                m_item->virtualClientName.c_str(), m_item->policyName.c_str(), askedAfter,
                m_lastAssocId);
    return FXERR(22,
                 "The userInfo for pseudo client[%s], policy[%s] has more after lastAssocId[%d] "
                 "but does not move past it (lastAssocId[%d])",
                 m_item->virtualClientName.c_str(), m_item->policyName.c_str(), askedAfter,
                 m_lastAssocId);
  }
  // Counts the users the replies list, whether or not they are sent, unlike m_totalUsers, which
  // grows in AddUser. Reaching the limit exactly is allowed; one user more is an error.
  m_listedUsers += static_cast<int64_t>(UserCount());
  if (m_listedUsers > m_maxUsers) {
    PRUNING_LOG(*this, -1,
                "The userInfo for pseudo client[%s], policy[%s] lists more than [%lld] users "
                "(%s)",
                m_item->virtualClientName.c_str(), m_item->policyName.c_str(),
                static_cast<long long>(m_maxUsers), kMaxUsersKey);
    return FXERR(22,
                 "The userInfo for pseudo client[%s], policy[%s] lists more than [%lld] users "
                 "(%s)",
                 m_item->virtualClientName.c_str(), m_item->policyName.c_str(),
                 static_cast<long long>(m_maxUsers), kMaxUsersKey);
  }
  return CUrError::Success();
}

const LxMessageBase* PruningBatches::RetentionInfo() const {
  return m_reply.FindMessage(GetExchangeIdxRetentionInfoResp::kRetentionInfo);
}

size_t PruningBatches::UserCount() const {
  const LxMessageBase* info = RetentionInfo();
  return info != nullptr ? info->ListSize(ExchangeRetentionInfo::kUsers) : 0;
}

// Requires i to be below UserCount(). That also guarantees the retention info exists, because the
// count is 0 without it, and the pointer is not checked here.
const LxMessageBase& PruningBatches::UserAt(size_t i) const {
  return RetentionInfo()->ListAt(ExchangeRetentionInfo::kUsers, i);
}

std::string PruningBatches::MailboxGuidAt(size_t i) const {
  const LxMessageBase* entity = UserAt(i).FindMessage(Api::ExchangeUserInfo::kUser);
  return entity != nullptr ? entity->GetString(GenericEntity::kGuid) : "";
}

bool PruningBatches::SerializeRequest(const LxMessageBase& request, std::string& xml) {
  if (!request.Serialize(xml).IsError()) return true;
  PRUNING_LOG(*this, -1, "Failed to serialize http request");
  return false;
}

// The subclient named in the reply, which is not taken from the work item; -1 when the reply names
// none.
int32_t PruningBatches::SubclientId() const {
  const LxMessageBase* info = RetentionInfo();
  const LxMessageBase* subclient =
      info != nullptr ? info->FindMessage(ExchangeRetentionInfo::kSubclient) : nullptr;
  return subclient != nullptr
             ? static_cast<int32_t>(subclient->GetInt64(GenericEntity::kSubclientId))
             : -1;
}

std::string PruningBatches::SubclientName() const {
  const LxMessageBase* info = RetentionInfo();
  const LxMessageBase* subclient =
      info != nullptr ? info->FindMessage(ExchangeRetentionInfo::kSubclient) : nullptr;
  return subclient != nullptr ? subclient->GetString(GenericEntity::kSubclientName) : "";
}

const LxMessageBase* PruningBatches::PolicyDetail() const {
  const LxMessageBase* info = RetentionInfo();
  const LxMessageBase* policy =
      info != nullptr ? info->FindMessage(ExchangeRetentionInfo::kPolicy) : nullptr;
  return policy != nullptr ? policy->FindMessage(Api::RetentionPolicy::kDetail) : nullptr;
}

void PruningBatches::AddUser(const std::string& mailboxName) {
  if (!m_userList.empty()) m_userList += ",";
  m_userList += mailboxName;
  ++m_totalUsers;
}

void* PruningBatches::Done() {
  PRUNING_LOG(*this, 3, "IdxPruningWorkerThread Completed VirtualClient[%s], PolicyName[%s], "
              "TotalUsers[%d]",
              m_item->virtualClientName.c_str(), m_item->policyName.c_str(), m_totalUsers);
  return reinterpret_cast<void*>(0);
}

// The client name comes from the current reply, so it is empty when the reply has no client. The
// user list holds just the names added since the last FetchBatch.
void* PruningBatches::Failed() {
  const LxMessageBase* client = m_reply.FindMessage(GetExchangeIdxRetentionInfoResp::kClient);
  EvEvent event;
  event.AddString(client != nullptr ? client->GetString(GenericEntity::kClientName) : "");
  event.AddString(m_userList);
  event.MajorEvent(kBatchFailedEvent, 0, 0);
  return reinterpret_cast<void*>(1);
}

void* PruningBatches::Quit() { return reinterpret_cast<void*>(1); }

// Only bad_alloc is turned into a result; other exceptions pass through to the caller. The handler
// needs the item and the reply, which is why they belong to this object and not to the walk.
void* PruningBatches::Walk(const std::function<void*()>& walk) {
  try {
    return walk();
  } catch (const std::bad_alloc&) {
    PRUNING_LOG(*this, -1, "Out of memory in the walk of pseudo client[%s], policy[%s]",
                m_item->virtualClientName.c_str(), m_item->policyName.c_str());
    return Failed();
  }
}

}  // namespace I2
