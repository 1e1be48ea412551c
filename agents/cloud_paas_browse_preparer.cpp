// The cloud-database browse preparer.
#include <cstdint>
#include <string>
#include <vector>

#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparer_cloud_paas.h"
#include "fs/browse_request_access.h"
#include "search/message_lists.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::DataOperator;
using databrowse::DataParam;
using databrowse::FieldCondition;
using databrowse::FilteredBrowseField;
using databrowse::IndexDBInfo;
using databrowse::Query;
using databrowse::SubclientInfo;
using databrowse::TimeRange;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// Operator number that the conditions built here start with, the two-valued time range included.
constexpr int64_t kEquals = 2;

// Times travel as their low 32 bits, written unsigned.
std::string Time32(int64_t value) { return std::to_string(static_cast<uint32_t>(value)); }

// The lower end of the backup-time range: the bound of the request's only
// subclient, else the request's from time.
int64_t FromTimeOf(const BrowseRequest& request, const LxMessageBase* range) {
  // With one subclient whose bound is 1700000000 and a request from time of 1600000000, the result
  // is 1700000000. With two subclients, or a bound of 0, it is 1600000000, since no single bound
  // would then hold for the whole request.
  const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request);
  if (indexDb != nullptr && indexDb->ListSize(IndexDBInfo::kSubclients) == 1) {
    const int64_t bound =
        indexDb->ListAt(IndexDBInfo::kSubclients, 0).GetInt64(SubclientInfo::kLowerTimeBound);
    // Tested on the low 32 bits because that is what Time32 writes. A bound of 4294967296 would be
    // written as "0", so it counts as not set and the request's from time is used.
    if (static_cast<uint32_t>(bound) != 0) return bound;
  }
  return range != nullptr ? range->GetInt64(TimeRange::kFromTime) : 0;
}

}  // namespace

