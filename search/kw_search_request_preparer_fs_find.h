// The file-system find preparer: the fixed preparation pipeline every
// file-system (and agent) preparer runs, and the hooks a derived preparer
// replaces to change one part of the search request.
//
// Pipeline of PrepareKWSearchRequest, in order:
//   1. SetSiteMode           siteMode 6
//   2. SetCommonFilters      the content-indexing state group
//   3. SetTovelFilter        the subclients the requester may see
//   4. SetFileFilters        conditions, browse paths, CI/EE status
//   5. SetCustomFilters      one group per archive file of the browse job
//   6. SetSearchProcessingInfo  paging, sort keys, search parameters
//   7. SetUserInformation    the requesting user
//   8. SetKwSearchKeyWord    the keyword ("*" unless a criterion names one)
// A failing step ends the pipeline with its error; what earlier steps wrote
// stays in the search request. A derived preparer drops a condition by
// replacing its hook with one that adds nothing and succeeds.
//
// The hooks are spread over the files of this folder by subject:
// processing information (fs_find_processing_info.cpp), common, security and
// custom filters (fs_find_common_filters.cpp), field tables and data-query
// criteria (fs_find_data_query.cpp), file filters (fs_find_file_filters.cpp)
// and browse paths (fs_find_path_filters.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

// The bound of a range criterion as sent: operator 1 (below) lowers the
// value by one (0 stays 0), 3 (above) raises it by one (modulo 2^64), both
// read as unsigned decimal (unreadable text counts as 0); other operators
// give the text unchanged.
std::string adjustBoundary(const std::string& value, databrowse::DataOperator op);

// The condition "BACKUPTIME" between the from and to times of a time range
// (a databrowse::TimeRange), operator 2, each bound cut to its low 32 bits
// and written as an unsigned decimal number.
DM2ContentIndexing::FieldValue BackupTimeRangeCondition(const LxMessageBase& timeRange);

// The search parameter "INDEX_ROUTING_KEY" with the routing key of the
// request's advanced configuration; nothing when it names none.
void AddRequestRoutingKey(DM2ContentIndexing::SearchProcessingInfo& info,
                          const databrowse::BrowseRequest& request);

class KwSearchRequestPreparerForFSFind : public KwSearchRequestPreparer {
 public:
  KwSearchRequestPreparerForFSFind(char delimiter, bool caseSensitive, SolrBrowseJobInfo* jobInfo);
  ~KwSearchRequestPreparerForFSFind() override;

  // The pipeline above.
  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;

  // ---- Hooks, in table order ----------------------------------------------

  // The name/value search parameters: switches, collapse (when
  // shouldCollapse()), the response field list, the request's routing key.
  virtual CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                                       databrowse::BrowseRequest& request);
  // Index field of a filter criterion's field number; null when it has
  // none (logged). A derived table may answer "" to have a criterion
  // skipped.
  virtual const char* ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField field);
  // Index field of a sort field number; null when it has none (logged).
  virtual const char* ConvertSortEnumToDm2FieldValue(databrowse::FilteredBrowseField field);
  // Paging and sort keys of the data queries. Error 1001 for a sort field
  // without a name; what was added before stays in info.
  virtual CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                                    std::vector<databrowse::Query>& queries);
  virtual CUrError AddViewIdFilter(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request);
  // The criteria of the request's first data query (nothing without one).
  virtual CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                           databrowse::BrowseRequest& request);
  // The criteria of query as conditions. Error 22 for a criterion whose
  // field has no filter name; conditions of earlier criteria stay.
  virtual CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                           databrowse::Query& query);
  // The browse paths: recursive paths, or object GUIDs in object and GUID
  // mode.
  virtual CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                                  databrowse::BrowseRequest& request);
  // The conditions group, the browse-path group and the CI/EE group. A
  // data-query error is returned and no group is appended.
  virtual CUrError SetFileFilters(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request);
  virtual CUrError SetCommonFilters(DM2ContentIndexing::KWSearchReq& search,
                                    databrowse::BrowseRequest& request);
  virtual CUrError AddAfilesFilter(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request);
  virtual CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                        databrowse::BrowseRequest& request);
  virtual void SetSiteMode(DM2ContentIndexing::KWSearchReq& search,
                           databrowse::BrowseRequest& request);
  virtual CUrError AddPSeudoFilter(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request);
  virtual CUrError AddIsVisibleFilter(DM2ContentIndexing::KWSearchGroup& group,
                                      databrowse::BrowseRequest& request);
  virtual CUrError SetCustomFilters(DM2ContentIndexing::KWSearchReq& search,
                                    databrowse::BrowseRequest& request);
  virtual CUrError AddHiddenFilter(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request);
  // Nothing here: a place for derived preparers' own conditions.
  virtual CUrError AddAdditionalFilters(DM2ContentIndexing::KWSearchGroup& group,
                                        databrowse::BrowseRequest& request);
  virtual CUrError AddFromToTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                       databrowse::BrowseRequest& request);
  // The GUID of the bytes of path followed directly by dbGroup.
  virtual std::string GetUniqueGUID(const std::string& path, const std::string& dbGroup);
  // Whether versions collapse to one result per object: true.
  virtual bool shouldCollapse();
  virtual CUrError AddCIOrEEFilters(DM2ContentIndexing::KWSearchGroup& group);
  // The filterOperator of the browse-path group: 0.
  virtual DM2ContentIndexing::IRBooleanOperator GetPathFiltersOperator();

  // ---- Steps the same for every preparer running this pipeline ------------

  CUrError SetTovelFilter(DM2ContentIndexing::KWSearchReq& search,
                          databrowse::BrowseRequest& request);
  CUrError SetSearchProcessingInfo(DM2ContentIndexing::KWSearchReq& search,
                                   databrowse::BrowseRequest& request);
  CUrError SetUserInformation(DM2ContentIndexing::KWSearchReq& search,
                              databrowse::BrowseRequest& request);
  CUrError SetKwSearchKeyWord(DM2ContentIndexing::KWSearchReq& search,
                              databrowse::BrowseRequest& request);

  // ---- Parts of the condition hooks ----------------------------------------

  // True for the range operators 1 to 4.
  bool IsRangeOperator(databrowse::DataOperator op);
  // Fills the two bounds of condition from criteria[index], merging
  // criteria[index + 1] (and advancing index) when it is a range on the same
  // field. Open bounds are "0" and "9223372036854775807".
  CUrError SetRangeFilterValue(DM2ContentIndexing::FieldValue& condition, uint64_t& index,
                               std::vector<databrowse::Criteria>& criteria);
  CUrError AddACLFilter(DM2ContentIndexing::KWSearchGroup& group,
                        databrowse::BrowseRequest& request);
  CUrError AddFilterPathsFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request);

  // The find's search parameters, with results collapsing on
  // collapseField (no collapse when null): the switches, the collapse
  // field and sort, the find response fields and the request's routing
  // key. SetSearchParameters sends them with "KW_OBJECT_GUID" when
  // shouldCollapse(); a derived find collapsing on another field reuses
  // them.
  void AddFindSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request, const char* collapseField);

  const std::string& GetKeyword() const { return keyword; }
  const std::vector<std::string>& GetCiEeStatusValues() const { return ciEeStatusValues; }

 protected:
  // The search keyword; a criterion on field 30 replaces it.
  std::string keyword;
  // Status values of the CI/EE group; a criterion on field 101 fills them.
  std::vector<std::string> ciEeStatusValues;
};

}  // namespace I2
