// Work items: the heap records that carry a request through a thread pool
// of the database manager to its worker.
//
// A handler builds an item on its own thread, fills it and hands it to a
// pool; from then on the pool, the database manager's consistency step and
// the worker own it in turn, and the one that finally receives it deletes
// it. An item is used by one thread at a time, so the records have no locks.
//
// Ownership inside the items:
// - PlayBackMsgParam owns its request parameter.
// - DbConsistencyCheckParam owns its request parameter (unless taken out and
//   set to null) and, through consistencyReq.app, an application object.
// - The message inside a request parameter belongs to the request parameter.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/runtime/indexing_job_type.h"
#include "platform/runtime/job_records.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"

#pragma GCC visibility push(default)

namespace I2 {

class IdxApp;
class JobEndRecord;
class MsgHandlerParam;

// Argument of the playback worker.
struct PlayBackMsgParam {
  // Takes ownership of request; text is a free label the worker does not read.
  // madeAt: when the item's log was queued (see madeAt below).
  PlayBackMsgParam(MsgHandlerParam* request, long long serialId, std::string text,
                   std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now());
  ~PlayBackMsgParam();  // deletes the request when there is one

  PlayBackMsgParam(const PlayBackMsgParam&) = delete;
  PlayBackMsgParam& operator=(const PlayBackMsgParam&) = delete;

  MsgHandlerParam* request;  // owned
  TP_SerialID serialId;      // the serial id under which the item runs
  std::string text;
  // The attempt of its job the item was queued for, when its queuer knew it
  // (a job commit queuing the job's logs again); null otherwise.
  std::shared_ptr<JobEndRecord> attempt;
  // When the item's log was queued: by its handler (the consistency step
  // that hands the log on passes the handler's time along), or by a job
  // commit queuing the job's logs again. An attempt of its job that ended
  // since is the one it belonged to, however long it waited to be handed on.
  const std::chrono::steady_clock::time_point madeAt;
};

namespace Utils {

// Request data carried in the consistency request; the application's
// ValidateReqwithDb reads it. Owns all its members by value.
struct data_req {
  data_req() = default;
  ~data_req() = default;

  std::string clientName;
  std::string jobIdentifier;
  databrowse::JobInfoList validationJobs;  // the browse handler's job list
  databrowse::JobInfoList validJobs;
  databrowse::JobInfoList invalidJobs;
  databrowse::BrowseAdvancedConfigBrowseByJob browseByJob;
  databrowse::SubclientInfo subclient;
  bool validateJobs = false;
  bool includeRunningJobs = false;
  bool validated = false;
  int64_t fromTime = INT64_MAX;  // the largest value: no lower bound yet
  int64_t toTime = INT64_MIN;    // the smallest value: no upper bound yet
};

}  // namespace Utils

// The consistency request: what the database manager's consistency step
// needs to know about the database and the job behind a work item. The
// handlers fill it after constructing the item.
struct db_consistenty_req_t {
  db_consistenty_req_t() = default;
  ~db_consistenty_req_t();  // deletes app through its virtual destructor

  db_consistenty_req_t(const db_consistenty_req_t&) = delete;
  db_consistenty_req_t& operator=(const db_consistenty_req_t&) = delete;

  std::string dbName;
  std::string dbGroup;
  std::string clientName;
  uint32_t clientId = 0;
  IndexingJobType jobType = 0;  // kJobType*
  std::string jobIdentifier;
  uint64_t jobId = 0;
  uint32_t deploymentNumber = 0;
  uint32_t appType = 0;
  uint32_t fromTime = 0;
  uint32_t toTime = 0;
  uint32_t reconTaskId = 0;
  std::map<std::string, uint64_t> subclientIds;  // application GUID -> subclient id
  Indexing::GetArchFileInfoForJobs archFileInfoReq;
  uint32_t context = 0;
  IdxApp* app = nullptr;  // owned: the application object of the request's type for the step
  int64_t prevTransactionId = 0;
  Utils::data_req dataReq;
  bool checkDb = true;
  bool stepFlag = true;
  bool isPlayback = false;
  bool isLiveUpdate = false;
  bool isBrowse = false;
  bool isPartial = false;
  uint32_t retryCount = 0;
  uint64_t startTime = 0;
  uint64_t endTime = 0;
  uint64_t itemCount = 0;
  uint64_t itemSize = 0;
  bool forceCheck = false;
  bool skipCheck = false;
  std::string statusText;
  std::map<std::string, uint64_t> jobIdsByGuid;
  uint32_t status = 0;
  int32_t recoveryPoint = 0;
  uint64_t recoveryPointJobId = 0;
  std::list<KwEntities::GenericEntity> mailboxEntities;
  uint64_t indexServerClientId = 0;
  std::unordered_map<std::string, checkPointDetails> checkPoints;
  bool checkPointsLoaded = false;
};

// The item handed to the consistency step and, for browse requests, to the
// browse worker itself.
struct DbConsistencyCheckParam {
  // Note the argument order (group first) against the field order (name
  // first). Takes ownership of request.
  DbConsistencyCheckParam(const std::string& dbGroup, const std::string& dbName,
                          TP_ThreadBody worker, MsgHandlerParam* request, long long serialId);
  ~DbConsistencyCheckParam();  // deletes the request when set, then the rest

  DbConsistencyCheckParam(const DbConsistencyCheckParam&) = delete;
  DbConsistencyCheckParam& operator=(const DbConsistencyCheckParam&) = delete;

  std::string dbName;
  std::string dbGroup;
  TP_ThreadBody worker;      // the body the step runs when it is done
  MsgHandlerParam* request;  // owned
  TP_SerialID serialId;      // the serial id under which the worker runs
  // When the handler made the item, right before it queued it: the birth
  // of the playback item the consistency step makes of it.
  const std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now();
  db_consistenty_req_t consistencyReq;
  uint64_t stepCookie = 0;   // the step's own; nothing else reads it
};

}  // namespace I2

#pragma GCC visibility pop
