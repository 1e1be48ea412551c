// What the retention and preview-retention workers share: the paging
// through one core's users, the log label, the batch's user list and the
// three ways a worker ends.
//
// A worker owns its work item from the start and destroys it on every way
// out (the PruningBatches object holds it). Each batch is one kind-3 query
// of `numOfUsers` users (read afresh per batch) after the last association
// id of the previous reply; the request and reply objects are reused from
// batch to batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "exchange/retention/idx_retention.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/api.h"

namespace I2 {

class PruningBatches {
 public:
  // Users one walk of a core may list (default 10,000,000; 1 to 2^31 - 1,
  // the association ids there are).
  static const char kMaxUsersKey[];

  // `labelFormat` takes the core id ("IdxPruningWorkerThread_%d").
  PruningBatches(IdxPruningRetentionInfo* item, const char* labelFormat);
  ~PruningBatches();
  PruningBatches(const PruningBatches&) = delete;
  PruningBatches& operator=(const PruningBatches&) = delete;

  // Starts a batch: empties its user list and fetches its users. On
  // failure logs "Failed to fetch the userInfo for pseudo client[%s],
  // policy[%s]" and returns error 22 with that text. A reply that has
  // more users but lists none, or whose last association id does not move
  // past the one asked with by at least the users it lists, is error 22
  // too (logged): paging on would not end. So is a batch that brings the
  // users listed in the walk past the setting kMaxUsersKey.
  CUrError FetchBatch();
  bool HasMore() const { return m_hasMore; }
  int32_t LastAssocId() const { return m_lastAssocId; }
  // The current batch's reply and what it carries.
  const Api::GetExchangeIdxRetentionInfoResp& Reply() const { return m_reply; }
  const LxMessageBase* RetentionInfo() const;
  size_t UserCount() const;
  const LxMessageBase& UserAt(size_t i) const;
  // The mailbox GUID of the batch's i-th user; empty when it has none.
  std::string MailboxGuidAt(size_t i) const;
  int32_t SubclientId() const;
  std::string SubclientName() const;
  // The policy detail (0xbcb7ee of the policy); null when absent.
  const LxMessageBase* PolicyDetail() const;

  // Counts a user of the batch and appends its mailbox name to the
  // batch's user list.
  void AddUser(const std::string& mailboxName);
  const std::string& UserList() const { return m_userList; }

  // The batch's request as XML; false after logging "Failed to serialize
  // http request".
  bool SerializeRequest(const LxMessageBase& request, std::string& xml);
  int TotalUsers() const { return m_totalUsers; }

  const IdxPruningRetentionInfo& Item() const { return *m_item; }
  Utils::DbgLogger& Logger() { return m_logger; }
  const std::string& Label() const { return m_label; }

  // The ends, each the worker body's result. Done logs the completion
  // line (0); Failed raises major event 0x0E00011C with the client name of
  // the current reply and the batch's user list (1); Quit raises nothing
  // (1).
  void* Done();
  void* Failed();
  void* Quit();
  // Runs a worker's walk, `walk`, which ends with one of the three: memory
  // running out on the way ends it Failed (logged), like any failed batch.
  void* Walk(const std::function<void*()>& walk);

 private:
  std::unique_ptr<IdxPruningRetentionInfo> m_item;
  std::string m_label;
  Utils::DbgLogger m_logger;
  Api::GetExchangeIdxRetentionInfoReq m_request;
  Api::GetExchangeIdxRetentionInfoResp m_reply;
  const int64_t m_maxUsers;
  int32_t m_lastAssocId = 0;
  bool m_hasMore = false;
  int64_t m_listedUsers = 0;
  std::string m_userList;
  int m_totalUsers = 0;
};

}  // namespace I2

// EV_LOG for a worker: the worker's label instead of the function from
// level 2 on.
#define PRUNING_LOG(batches, level, ...)                                                  \
  do {                                                                                    \
    const int pl_lvl_ = (level);                                                          \
    const int pl_cur_ = (batches).Logger().getDebugLevel();                               \
    if (pl_cur_ >= pl_lvl_)                                                               \
      (batches).Logger().DebugAt(pl_lvl_, pl_cur_ >= 2 ? (batches).Label().c_str() : "",  \
                                 __VA_ARGS__);                                            \
  } while (0)
