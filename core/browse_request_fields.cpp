/*
 * Flattens the nested browse request message into plain values and gathers its lists of flags,
 * jobs and subclient ids. Nested reads go through a null-tolerant lookup, so one missing level
 * makes the whole chain below it read as absent and no caller has to test each level. The values
 * are copied: a record built earlier does not see a later change to the request.
 * AdditionalFlagValues and AppendJobList work as a pair, the first picking out texts by key and
 * the second decoding each text into a shared list.
 */
#include "core/browse_request_fields.h"

#include <cstdlib>

#include "platform/message/xml_decoder.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

// The sub-message at id; null when it, or its parent, is absent (the reads
// below then give the default).
const LxMessageBase* Sub(const LxMessageBase* parent, uint32_t id) {
  return parent != nullptr ? parent->FindMessage(id) : nullptr;
}

std::string TextOf(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetString(id) : std::string();
}

int64_t IntOf(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetInt64(id) : 0;
}

}  // namespace

BrowseRequestFields::BrowseRequestFields(const databrowse::BrowseRequest& request) {
  using namespace databrowse;
  // The cast drops the high 32 bits, so 4294967323 (2^32 + 27) reads as 27, the no-op.
  opType = static_cast<uint32_t>(request.GetInt64(BrowseRequest::kOpType));
  shClientName =
      TextOf(Sub(&request, BrowseRequest::kShClient), KwEntities::ClientEntity::kClientName);
  sessionId = TextOf(Sub(&request, BrowseRequest::kSession), BrowseSessionRef::kSessionId);

  // May be null when the header or its option block is absent; the reads from it below rely on the
  // helpers accepting that.
  const LxMessageBase* options = Sub(Sub(&request, BrowseRequest::kHeader), BrowseHeader::kReqInfo);
  jobId = static_cast<uint64_t>(IntOf(options, BrowseReqInfo::kJobId));
  replyTag = TextOf(options, BrowseReqInfo::kReplyTag);
  rstVecName = TextOf(options, BrowseReqInfo::kRstVecName);
  jobStartName = TextOf(options, BrowseReqInfo::kJobStartName);
  jobStartRef = TextOf(options, BrowseReqInfo::kJobStartRef);
  appType = static_cast<uint32_t>(IntOf(options, BrowseReqInfo::kAppType));
  // The test sees the value after it is cut to 32 bits, so an option value of exactly 2^32 also
  // falls back to the entity.
  if (appType == 0) {
    appType = static_cast<uint32_t>(
        IntOf(Sub(&request, BrowseRequest::kEntity), KwEntities::GenericEntity::kApplicationId));
  }

  const LxMessageBase* database = Sub(options, BrowseReqInfo::kIndexDb);
  dbGroup = TextOf(database, IndexDBInfo::kDbGroup);
  dbName = TextOf(Sub(database, IndexDBInfo::kDbName), IndexDBName::kName);

  const LxMessageBase* flags = Sub(options, BrowseReqInfo::kFlags);
  // Any non-zero number counts as set, not just 1.
  restore = IntOf(flags, BrowseReqFlags::kRestore) != 0;
  synthFullStream = IntOf(flags, BrowseReqFlags::kSynthFullStream) != 0;

  const LxMessageBase* advanced = Sub(&request, BrowseRequest::kAdvOptions);
  synthFullOption = IntOf(advanced, BrowseAdvOptions::kSynthFull) != 0;
  refCopyOption = IntOf(advanced, BrowseAdvOptions::kReferenceCopy) != 0;
}

std::vector<std::string> AdditionalFlagValues(const databrowse::BrowseRequest& request,
                                              int64_t key) {
  using namespace databrowse;
  const LxMessageBase* afileFilter =
      Sub(Sub(Sub(&request, BrowseRequest::kAdvConfig), BrowseAdvConfig::kFilterSet),
          BrowseFilterSet::kAfileFilter);
  std::vector<std::string> values;
  // The loop calls ListSize on the filter directly, without the null-tolerant helpers, so it must
  // not be reached with null.
  if (afileFilter == nullptr) return values;
  for (size_t i = 0; i < afileFilter->ListSize(AfileFilter::kAdditionalFlags); ++i) {
    const LxMessageBase& flag = afileFilter->ListAt(AfileFilter::kAdditionalFlags, i);
    if (flag.GetInt64(AdditionalFlag::kFlagType) == key) {
      // Repeated keys are all kept, and so are empty values.
      values.push_back(flag.GetString(AdditionalFlag::kValue));
    }
  }
  return values;
}

CUrError AppendJobList(const std::string& text, databrowse::JobInfoList& jobs) {
  using databrowse::JobInfoList;
  // Decoding goes into a local list first, so a text that fails halfway cannot leave part of its
  // jobs in the caller's list.
  JobInfoList list;
  CUrError err = XMLDecoder("job list").Decode(BinaryBuffer(text), list);
  if (err.IsError()) return FXPUSH(err);
  for (size_t i = 0; i < list.ListSize(JobInfoList::kJobs); ++i) {
    jobs.AddToList(JobInfoList::kJobs, list.ListAt(JobInfoList::kJobs, i));
  }
  return CUrError::Success();
}

long long SessionIdAsNumber(const std::string& sessionId) {
  // "42abc" gives 42 and "abc" gives 0, so a result of 0 does not tell a real zero from text
  // without digits.
  return std::strtoll(sessionId.c_str(), nullptr, 10);
}

void FillSubclientIds(const LxMessageBase& browseRequest, db_consistenty_req_t& req) {
  const LxMessageBase* header = browseRequest.FindMessage(databrowse::BrowseRequest::kHeader);
  const LxMessageBase* options =
      header != nullptr ? header->FindMessage(databrowse::BrowseHeader::kReqInfo) : nullptr;
  const LxMessageBase* database =
      options != nullptr ? options->FindMessage(databrowse::BrowseReqInfo::kIndexDb) : nullptr;
  if (database == nullptr) return;
  for (size_t i = 0; i < database->ListSize(databrowse::IndexDBInfo::kSubclients); ++i) {
    const LxMessageBase& subclient = database->ListAt(databrowse::IndexDBInfo::kSubclients, i);
    const uint64_t id = subclient.GetUInt64(databrowse::SubclientInfo::kSubclientId);
    // Zero is skipped before the insert, so it cannot take a GUID's place: a GUID listed with 0, 7
    // and 9 ends up as 7.
    if (id != 0) {
      req.subclientIds.emplace(subclient.GetString(databrowse::SubclientInfo::kAppGuid), id);
    }
  }
}

}  // namespace I2
