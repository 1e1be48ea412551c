// The job's operation type, asked of the job manager once per job and
// process.
//
// The lock is held across the query on purpose: two work items of a new
// job never both ask the job manager, at the price of making every caller
// wait while one query runs. An object that has had the answer keeps it
// (playback_job_state.h) and asks without the lock from then on.

#include <map>

#include "exchange/idx_exchange_app.h"
#include "platform/base/kw_locks.h"
#include "platform/base/platform_info.h"
#include "platform/runtime/job_info.h"

namespace I2 {

namespace {

// The platform type the index server announces to the job manager.
constexpr int kIndexServerPlatformType = 2;
constexpr size_t kHostNameSize = 1024;

KwCriticalSection jobMapCS;  // guards jobMap in getJobOpType

}  // namespace

KWOpType IdxExchangeApp::getJobOpType() {
  KWOpType opType = KW_OPTYPE_NONE;
  // An answer this object kept is the one the process keeps for the job
  // for good: asked for every item, it needs no lock.
  if (m_jobInfo != nullptr && m_jobState.KnownOpType(m_jobInfo->GetJobId(), opType)) return opType;
  KwCriticalSectionLock lock(&jobMapCS);
  static std::map<uint64_t, KWOpType> jobMap;
  if (m_jobInfo == nullptr) {
    EV_LOG(m_logger, -1, "Failed to get opType as jobObject is NULL");
    return opType;
  }
  const uint64_t jobId = m_jobInfo->GetJobId();
  const auto cached = jobMap.find(jobId);
  if (cached != jobMap.end()) {
    m_jobState.KeepOpType(jobId, cached->second);
    return cached->second;
  }

  char host[kHostNameSize] = {0};
  KWPI_Stowhost::getZentraHostName(host, sizeof(host));
  KWJobQuery query;
  query.setPlatformType(kIndexServerPlatformType);
  if (query.init(host) != 0 && query.getOpTypeForJob(jobId, opType) != 0) {
    jobMap[jobId] = opType;
    m_jobState.KeepOpType(jobId, opType);
    EV_LOG(m_logger, 0, "jobId[%lld] is %s.", static_cast<long long>(jobId),
           getOpTypeName(opType).c_str());
  } else {
    EV_LOG(m_logger, -1, "Failed to get opType for jobId[%lld]", static_cast<long long>(jobId));
  }
  return opType;
}

std::string IdxExchangeApp::getOpTypeName(KWOpType opType) {
  switch (opType) {
    case KW_OPTYPE_ARCHIVE:
      return "Archive";
    case KW_OPTYPE_EXCHANGE_IMPORT:
      return "Exchange Import";
    case KW_OPTYPE_DATA_COPY:
      return "Data Copy";
    case KW_OPTYPE_PST_INGESTION:
      return "Pst Ingestion";
    case KW_OPTYPE_LIVE_UPDATE:
      return "Live Update";
    default:
      return "UnKnown JobType";
  }
}

bool IdxExchangeApp::isDataCopyJob() { return getJobOpType() == KW_OPTYPE_DATA_COPY; }

bool IdxExchangeApp::isImportJob() { return getJobOpType() == KW_OPTYPE_EXCHANGE_IMPORT; }

bool IdxExchangeApp::isPSTIngestionJob() { return getJobOpType() == KW_OPTYPE_PST_INGESTION; }

bool IdxExchangeApp::isLiveUpdateJob() { return getJobOpType() == KW_OPTYPE_LIVE_UPDATE; }

}  // namespace I2
