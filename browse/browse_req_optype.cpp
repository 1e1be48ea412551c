/*
 * Turns a browse request into one operation number by testing its fields in a fixed order, where
 * the first match wins. The options and the flags are looked up once as pointers that may be null,
 * and IntOf reads a null one as 0, so the chain of tests needs no null checks. The queries and the
 * first path are examined only when no earlier test has decided. Moving a test changes the number
 * for requests that match more than one.
 */
#include "browse/browse_req_optype.h"

#include <string>

#include "platform/messages/databrowse.h"

namespace I2 {

namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowsePath;
using databrowse::BrowseReqFlags;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::PathGuid;
using databrowse::Query;

// An integer field of an optional sub-message; 0 when either is absent.
int64_t IntOf(const LxMessageBase* message, uint32_t field) {
  return message != nullptr ? message->GetInt64(field) : 0;
}

// The flags sit two levels down, so a gap at either level yields null and every flag then counts
// as 0.
const LxMessageBase* RequestFlags(const BrowseRequest& request) {
  const LxMessageBase* header = request.FindMessage(BrowseRequest::kHeader);
  const LxMessageBase* info =
      header != nullptr ? header->FindMessage(BrowseHeader::kReqInfo) : nullptr;
  return info != nullptr ? info->FindMessage(BrowseReqInfo::kFlags) : nullptr;
}

// One query with criteria is enough, whatever its type; a request without queries gives false and
// stays a plain browse.
bool AnyQueryHasCriteria(const BrowseRequest& request) {
  const size_t queries = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < queries; ++i) {
    if (request.ListAt(BrowseRequest::kQueries, i).isSet(Query::kCriteria)) return true;
  }
  return false;
}

// Whether the first path names its item by GUID only.
bool FirstPathIsGuidOnly(const BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return false;  // the root: a find
  const LxMessageBase& path = request.ListAt(BrowseRequest::kPaths, 0);
  // Path text outranks the GUID: a first path that carries both is not GUID-only.
  if (!path.GetString(BrowsePath::kPath).empty()) return false;
  const LxMessageBase* guid = path.FindMessage(BrowsePath::kPathGuid);
  return guid != nullptr && !guid->GetString(PathGuid::kGuid).empty();
}

}  // namespace

BROWSE_REQ_OPTYPE FsBrowseReqOpType(const BrowseRequest& request) {
  const int32_t opType = static_cast<int32_t>(request.GetInt64(BrowseRequest::kOpType));
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  const LxMessageBase* flags = RequestFlags(request);

  if (opType == 22) return BROWSE_OP_CLOUD_LAPTOP_STATS;
  // With any other opType this option has no effect: opType 2 and no other option or flag set ends
  // as 4.
  if (IntOf(options, BrowseAdvOptions::kBrowseByObjectGuid) != 0 && opType == 0) {
    return BROWSE_OP_FIND;
  }
  if (opType == 6) return BROWSE_OP_ALL_VERSIONS_MEDIA;
  if (opType == 27) return BROWSE_OP_NOOP;
  // Tested ahead of erase, so opType 7 with translateLinks set gives 12, not 19.
  if (IntOf(options, BrowseAdvOptions::kTranslateLinks) != 0) return BROWSE_OP_TRANSLATE_VIEW_LINKS;
  if (opType == 7 || opType == 13 || opType == 18) return BROWSE_OP_ERASE;
  if (opType == 3) return BROWSE_OP_LIST_MEDIA;
  if (IntOf(options, BrowseAdvOptions::kReferenceCopy) != 0 ||
      IntOf(options, BrowseAdvOptions::kRefCopyMode) != 0) {
    return BROWSE_OP_REFERENCE_COPY;
  }
  if (IntOf(flags, BrowseReqFlags::kSynthFullStream) != 0) return BROWSE_OP_SYNTH_FULL_STREAM;
  // Within a restore, opType 2 outranks synthFull: both together give 5, not 7. A restore with
  // opType 0 returns 3 here, even if its queries have criteria.
  if (IntOf(flags, BrowseReqFlags::kRestore) != 0) {
    if (opType == 2) return BROWSE_OP_ALL_VERSIONS_RESTORE;
    if (IntOf(options, BrowseAdvOptions::kSynthFull) != 0) return BROWSE_OP_SYNTHETIC_FULL;
    return BROWSE_OP_RESTORE;
  }
  if (opType == 2) return BROWSE_OP_ALL_VERSIONS;
  if (opType == 0)
    return AnyQueryHasCriteria(request) ? BROWSE_OP_FILTERED_BROWSE : BROWSE_OP_BROWSE;
  return FirstPathIsGuidOnly(request) ? BROWSE_OP_FIND_BY_GUID : BROWSE_OP_FIND;
}

}  // namespace I2
