// Retention pruning of the Exchange index.
//
// The library keeps no retention rules of its own. A pruning request makes
// two passes, retention and then preview retention; each asks the
// application manager for the retention configuration of the index server
// (Api::GetExchangeIdxRetentionInfoReq, answered by query kind) and walks
// it virtual client -> subclient -> policy -> core, queuing one
// IdxPruningRetentionInfo per core on a thread pool of the pass's own under
// the core id as serial id. A worker then pages through the core's users
// and hands each batch to the web service, which does the pruning
// (retention_worker.cpp, preview_worker.cpp). The operations of the
// configuration query and the passes are members of IdxExchangeApp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

class KwThreadPool;

namespace Api {
class GetExchangeIdxRetentionInfoResp;
}  // namespace Api

namespace I2 {

enum RetentionType {
  RETENTION_TYPE_PRUNING = 0,
  RETENTION_TYPE_PREVIEW = 1,
};

// Users per batch of every worker: 50 at load, replaced by the registry
// number "RetentionUsersBatchCnt" when a pruning request finds it non-zero.
// One request's handler writes it while another request's workers may read
// it, hence atomic.
extern std::atomic<int32_t> numOfUsers;
// Back to 50: the value a freshly loaded library has.
void resetNumOfUsers();

// True once the database manager has begun to shut down; the workers ask it
// before every batch and hand it to the waits they make.
bool IsAborted();

// The work item of one core, policy and subclient. The walk makes it and
// queues it; from then on the worker owns it and destroys it.
struct IdxPruningRetentionInfo {
  int32_t indexServerClientId = -1;
  int32_t virtualClientId = -1;
  int32_t policyId = -1;  // retention policy, or archiving/journal policy in the preview pass
  int32_t subclientId = -1;
  std::string virtualClientName;
  std::string policyName;
  int32_t coreId = -1;  // also the serial id the item runs under
};

// The walk of one pass below the virtual clients of `virtualClients` (the
// kind-0 reply): one item per core, queued on `pool` with the worker body of
// `type`. A core the pool refuses is logged and its item destroyed. A failed
// query stops the walk with error 22 naming the step; items queued before
// stay on the pool (ProcessRetentionTye tears the pool down).
CUrError WalkRetentionConfiguration(int32_t indexServerClientId, RetentionType type,
                                    const Api::GetExchangeIdxRetentionInfoResp& virtualClients,
                                    KwThreadPool& pool, Utils::DbgLogger& logger);

}  // namespace I2
