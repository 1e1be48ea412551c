/*
 * Builds the central index requests for log collection, job commits, aging, retention settings and
 * tags, and drives a collect request through to its end. The builders write into a request the
 * caller owns and clear nothing in it, so each needs a fresh one: a second build would add its
 * items to the first's. BuildAgingRequest and BuildTagUpdate only begin a request; AppendAgedAfile
 * and AppendTaggedItem then add one item per call. RunCollectRequest takes a finished request,
 * submits it, polls its status and runs the caller's step before the response is deleted.
 */
#include "fs/central_index_requests.h"

#include "core/log_site.h"
#include "platform/messages/app_processing_status.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {
namespace CentralIndex {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::KWCentralIndexOptions;
using App::NameValueMap;
using App::NameValueMaps;

namespace {

// A 32-bit value as the gateway reads it: signed decimal.
std::string Int32Text(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

}  // namespace

const char kInsertNewItems[] = "InsertNewItems";
const char kUpdateMetadata[] = "UpdateMetadata";

void SetApplication(KWCentralIndexItemReq& req, unsigned long appId) {
  // Keeps the low 32 bits and widens them with their sign: 4294967295 is stored as -1.
  const int64_t id = static_cast<int32_t>(static_cast<uint32_t>(appId));
  req.GetMessage(KWCentralIndexItemReq::kApp).SetInt64(KwEntities::GenericEntity::kSubclientId, id);
}

LxMessageBase& Options(KWCentralIndexItemReq& req) {
  return req.GetMessage(KWCentralIndexItemReq::kOptions);
}

void AppendPair(LxMessageBase& list, const std::string& name, const std::string& value) {
  // Adds without looking for the same name, so repeated names stay separate pairs;
  // AppendTaggedItem relies on this.
  LxMessageBase& pair = list.AddToList(NameValueMaps::kNameValues);
  pair.SetString(NameValueMap::kName, name);
  pair.SetString(NameValueMap::kValue, value);
}

// Serial 12 at second 1700000000 gives "12_1700000000". The same serial within the same second
// gives the same id again, so the caller has to vary one of the two.
std::string CollectRequestId(long long serialId, long long nowSeconds) {
  return std::to_string(serialId) + "_" + std::to_string(nowSeconds);
}

void BuildCollectRequest(const CollectRequest& collect, KWCentralIndexItemReq& req) {
  SetApplication(req, collect.appId);
  req.SetInt64(KWCentralIndexItemReq::kJobId, static_cast<int64_t>(collect.jobId));
  req.SetInt64(KWCentralIndexItemReq::kCollectType, collect.collectType);
  req.SetString(KWCentralIndexItemReq::kLogPath, collect.logPath);
  req.SetString(KWCentralIndexItemReq::kRequestId, collect.requestId);
  LxMessageBase& options = Options(req);
  options.SetInt64(KWCentralIndexOptions::kFlag, 1);
  // The two switches are written only when set; a false one leaves its field untouched instead of
  // writing 0.
  if (collect.runningJob) options.SetInt64(KWCentralIndexOptions::kRunningJob, 1);
  if (collect.optimizedSynthFull) options.SetInt64(KWCentralIndexOptions::kOptimizedSynthFull, 1);
  if (collect.cloudLaptop) {
    // Uses the id as passed in, not the narrowed one of SetApplication: 42 gives "42!".
    options.SetString(KWCentralIndexOptions::kRoutingPrefix, std::to_string(collect.appId) + "!");
  }
}

void BuildJobCommitted(unsigned long appId, KWCentralIndexItemReq& req) {
  SetApplication(req, appId);
}

void BuildJobCommittedMarker(unsigned long appId, const std::string& backupSetGuid,
                             uint64_t jobId, uint32_t startTime, uint32_t endTime,
                             KWCentralIndexItemReq& req) {
  SetApplication(req, appId);
  KWCentralIndexItem item;
  LxMessageBase& selector = item.GetMessage(KWCentralIndexItem::kSelector);
  AppendPair(selector, "BackupSetGUID", backupSetGuid);
  AppendPair(selector, "JobId", std::to_string(jobId));
  AppendPair(selector, "IdxInfoType", "AFILEID");
  LxMessageBase& values = item.GetMessage(KWCentralIndexItem::kValue);
  AppendPair(values, "IdxIsJobCommitted", "True");
  // Times go through the signed form, so 4294967295 is written as "-1", while the job id above
  // keeps its full unsigned value.
  AppendPair(values, "BackupStartTime", Int32Text(startTime));
  AppendPair(values, "BackupEndTime", Int32Text(endTime));
  req.AddToList(KWCentralIndexItemReq::kItems, item);
  Options(req).SetInt64(KWCentralIndexOptions::kFlag, 1);
}

void BuildAgingRequest(unsigned long appId, KWCentralIndexItemReq& req) {
  SetApplication(req, appId);
  req.SetInt64(KWCentralIndexItemReq::kRequestType, kRetentionRequestAging);
}

void AppendAgedAfile(KWCentralIndexItemReq& req, int32_t afileId, int32_t deploymentNumber) {
  LxMessageBase& item = req.AddToList(KWCentralIndexItemReq::kItems);
  LxMessageBase& values = item.GetMessage(KWCentralIndexItem::kValue);
  AppendPair(values, "AFILEID", std::to_string(afileId));
  AppendPair(values, "PLEXANO", std::to_string(deploymentNumber));
}

void BuildRetentionSettings(unsigned long appId, uint32_t maxVersions,
                            uint32_t versionsRetentionTime, uint32_t deletedItemsRetentionTime,
                            KWCentralIndexItemReq& req) {
  SetApplication(req, appId);
  LxMessageBase& versions =
      req.AddToList(KWCentralIndexItemReq::kItems).GetMessage(KWCentralIndexItem::kValue);
  AppendPair(versions, "MAX_VERSIONS", std::to_string(maxVersions));
  AppendPair(versions, "RETENTION_TIMESTAMP_FOR_VERSIONS", std::to_string(versionsRetentionTime));
  // The retention for deleted items travels in an item of its own. Every write through versions is
  // done before this second add, so none depends on that reference outliving a change of the list.
  // The times here are unsigned decimal, unlike those of the commit marker.
  LxMessageBase& deleted =
      req.AddToList(KWCentralIndexItemReq::kItems).GetMessage(KWCentralIndexItem::kValue);
  AppendPair(deleted, "RETENTION_TIMESTAMP_FOR_DELETED_ITEMS",
             std::to_string(deletedItemsRetentionTime));
}

void BuildTagUpdate(unsigned long appId, KWCentralIndexItemReq& req) { SetApplication(req, appId); }

void AppendTaggedItem(KWCentralIndexItemReq& req, const std::string& key,
                      const std::vector<std::string>& tags) {
  LxMessageBase& item = req.AddToList(KWCentralIndexItemReq::kItems);
  item.SetString(KWCentralIndexItem::kKey, key);
  LxMessageBase& values = item.GetMessage(KWCentralIndexItem::kValue);
  // One pair per tag, all under the same name and in the given order; without tags the item still
  // goes out with its key.
  for (const std::string& tag : tags) AppendPair(values, "tags", tag);
}

// Empty text stands for no error, so RunCollectRequest also goes on when an error part is present
// but its message is empty.
std::string ReplyError(const App::KWCentralIndexItemResp& resp) {
  const LxMessageBase* error = resp.FindMessage(App::KWCentralIndexItemResp::kError);
  return error != nullptr ? error->GetString(App::GenericResp::kErrorMessage) : std::string();
}

// The response is deleted at two ends only: when the reply carries an error text, and after full
// success. A failed submission or poll, another final status or a failing onProcessed returns
// without deleting it.
CUrError RunCollectRequest(KwWebSrvrClient& client, KWCentralIndexItemReq& req,
                           const std::function<bool()>& stop,
                           const std::function<CUrError()>& onProcessed,
                           const FXCodeLocation& where) {
  App::KWCentralIndexItemResp resp;
  CUrError err = client.SubmitProcessCollectReq(req, resp);
  if (err.IsError()) return err.Push(where);
  const std::string replyError = ReplyError(resp);
  if (!replyError.empty()) {
    client.SubmitDeleteCollectResponse(req);
    return IDX_ERR_AT(where, 1001, "Received error [%s]", replyError.c_str());
  }
  // Preset so that a poll which succeeds without setting a status ends in the error below.
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  err = client.PollCollectStatus(req, status, stop);
  if (err.IsError()) return err.Push(where);
  if (status != App::PROCESSING_PROCESSED) {
    return IDX_ERR_AT(where, 1001, "Failed to play log file %s received status %d",
                      req.GetString(KWCentralIndexItemReq::kLogPath).c_str(),
                      static_cast<int>(status));
  }
  // The callback is optional, and calling an empty std::function would throw. It runs before the
  // deletion, so the response is still there if it fails.
  if (onProcessed) {
    err = onProcessed();
    if (err.IsError()) return err.Push(where);
  }
  client.SubmitDeleteCollectResponse(req);
  return CUrError::Success();
}

}  // namespace CentralIndex
}  // namespace I2
