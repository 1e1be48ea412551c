// Common, security and custom filters of the find preparer: indexed states
// only, the requester's subclients, the archive files of the browse job.
#include <cstdint>
#include <sstream>
#include <string>

#include "fs/browse_request_access.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/job_info_browse.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::EntityWithFilters;
using databrowse::FieldCondition;
using databrowse::IndexDBInfo;
using databrowse::Query;
using databrowse::SubclientInfo;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWTovelSecurityGroup;
using DM2ContentIndexing::SearchFilterSet;
using KwEntities::GenericEntity;

namespace {

// Content-indexing states of items a search may return.
const char* const kIndexedStates[] = {"0",  "1",  "2",    "12",   "13",   "14",   "15",
                                      "16", "17", "1014", "1016", "2016", "3334", "3335"};

// The criterion naming the subclients to search.
constexpr int64_t kSubclientCriterion = 145;

// A subclient id as a formatted stream reads it: blanks skipped, the
// leading number taken, 0 without one, clamped to the 32-bit range.
int32_t ReadSubclientId(const std::string& text) {
  std::istringstream in(text);
  int32_t id = 0;
  in >> id;
  return id;
}

// The values of the first subclient criterion of the data queries; false
// when there is none.
bool FindSubclientCriterion(const BrowseRequest& request, std::vector<int64_t>& ids) {
  // Queries with a type other than 0 are passed over. The search ends at the first criterion of
  // field 145, so a second one, in the same or a later data query, adds nothing to `ids`.
  const size_t queries = request.ListSize(BrowseRequest::kQueries);
  for (size_t q = 0; q < queries; ++q) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, q);
    if (query.GetInt64(Query::kQueryType) != 0) continue;
    const size_t criteria = query.ListSize(Query::kCriteria);
    for (size_t c = 0; c < criteria; ++c) {
      const LxMessageBase* condition =
          query.ListAt(Query::kCriteria, c).FindMessage(Criteria::kCondition);
      if (condition == nullptr ||
          condition->GetInt64(FieldCondition::kField) != kSubclientCriterion)
        continue;
      // A criterion without values still counts as found: `ids` stays as it was, the result is
      // true, and SetTovelFilter does not fall back to the request's entities.
      for (const std::string& value : condition->GetTextList(FieldCondition::kValues))
        ids.push_back(ReadSubclientId(value));
      return true;
    }
  }
  return false;
}

// A missing entity reads as 0, which the callers' `> 0` tests drop.
int64_t EntitySubclient(const LxMessageBase* entity) {
  return entity != nullptr ? entity->GetInt64(GenericEntity::kSubclientId) : 0;
}

}  // namespace

// The CISTATE condition does not depend on the request. It travels in a group of its own under the
// common filters, apart from the file filters that SetFileFilters builds.
CUrError KwSearchRequestPreparerForFSFind::SetCommonFilters(KWSearchReq& search, BrowseRequest&) {
  KWSearchGroup group = MakeSearchGroup(2, 2);
  AppendCondition(group, MakeCondition("CISTATE", 0, {std::begin(kIndexedStates),
                                                      std::end(kIndexedStates)}));
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kCommonFilter, group);
  return CUrError::Success();
}

// Collects the subclient ids from one of two sources. A subclient criterion in the data query
// decides alone; without one, the ids of the index database are joined by those of the entity
// filters or, when there are no entity filters, by the request's own entity.
CUrError KwSearchRequestPreparerForFSFind::SetTovelFilter(KWSearchReq& search,
                                                          BrowseRequest& request) {
  KWTovelSecurityGroup group;
  group.AddToList(KWTovelSecurityGroup::kFieldValues).SetString(FieldValue::kField, "SubClient");
  // `ids` refers to the list inside `group`, so the group must be handed to the filters only after
  // the last id is pushed.
  std::vector<int64_t>& ids = group.GetIntList(KWTovelSecurityGroup::kIds);
  if (!FindSubclientCriterion(request, ids)) {
    if (const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request)) {
      const size_t count = indexDb->ListSize(IndexDBInfo::kSubclients);
      for (size_t i = 0; i < count; ++i) {
        const int64_t id =
            indexDb->ListAt(IndexDBInfo::kSubclients, i).GetInt64(SubclientInfo::kSubclientId);
        // Ids of the index database go in without the `> 0` test that the entity ids below must
        // pass. Nothing removes duplicates: index database subclients 7 and 8 with an entity
        // filter for 8 give 7, 8, 8.
        ids.push_back(static_cast<int32_t>(id));
      }
    }
    const size_t filters = request.ListSize(BrowseRequest::kEntityFilters);
    // The request's own entity counts only when the entity filter list is empty. With subclients 7
    // and 8 and own entity 9, the ids are 7, 8, 9; one entry in the filter list, even one without
    // a usable id, leaves 9 out.
    if (filters == 0) {
      const int64_t own = EntitySubclient(request.FindMessage(BrowseRequest::kEntity));
      if (own > 0) ids.push_back(static_cast<int32_t>(own));
    }
    for (size_t i = 0; i < filters; ++i) {
      const LxMessageBase& entry = request.ListAt(BrowseRequest::kEntityFilters, i);
      const int64_t id = EntitySubclient(entry.FindMessage(EntityWithFilters::kEntity));
      if (id > 0) ids.push_back(static_cast<int32_t>(id));
    }
  }
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kSecurityFilter, group);
  return CUrError::Success();
}

// Without job info the search is not narrowed to archive files and no custom filter is added.
CUrError KwSearchRequestPreparerForFSFind::SetCustomFilters(KWSearchReq& search, BrowseRequest&) {
  if (jobInfo == nullptr) return CUrError::Success();
  for (const AfileInfo& afile : jobInfo->CopyVersionFilters()) {
    // Each archive file gets a new group, so that its id stays paired with its own offset limit.
    // One shared group would mix the offsets of different files.
    KWSearchGroup group = MakeSearchGroup(0, 2);
    AddFilterFieldToSearchGroup("AFILEID", std::to_string(afile.afileId), group,
                                IRBooleanOperator{2});
    // A file with kNoOffset is matched by its id alone. Otherwise the offset becomes the second
    // value of a pair starting at 0: file 12 with offset 500 gives AFILEID "12" and AFILEOFFSET
    // "0", "500".
    if (afile.offset != AfileInfo::kNoOffset) {
      FieldValue offset = MakeCondition("AFILEOFFSET", 0, {"0", std::to_string(afile.offset)});
      offset.SetInt64(FieldValue::kFieldValueFlag, 1);
      AppendCondition(group, offset);
    }
    search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kCustomFilter, group);
  }
  return CUrError::Success();
}

}  // namespace I2