// The shared pipeline comes back into this class through the preparer reference, so the conditions
// are gathered in SetFileFilters below. An error from any of the checked steps ends the
// preparation, and the search must then not be sent.
CUrError KwSearchRequestPreparerForCloudPaaSBrowse::PrepareKWSearchRequest(KWSearchReq& search,
                                                                           BrowseRequest& request) {
  CUrError err = PrepareAgentSearch(*this, search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Collects the time range, the query's criteria and the archive-file conditions in one local
// group. The group joins the search only once it is complete: a criterion that cannot be converted
// returns earlier, and the group is then not added to the file filters.
CUrError KwSearchRequestPreparerForCloudPaaSBrowse::SetFileFilters(KWSearchReq& search,
                                                                   BrowseRequest& request) {
  KWSearchGroup conditions = MakeSearchGroup(2, 2);
  AddFromToTimeFilter(conditions, request);
  CUrError err = AddDataQueryConditions(*this, conditions, search, request);
  if (err.IsError()) return FXPUSH(err);
  AddAfilesFilter(conditions, request);
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kFileFilter, conditions);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForCloudPaaSBrowse::AddFromToTimeFilter(KWSearchGroup& group,
                                                                        BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  const int64_t to = range != nullptr ? range->GetInt64(TimeRange::kToTime) : 0;
  // The lower end comes first and the upper end second. A range from 1600000000 to 1700000000
  // gives the values "1600000000" and "1700000000"; a to time of -1 is written as "4294967295".
  // The condition is added even when the request has no time range, with "0" as its upper end.
  AppendCondition(group, MakeCondition("BACKUPTIME", kEquals,
                                       {Time32(FromTimeOf(request, range)), Time32(to)}));
  return CUrError::Success();
}

// Turns the query's criteria into conditions, in their order. Field 107 with the value "east" and
// an operator that is no range becomes the condition Region with "east". A field without an index
// name ends the conversion with error 22, because leaving the criterion out would return more than
// was asked for. Conditions appended before that stay in the group, so the caller has to discard
// it.
CUrError KwSearchRequestPreparerForCloudPaaSBrowse::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                            Query& query) {
  // A list of copies, so the range step can be given the whole list and the position in it while
  // the query keeps its own criteria.
  std::vector<Criteria> criteria = CopyMessageList<Criteria>(query, Query::kCriteria);
  for (uint64_t i = 0; i < criteria.size(); ++i) {
    const LxMessageBase& condition = criteria[i].GetMessage(Criteria::kCondition);
    const int32_t field = static_cast<int32_t>(condition.GetInt64(FieldCondition::kField));
    const char* name = ConvertFilterEnumToDm2FieldValue(FilteredBrowseField{field});
    if (name == nullptr) return FXERR(22, "Failed to convert filter field %d", field);
    FieldValue result = MakeCondition(name, kEquals);
    const int64_t op = condition.GetInt64(FieldCondition::kDataOperator);
    if (IsRangeOperator(DataOperator{static_cast<int32_t>(op)})) {
      SetRangeFilterValue(result, i, criteria);
    } else {
      const std::vector<std::string>& values = condition.GetTextList(FieldCondition::kValues);
      // A criterion without a value asks for nothing.
      if (values.empty()) continue;
      ValuesOf(result) = {values.front()};
    }
    AppendCondition(group, result);
  }
  return CUrError::Success();
}

// Gives the index name for both conditions and result fields, so a new case here takes effect in
// both. The two callers treat null differently: AddFiltersFromDataQuery fails,
// GetResponseFieldList leaves the field out. The names are string literals, so nobody frees them.
const char* KwSearchRequestPreparerForCloudPaaSBrowse::ConvertFilterEnumToDm2FieldValue(
    FilteredBrowseField field) {
  switch (static_cast<int32_t>(field)) {
    case 2: return "SIZEINKB";
    case 103: return "BackupTag";
    case 104: return "BackupTagOCID";
    case 105: return "ServiceName";
    case 106: return "ServiceOCID";
    case 107: return "Region";
    case 108: return "CreatedBy";
    case 109: return "IdentityDomain";
    case 110: return "CompartmentName";
    case 111: return "CompartmentOCID";
    case 112: return "DBSystemName";
    case 113: return "DBSystemOCID";
    case 114: return "DBHomeName";
    case 115: return "DBHomeOCID";
    case 116: return "DBNodeName";
    case 117: return "DBNodeOCID";
    default: break;
  }
  // Logged here because GetResponseFieldList drops an unknown field without a message of its own.
  EV_LOG(logger, -1, "Received unknown filterField field %d", static_cast<int>(field));
  return nullptr;
}

CUrError KwSearchRequestPreparerForCloudPaaSBrowse::SetSearchParameters(SearchProcessingInfo& info,
                                                                        BrowseRequest& request) {
  const Query* query = FirstDataQuery(request);
  // Navigation needs both the switch and a statistics request in the first data query. A switch of
  // 1 without a statistics request still gives "off".
  const bool navigation = query != nullptr && query->GetInt64(Query::kNavigationSwitch) != 0 &&
                          query->FindMessage(Query::kStatsRequest) != nullptr;
  std::string fields;
  // The list stays empty without a data query or without its result fields; the parameter is added
  // all the same.
  if (query != nullptr) GetResponseFieldList(*query, fields);
  AddSearchSwitches(info, navigation ? "on" : "off");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", fields);
  return CUrError::Success();
}

// Result fields 2, 107 and 5 give "DATA_TYPE,SIZEINKB,Region,": 5 has no name and is skipped, and
// the last comma stays. When the query sets no result fields the output is not touched, so the
// caller must pass in a string that already holds its default.
void KwSearchRequestPreparerForCloudPaaSBrowse::GetResponseFieldList(const Query& query,
                                                                     std::string& fieldList) {
  const LxMessageBase* options = query.FindMessage(Query::kDataParam);
  if (options == nullptr || !options->isSet(DataParam::kResultFields)) return;
  fieldList = "DATA_TYPE,";
  for (int64_t number : options->GetIntList(DataParam::kResultFields)) {
    const char* name =
        ConvertFilterEnumToDm2FieldValue(FilteredBrowseField{static_cast<int32_t>(number)});
    // A field the index does not carry cannot be returned: left out.
    if (name != nullptr) fieldList.append(name).append(",");
  }
}

}  // namespace I2
