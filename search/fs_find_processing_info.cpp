// Processing information of the find preparer: paging, sort keys and the
// search parameters.
#include <string>
#include <vector>

#include "fs/browse_request_access.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search/message_lists.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseAdvConfig;
using databrowse::BrowsePaging;
using databrowse::BrowseRequest;
using databrowse::DataParam;
using databrowse::IndexDBInfo;
using databrowse::Query;
using databrowse::SortParam;
using databrowse::SubclientInfo;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::PagingConfig;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The index fields every result item of a find carries; the result
// converters read them.
constexpr char kFindResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
    "DATE_DELETED,IdxFlags,KW_OBJECT_GUID,PARENT_GUID";

// The data-type field sorts folders before files whatever the direction.
constexpr int32_t kDataTypeSortField = 38;

}  // namespace

// Collects paging, sort keys and parameters in a local message and stores it in the search as the
// last step. A failure on the way therefore leaves the search without any of them.
CUrError KwSearchRequestPreparerForFSFind::SetSearchProcessingInfo(KWSearchReq& search,
                                                                   BrowseRequest& request) {
  SearchProcessingInfo info;
  // AddSortCriterias takes the queries by non-const reference; a copy keeps the request itself
  // unchanged.
  std::vector<Query> queries = CopyMessageList<Query>(request, BrowseRequest::kQueries);
  CUrError err = AddSortCriterias(info, queries);
  if (err.IsError()) return FXPUSH(err);
  SetSearchParameters(info, request);  // its result does not stop the search

  const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request);
  const std::string dbGroup = indexDb != nullptr ? indexDb->GetString(IndexDBInfo::kDbGroup) : "";
  bool cloudLaptop = false;
  err = Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(dbGroup, cloudLaptop);
  if (err.IsError()) return FXPUSH(err);
  // A routing key can name just one subclient, so with none or several of them the search goes out
  // without this key.
  if (cloudLaptop && indexDb != nullptr && indexDb->ListSize(IndexDBInfo::kSubclients) == 1) {
    const int64_t subclient =
        indexDb->ListAt(IndexDBInfo::kSubclients, 0).GetInt64(SubclientInfo::kSubclientId);
    // Subclient 42 gives "42!"; the exclamation mark ends the prefix in Solr's composite-id
    // routing.
    AddSearchParam(info, "INDEX_ROUTING_KEY", std::to_string(subclient) + "!");
  }
  search.SetMessage(KWSearchReq::kProcessingInfo, info);
  return CUrError::Success();
}

// Reads only queries of type 0. With several of them the page size and start index of the last one
// win, while the sort keys of all add up in request order, the first being the strongest.
CUrError KwSearchRequestPreparerForFSFind::AddSortCriterias(SearchProcessingInfo& info,
                                                            std::vector<Query>& queries) {
  for (Query& query : queries) {
    if (query.GetInt64(Query::kQueryType) != 0) continue;
    LxMessageBase& data = query.GetMessage(Query::kDataParam);
    const LxMessageBase* paging = data.FindMessage(DataParam::kPaging);
    // Both values are written even when the query has no paging, and are then 0.
    info.SetInt64(SearchProcessingInfo::kPageSize,
                  paging != nullptr ? paging->GetInt64(BrowsePaging::kPageSize) : 0);
    info.SetInt64(SearchProcessingInfo::kStartIndex,
                  paging != nullptr ? paging->GetInt64(BrowsePaging::kFirstItem) : 0);
    const LxMessageBase* sort = data.FindMessage(DataParam::kSortParam);
    // Paging is stored by now, so a query without sort parameters still sets the page.
    if (sort == nullptr) continue;
    // The two messages count direction the opposite way: a nonzero value in the request becomes 0
    // here, and zero becomes 1.
    const int64_t direction = sort->GetInt64(SortParam::kSortDirection) != 0 ? 0 : 1;
    for (int64_t number : sort->GetIntList(SortParam::kSortFields)) {
      const int32_t field = static_cast<int32_t>(number);
      const char* name = ConvertSortEnumToDm2FieldValue(databrowse::FilteredBrowseField{field});
      // One field without an index name fails the whole request rather than being left out of the
      // order. Keys added before it do no harm, as the caller then drops info.
      if (name == nullptr) return FXERR(1001, "Failed to convert sort field %d", field);
      LxMessageBase& key = info.AddToList(SearchProcessingInfo::kSortFields);
      // If the request sends direction 1 with field 38 and one other field, the keys get 1 and 0:
      // the data type ignores the request's direction.
      key.SetInt64(PagingConfig::kSortDirection, field == kDataTypeSortField ? 1 : direction);
      key.SetString(PagingConfig::kSortBy, name);
    }
  }
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::SetSearchParameters(SearchProcessingInfo& info,
                                                               BrowseRequest& request) {
  // Derived preparers can switch collapsing off through shouldCollapse alone and keep all other
  // parameters.
  AddFindSearchParameters(info, request, shouldCollapse() ? "KW_OBJECT_GUID" : nullptr);
  return CUrError::Success();
}

// A null collapseField leaves out the collapse parameters; the switches, the response fields and
// the request's routing key are added either way.
void KwSearchRequestPreparerForFSFind::AddFindSearchParameters(SearchProcessingInfo& info,
                                                               BrowseRequest& request,
                                                               const char* collapseField) {
  AddSearchSwitches(info);
  if (collapseField != nullptr) AddCollapseParams(info, collapseField);
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kFindResponseFields);
  AddRequestRoutingKey(info, request);
}

// Passes the request's routing key on unchanged, and adds nothing when the advanced configuration
// is absent or the key is not set in it.
void AddRequestRoutingKey(SearchProcessingInfo& info, const BrowseRequest& request) {
  const LxMessageBase* config = request.FindMessage(BrowseRequest::kAdvConfig);
  if (config != nullptr && config->isSet(BrowseAdvConfig::kRoutingKey)) {
    AddSearchParam(info, "INDEX_ROUTING_KEY", config->GetString(BrowseAdvConfig::kRoutingKey));
  }
}

}  // namespace I2
