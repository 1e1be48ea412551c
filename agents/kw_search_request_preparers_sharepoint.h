// The SharePoint search request preparers: the file-system find pipeline
// with SharePoint's conditions, each constructed with the application's
// (delimiter, case sensitivity, browse job information).
//
// What a SharePoint search differs in from a file-system one:
//   - after the pipeline's groups, one more group with the request's backup
//     time range and its job (nothing without a time range);
//   - a find leaves out older versions ("IsLatestVersion" is not "false")
//     unless the request asks for all versions, and keeps to the object
//     types 0, 1, 3000 and 3001; a browse always leaves out older versions;
//   - results collapse on "KW_OBJECT_GUID" ("KW_TURBO_GUID" for all
//     versions and restores, "Version" for the versions of an item);
//   - with path type 1 the paths are GUIDs, and a path's unique GUID is its
//     text as it stands;
//   - a restore takes everything below its paths that has an archive-file
//     offset; the parents of its paths are found by a separate graph search
//     (FetchParentGUID) that climbs the parent links through folders.
//
// A class also has every hook replacement of its bases:
//
//   class            base              hooks it replaces itself
//   SharePointFind   FSFind            PrepareKWSearchRequest, SetSearchParameters,
//                                      ConvertFilterEnumToDm2FieldValue,
//                                      ConvertSortEnumToDm2FieldValue,
//                                      AddAdditionalFilters, GetUniqueGUID
//   SharePointBrowse SharePointFind    AddPathFilters, AddAdditionalFilters
//   SharePointViewAllVersions          SetSearchParameters, AddSortCriterias,
//                    SharePointFind    AddFiltersFromDataQuery (request form),
//                                      AddPathFilters, AddDeletedTimeFilter,
//                                      AddAdditionalFilters
//   SharePointRestore SharePointFind   SetSearchParameters, AddSortCriterias,
//                                      AddPathFilters, AddAdditionalFilters
//   SharePointFetchParentGUID          PrepareKWSearchRequest, AddSortCriterias,
//                    SharePointRestore SetFileFilters
//
// The hooks never fail; a preparation fails only where the file-system
// pipeline does (a criterion or sort field no table names).
#pragma once

#include <string>
#include <vector>

#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

// Search of the items matching the request's criteria below its paths,
// latest versions only unless the request's all-versions option is set.
class KwSearchRequestPreparerForSharePointFind : public KwSearchRequestPreparerForFSFind {
 public:
  KwSearchRequestPreparerForSharePointFind(char delimiter, bool caseSensitive,
                                           SolrBrowseJobInfo* jobInfo);

  // InitFlags, the file-system pipeline, then the time-and-job group.
  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  // The find's parameters, collapsing on "KW_TURBO_GUID" for all versions,
  // else on "KW_OBJECT_GUID".
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  // 54 "SPTitle", 144 "SPWebGUID"; others as the file-system table.
  const char* ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField field) override;
  // 54 "SPTitle_sort"; others as the file-system table.
  const char* ConvertSortEnumToDm2FieldValue(databrowse::FilteredBrowseField field) override;
  // Older versions left out (unless all versions), and the object types.
  CUrError AddAdditionalFilters(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
  // The path itself: SharePoint paths of path type 1 are GUIDs already.
  std::string GetUniqueGUID(const std::string& path, const std::string& dbGroup) override;

  // Reads the all-versions option (set and not 0).
  void InitFlags(databrowse::BrowseRequest& request);
  // Appends to the search's file groups one group (operators 2) with the
  // "BACKUPTIME" range of the request's time range, its job id as "JOBID"
  // when above 0, and the hidden-item condition; nothing without a time
  // range. Cannot fail.
  CUrError AddFromToTimeAndJobFilter(DM2ContentIndexing::KWSearchReq& search,
                                     databrowse::BrowseRequest& request);

  bool AllVersions() const { return allVersions; }

 protected:
  bool allVersions;
};

// The children of the first path (path type 1: a folder GUID), older
// versions always left out.
class KwSearchRequestPreparerForSharePointBrowse : public KwSearchRequestPreparerForSharePointFind {
 public:
  using KwSearchRequestPreparerForSharePointFind::KwSearchRequestPreparerForSharePointFind;

  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddAdditionalFilters(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
};

// Every version of the items the paths name (path type 1: object GUIDs),
// one per "Version", by modification time in one page of up to 100000;
// criteria, deleted-time and version conditions do not apply.
class KwSearchRequestPreparerForSharePointViewAllVersions
    : public KwSearchRequestPreparerForSharePointFind {
 public:
  using KwSearchRequestPreparerForSharePointFind::KwSearchRequestPreparerForSharePointFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  using KwSearchRequestPreparerForSharePointFind::AddFiltersFromDataQuery;
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
  CUrError AddAdditionalFilters(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
};

// Every version below the paths ("RECURSIVE_PATH" without its leading
// separator; the root and wildcard-only paths add no condition) that has
// an archive-file offset, versions of one item together, newest first.
class KwSearchRequestPreparerForSharePointRestore
    : public KwSearchRequestPreparerForSharePointFind {
 public:
  using KwSearchRequestPreparerForSharePointFind::KwSearchRequestPreparerForSharePointFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  // "AFILEOFFSET" from "0" to "*".
  CUrError AddAdditionalFilters(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
};

// The parents of the restore paths: one graph traversal from the items
// whose "CI_URL" is a restore path (fixed, leading separator kept) up
// their "PARENT_GUID" links through folders, over files and folders with
// an archive-file offset, in one page of up to 100000. Its pipeline is its
// own: graph group, time-and-job group, subclient security, processing
// information, file filters; no site mode, common, version, user or
// keyword parts.
class KwSearchRequestPreparerForSharePointFetchParentGUID
    : public KwSearchRequestPreparerForSharePointRestore {
 public:
  using KwSearchRequestPreparerForSharePointRestore::KwSearchRequestPreparerForSharePointRestore;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  // One group (operators 2): "DATA_TYPE" files and folders, then the
  // restore's additional conditions.
  CUrError SetFileFilters(DM2ContentIndexing::KWSearchReq& search,
                          databrowse::BrowseRequest& request) override;

  // Appends the graph group of the parent walk to the search's graph
  // groups. Cannot fail.
  CUrError AddGraphFiltersForFetchingParent(DM2ContentIndexing::KWSearchReq& search,
                                            databrowse::BrowseRequest& request);
};

}  // namespace I2
