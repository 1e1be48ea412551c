/*
 * Walks the nested messages of a browse request, from header through request information to index
 * database, once for reading and once for writing. The subclient list at the end of that path is
 * what the other two functions read or replace.
 */
#include "fs/browse_request_access.h"

#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"

namespace I2 {
namespace BrowseAccess {

using namespace databrowse;

const LxMessageBase* Find(const LxMessageBase* parent, uint32_t id) {
  return parent != nullptr ? parent->FindMessage(id) : nullptr;
}

const LxMessageBase* FindIndexDb(const BrowseRequest& request) {
  // No check is needed between the steps: a missing header or request information gives null,
  // which the next Find passes on.
  return Find(Find(Find(&request, BrowseRequest::kHeader), BrowseHeader::kReqInfo),
              BrowseReqInfo::kIndexDb);
}

LxMessageBase& IndexDb(BrowseRequest& request) {
  return request.GetMessage(BrowseRequest::kHeader)
      .GetMessage(BrowseHeader::kReqInfo)
      .GetMessage(BrowseReqInfo::kIndexDb);
}

std::string FirstSubclientGuid(const BrowseRequest& request) {
  const LxMessageBase* indexDb = FindIndexDb(request);
  if (indexDb == nullptr || indexDb->ListSize(IndexDBInfo::kSubclients) == 0) return "";
  return indexDb->ListAt(IndexDBInfo::kSubclients, 0).GetString(SubclientInfo::kAppGuid);
}

void SetOnlyApplication(BrowseRequest& request, const std::string& appGuid, uint64_t appId) {
  request.GetMessage(BrowseRequest::kEntity)
      .SetInt64(KwEntities::GenericEntity::kSubclientId,
                static_cast<int32_t>(static_cast<uint32_t>(appId)));
  LxMessageBase& indexDb = IndexDb(request);
  // Cleared before the add, so FirstSubclientGuid afterwards returns appGuid whatever the list
  // held before.
  indexDb.Clear(IndexDBInfo::kSubclients);
  LxMessageBase& subclient = indexDb.AddToList(IndexDBInfo::kSubclients);
  subclient.SetString(SubclientInfo::kAppGuid, appGuid);
  subclient.SetInt64(SubclientInfo::kSubclientId, static_cast<int64_t>(appId));
}

}  // namespace BrowseAccess
}  // namespace I2
