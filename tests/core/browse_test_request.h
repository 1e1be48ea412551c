// Browse requests for the core's tests, built from a plain description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"

namespace I2 {
namespace testing {

// The defaults describe an ordinary browse of "session1" that the plain handler accepts, so a test
// sets just the fields it is about.
struct BrowseSpec {
  // The tests use 1 for an ordinary browse, 5 for a stop and 27 for a no-op.
  int64_t opType = 1;
  std::string sessionId = "session1";
  // Written even when empty, which is how the tests describe a request without a usable client.
  std::string shClient = "sh1";
  uint64_t jobId = 0;
  std::string replyTag = "tag1";
  std::string rstVecName;
  int64_t appType = 17;       // option block's; 0: not given
  int64_t entityAppType = 0;  // the application entity's
  std::string dbGroup = "group1";
  std::string dbName = "db1";
  bool restore = false;
  bool synthFullStream = false;
  bool synthFullOption = false;
  bool refCopyOption = false;
  std::string jobStartName;
  std::string jobStartRef;
  bool validateJobs = false;
  // Written whether or not validateJobs is set, so a test can build a list that must be ignored.
  std::vector<std::pair<int64_t, std::string>> flags;  // additional flags (key, value)
  bool timeRange = false;
  // Both times reach the request only when timeRange is set.
  int64_t fromTime = 0;
  int64_t toTime = 0;
  std::vector<std::pair<std::string, uint64_t>> subclients;  // (GUID, id)
};

// Values go in as they stand, without checks, so bad requests can be built as well. The caller
// owns the result; the tests release it into a MsgHandlerParam.
inline std::unique_ptr<databrowse::BrowseRequest> MakeBrowseRequest(const BrowseSpec& spec) {
  using namespace databrowse;
  auto request = std::make_unique<BrowseRequest>();
  request->SetInt64(BrowseRequest::kOpType, spec.opType);
  request->GetMessage(BrowseRequest::kSession)
      .SetString(BrowseSessionRef::kSessionId, spec.sessionId);
  request->GetMessage(BrowseRequest::kShClient)
      .SetString(KwEntities::ClientEntity::kClientName, spec.shClient);
  // Zero means that no application type is written for the entity, as opposed to a written zero.
  if (spec.entityAppType != 0) {
    request->GetMessage(BrowseRequest::kEntity)
        .SetInt64(KwEntities::GenericEntity::kApplicationId, spec.entityAppType);
  }
  LxMessageBase& options =
      request->GetMessage(BrowseRequest::kHeader).GetMessage(BrowseHeader::kReqInfo);
  options.SetUInt64(BrowseReqInfo::kJobId, spec.jobId);
  options.SetString(BrowseReqInfo::kReplyTag, spec.replyTag);
  if (!spec.rstVecName.empty()) options.SetString(BrowseReqInfo::kRstVecName, spec.rstVecName);
  // Leaving the field out makes the handler turn to the entity's type: appType 0 with
  // entityAppType 200118 is handled as 200118.
  if (spec.appType != 0) options.SetInt64(BrowseReqInfo::kAppType, spec.appType);
  if (!spec.jobStartName.empty())
    options.SetString(BrowseReqInfo::kJobStartName, spec.jobStartName);
  if (!spec.jobStartRef.empty()) options.SetString(BrowseReqInfo::kJobStartRef, spec.jobStartRef);
  LxMessageBase& database = options.GetMessage(BrowseReqInfo::kIndexDb);
  database.SetString(IndexDBInfo::kDbGroup, spec.dbGroup);
  database.GetMessage(IndexDBInfo::kDbName).SetString(IndexDBName::kName, spec.dbName);
  // Order, repeated GUIDs and zero ids are kept, since sorting them out is the handler's task.
  for (const auto& subclient : spec.subclients) {
    LxMessageBase& entry = database.AddToList(IndexDBInfo::kSubclients);
    entry.SetString(SubclientInfo::kAppGuid, subclient.first);
    entry.SetUInt64(SubclientInfo::kSubclientId, subclient.second);
  }
  LxMessageBase& flags = options.GetMessage(BrowseReqInfo::kFlags);
  // The switches are always written, as 1 or 0, so a false one is present with the value 0 and not
  // absent.
  flags.SetInt64(BrowseReqFlags::kRestore, spec.restore ? 1 : 0);
  flags.SetInt64(BrowseReqFlags::kSynthFullStream, spec.synthFullStream ? 1 : 0);
  LxMessageBase& advanced = request->GetMessage(BrowseRequest::kAdvOptions);
  advanced.SetInt64(BrowseAdvOptions::kSynthFull, spec.synthFullOption ? 1 : 0);
  advanced.SetInt64(BrowseAdvOptions::kReferenceCopy, spec.refCopyOption ? 1 : 0);
  // Without a switch or a flag the configuration is left out of the request altogether.
  if (spec.validateJobs || !spec.flags.empty()) {
    LxMessageBase& config = request->GetMessage(BrowseRequest::kAdvConfig);
    // Not written as 0 when off, unlike the switches above.
    if (spec.validateJobs) config.SetInt64(BrowseAdvConfig::kValidateJobs, 1);
    LxMessageBase& afileFilter =
        config.GetMessage(BrowseAdvConfig::kFilterSet).GetMessage(BrowseFilterSet::kAfileFilter);
    for (const auto& flag : spec.flags) {
      LxMessageBase& entry = afileFilter.AddToList(AfileFilter::kAdditionalFlags);
      entry.SetInt64(AdditionalFlag::kFlagType, flag.first);
      entry.SetString(AdditionalFlag::kValue, flag.second);
    }
  }
  if (spec.timeRange) {
    LxMessageBase& range = request->GetMessage(BrowseRequest::kTimeRange);
    range.SetInt64(TimeRange::kFromTime, spec.fromTime);
    range.SetInt64(TimeRange::kToTime, spec.toTime);
  }
  return request;
}

}  // namespace testing
}  // namespace I2
