// The search request preparer of the cloud-database application: a flat
// listing of backups filtered by the properties of the database service
// they came from and by backup time, rather than a walk through folders.
//
// It runs the agent pipeline (agents/agent_preparer_steps.h) and puts all
// its conditions into one group:
//   "BACKUPTIME" operator 2 [from, to]   always; from is the lower time bound
//                                       of the request's only subclient, or
//                                       the request's from time when there
//                                       is not exactly one or it is 0; a
//                                       missing time counts as 0
//   the first data query                one condition (operator 2) per
//                                       criterion, through the table below:
//                                       a range criterion (with the next one
//                                       on its field) gives both bounds, any
//                                       other its first value, and one
//                                       without a value none; a field outside
//                                       the table is error 22 "Failed to
//                                       convert filter field %d". Its facet
//                                       request is copied into the search.
//   "AFILEID" operator 0                the find preparer's rule
//
// Filter fields (number, index field): 2 SIZEINKB, 103 BackupTag,
// 104 BackupTagOCID, 105 ServiceName, 106 ServiceOCID, 107 Region,
// 108 CreatedBy, 109 IdentityDomain, 110 CompartmentName,
// 111 CompartmentOCID, 112 DBSystemName, 113 DBSystemOCID, 114 DBHomeName,
// 115 DBHomeOCID, 116 DBNodeName, 117 DBNodeOCID; no other.
#pragma once

#include <string>

#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

class KwSearchRequestPreparerForCloudPaaSBrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery;
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  // The file-system switches with navigation "on" only when the first data
  // query asks for it and carries a facet request, and the response fields
  // that query asks for (an empty list without one).
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  // The table above; null (logged at every level) for any other number.
  const char* ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField field) override;
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::Query& query) override;
  // The one group of conditions above. A data-query error is returned and
  // no group is appended.
  CUrError SetFileFilters(DM2ContentIndexing::KWSearchReq& search,
                          databrowse::BrowseRequest& request) override;
  CUrError AddFromToTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                               databrowse::BrowseRequest& request) override;

  // When the query's result options list response fields: "DATA_TYPE,"
  // and then each field's index name and a comma, in order, leaving out
  // numbers outside the table. Otherwise fieldList stays as given.
  void GetResponseFieldList(const databrowse::Query& query, std::string& fieldList);
};

}  // namespace I2
