// The OneDrive search request preparers: the file-system find pipeline over
// an index whose browse paths are object GUIDs, each constructed with the
// application's (delimiter, case sensitivity, browse job information).
//
// What a OneDrive search differs in from a file-system one:
//   - a folder listing selects the children by "PARENT_GUID"; a find below
//     folders is a graph traversal from the folders down their children's
//     parent links (or, with the include-parent-recursive option, a plain
//     "KW_OBJECT_GUID" condition and a parameter that asks the service for
//     the parents);
//   - item types are selected through "IdxFlags" (criterion 38: "file",
//     "folder", "mailbox", "filefolder"), archive files through "AFILEID"
//     (criterion 31), and criterion 80 is ignored;
//   - a time range always limits "BACKUPTIME";
//   - results collapse on "KW_OBJECT_GUID" ("KW_TURBO_GUID" for the
//     versions of an item), newest modification first;
//   - without sort fields in the request, results come by "FILE_FOLDER";
//   - a find asking for navigation gets facets.
//
// A class also has every hook replacement of its bases:
//
//   class              base            hooks it replaces itself
//   OneDriveFind       FSFind          PrepareKWSearchRequest, SetSearchParameters,
//                                      ConvertFilterEnumToDm2FieldValue, AddSortCriterias,
//                                      AddFiltersFromDataQuery (query form),
//                                      AddPathFilters, AddFromToTimeFilter,
//                                      AddGraphFilters, AddFacets
//   OneDriveBrowse     OneDriveFind    AddPathFilters, AddGraphFilters, AddFacets
//   OneDriveViewAllVersions            SetSearchParameters, AddSortCriterias,
//                      OneDriveBrowse  AddPathFilters
//
// The criteria and sort hooks end in the file-system steps and return
// their errors (22 for a criterion, 1001 for a sort field that no table
// names): a search without a condition or sort the requester gave would
// answer more than was asked. The other hooks never fail.
#pragma once

#include <string>
#include <vector>

#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

// Search of the items matching the request's criteria below the folders
// its paths name (object GUIDs); "\**\*" as the first path searches the
// whole index.
class KwSearchRequestPreparerForOneDriveFind : public KwSearchRequestPreparerForFSFind {
 public:
  KwSearchRequestPreparerForOneDriveFind(char delimiter, bool caseSensitive,
                                         SolrBrowseJobInfo* jobInfo);

  // initFlags, the file-system pipeline, AddGraphFilters, AddFacets.
  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  // Switches (navigation as asked), the collapse on collapseField, the
  // response fields, whether parents come too, the request's routing key.
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  // 61 "CUSTODIAN", 78 "KW_OBJECT_GUID"; 31, 38 and 80 "" (the criterion is
  // passed over); others as the file-system table.
  const char* ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField field) override;
  // The request's sort fields (the file-system step) when it names any;
  // else the first data query's paging, by "FILE_FOLDER".
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  using KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery;
  // "AFILEID" (31) and "IdxFlags" (38) conditions, then the file-system
  // criteria step.
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::Query& query) override;
  // Only with include-parent-recursive: every path as "KW_OBJECT_GUID".
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  // The "BACKUPTIME" range whenever the request has a time range.
  CUrError AddFromToTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                               databrowse::BrowseRequest& request) override;

  // Appends the graph group that walks down from the folders of the paths;
  // none with include-parent-recursive, without paths or when the first
  // path is "\**\*". Cannot fail.
  virtual CUrError AddGraphFilters(DM2ContentIndexing::KWSearchReq& search,
                                   databrowse::BrowseRequest& request);
  // With navigation: the data queries' facets, then the default facets
  // ("MODIFIEDTIME", "SIZEINKB", "EXT_NAME", "CUSTODIAN") the queries did
  // not name. Cannot fail.
  virtual CUrError AddFacets(DM2ContentIndexing::KWSearchReq& search,
                             databrowse::BrowseRequest& request);

  // Reads the include-parent-recursive option and, over the data queries,
  // whether any asks for navigation and whether any carries a sort.
  void initFlags(databrowse::BrowseRequest& request);

  bool IncludeParentRecursive() const { return includeParentRecursive; }
  bool EnableNavigation() const { return enableNavigation; }
  bool UseRequestSort() const { return useRequestSort; }

 protected:
  bool includeParentRecursive;
  std::string collapseField;
  bool enableNavigation;
  bool useRequestSort;
};

// The children of the folder the first path names (by "PARENT_GUID"); no
// graph group, no facets.
class KwSearchRequestPreparerForOneDriveBrowse : public KwSearchRequestPreparerForOneDriveFind {
 public:
  using KwSearchRequestPreparerForOneDriveFind::KwSearchRequestPreparerForOneDriveFind;

  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddGraphFilters(DM2ContentIndexing::KWSearchReq& search,
                           databrowse::BrowseRequest& request) override;
  CUrError AddFacets(DM2ContentIndexing::KWSearchReq& search,
                     databrowse::BrowseRequest& request) override;
};

// Every version of the items the paths name (turbo GUIDs with path type 2,
// else object GUIDs), one per "KW_TURBO_GUID", by modification time in one
// page of up to 100000.
class KwSearchRequestPreparerForOneDriveViewAllVersions
    : public KwSearchRequestPreparerForOneDriveBrowse {
 public:
  KwSearchRequestPreparerForOneDriveViewAllVersions(char delimiter, bool caseSensitive,
                                                    SolrBrowseJobInfo* jobInfo);

  // The find's parameters collapsing on versionCollapseField, then
  // "INCLUDE_ALL_VERSIONS" with include-parent-recursive.
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;

 protected:
  std::string versionCollapseField;
};

}  // namespace I2
