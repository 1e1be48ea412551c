// The file-system preparers derived from the find preparer, one per kind of
// browse operation, each with the constructor arguments (delimiter, case
// sensitivity, browse job information).
//
// A class also has every hook replacement of its bases:
//
//   class            base          hooks it replaces itself
//   FSBrowse         FSFind        AddPathFilters, AddPSeudoFilter
//   FSRestore        FSFind        SetSearchParameters, AddSortCriterias, AddPathFilters
//   FSRefCopy        FSRestore     SetSearchParameters
//   FSSynthFull      FSRestore     PrepareKWSearchRequest, SetSearchParameters,
//                                  AddSortCriterias, AddViewIdFilter,
//                                  AddFiltersFromDataQuery (request form),
//                                  AddPathFilters, SetCommonFilters,
//                                  AddDeletedTimeFilter, AddHiddenFilter,
//                                  AddFromToTimeFilter
//   FSViewAllVersions FSFind       SetSearchParameters, AddSortCriterias,
//                                  AddFiltersFromDataQuery (request form),
//                                  AddPathFilters, AddDeletedTimeFilter
//   FSErase          FSFind        SetSearchParameters, AddPathFilters
//   FSQuota          FSFind        PrepareKWSearchRequest, AddSortCriterias,
//                                  AddViewIdFilter, AddFiltersFromDataQuery
//                                  (request form), AddPathFilters, SetSiteMode,
//                                  AddFromToTimeFilter
//   FSBackupStats    FSQuota       PrepareKWSearchRequest, SetSearchParameters,
//                                  AddDeletedTimeFilter, SetCustomFilters,
//                                  shouldCollapse
//   FSBackupTimeStats FSBackupStats PrepareKWSearchRequest, SetSearchParameters
//   FSFolderSize     FSFind        PrepareKWSearchRequest, AddSortCriterias,
//                                  AddPathFilters, GetPathFiltersOperator
//   FSSizeDistrib    FSFolderSize  PrepareKWSearchRequest, AddPathFilters
//   FSFetchSize      FSSizeDistrib PrepareKWSearchRequest
//   FSFilteredBrowse FSFind        SetSearchParameters, AddPathFilters
//   FSFindByGuid     FSFind        AddSortCriterias, AddPathFilters, AddDeletedTimeFilter
//
// The folder-size, size-distribution, fetch-size and filtered-browse
// preparers read the request's first path; a request without paths stands
// for the root. The folder measures match a folder by its components, each
// sent as a quoted value with '\' and '"' escaped, so that a name is always
// one value.
#pragma once

#include <vector>

#include "platform/runtime/job_records.h"
#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

// The direct children of the first path (by "PARENT_GUID"), pseudo items
// included.
class KwSearchRequestPreparerForFSBrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddPSeudoFilter(DM2ContentIndexing::KWSearchGroup& group,
                           databrowse::BrowseRequest& request) override;
};

// Every version at or below the paths, by recursive path and object GUID,
// versions of one item together and newest first; no paging, no collapse.
class KwSearchRequestPreparerForFSRestore : public KwSearchRequestPreparerForFSFind {
 public:
  // The index fields a restore reads: every field of a restore record.
  static const char kResponseFields[];

  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

// The restore search with the size on disk in place of the size in
// kilobytes.
class KwSearchRequestPreparerForFSRefCopy : public KwSearchRequestPreparerForFSRestore {
 public:
  using KwSearchRequestPreparerForFSRestore::KwSearchRequestPreparerForFSRestore;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
};

// Every version in the whole index that a synthetic full copies, within the
// file-system retention rules of the request at its end time (read first;
// an error there prepares nothing): items deleted at or before the rules'
// cutoff are left out; views "default" and "SmartContent"; no path,
// hidden-item, time-window or data-query conditions; the restore sort; the
// restore response list with the size on disk as well.
class KwSearchRequestPreparerForFSSynthFull : public KwSearchRequestPreparerForFSRestore {
 public:
  using KwSearchRequestPreparerForFSRestore::KwSearchRequestPreparerForFSRestore;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddViewIdFilter(DM2ContentIndexing::KWSearchGroup& group,
                           databrowse::BrowseRequest& request) override;
  using KwSearchRequestPreparerForFSRestore::AddFiltersFromDataQuery;
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError SetCommonFilters(DM2ContentIndexing::KWSearchReq& search,
                            databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
  CUrError AddHiddenFilter(DM2ContentIndexing::KWSearchGroup& group,
                           databrowse::BrowseRequest& request) override;
  CUrError AddFromToTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                               databrowse::BrowseRequest& request) override;

  // The rules the last PrepareKWSearchRequest read.
  const FSRetentionRules& GetRetentionRules() const { return m_rules; }

 private:
  FSRetentionRules m_rules;
};

// Every version of the named items (versions paths left out), one per
// "KW_TURBO_GUID", by modification time in one page of up to 100000; every
// data type and deleted items too.
class KwSearchRequestPreparerForFSViewAllVersions : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  using KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery;
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
};

// The items at or below the paths, both path conditions always sent when
// there are paths; a short response list, no collapse.
class KwSearchRequestPreparerForFSErase : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

// "Size" summed over the plain files (the application size).
class KwSearchRequestPreparerForFSQuota : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddViewIdFilter(DM2ContentIndexing::KWSearchGroup& group,
                           databrowse::BrowseRequest& request) override;
  using KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery;
  CUrError AddFiltersFromDataQuery(DM2ContentIndexing::KWSearchGroup& group,
                                   databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  void SetSiteMode(DM2ContentIndexing::KWSearchReq& search,
                   databrowse::BrowseRequest& request) override;
  CUrError AddFromToTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                               databrowse::BrowseRequest& request) override;
};

// "Size" summed for the latest "BackupStartDay", over every version and
// deleted items too.
class KwSearchRequestPreparerForFSBackupStats : public KwSearchRequestPreparerForFSQuota {
 public:
  using KwSearchRequestPreparerForFSQuota::KwSearchRequestPreparerForFSQuota;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
  CUrError SetCustomFilters(DM2ContentIndexing::KWSearchReq& search,
                            databrowse::BrowseRequest& request) override;
  bool shouldCollapse() override;
};

// The largest "GLOBAL_TICKS" (the last backup time).
class KwSearchRequestPreparerForFSBackupTimeStats : public KwSearchRequestPreparerForFSBackupStats {
 public:
  using KwSearchRequestPreparerForFSBackupStats::KwSearchRequestPreparerForFSBackupStats;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
};

// "Size" summed per child of the folder, of what lies in the child's
// subfolders.
class KwSearchRequestPreparerForFSFolderSize : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  DM2ContentIndexing::IRBooleanOperator GetPathFiltersOperator() override;
};

// "Size" summed per child of the folder, largest first, up to the group
// limit of the last top-or-bottom query.
class KwSearchRequestPreparerForFSSizeDistrib : public KwSearchRequestPreparerForFSFolderSize {
 public:
  using KwSearchRequestPreparerForFSFolderSize::KwSearchRequestPreparerForFSFolderSize;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

// "Size" summed over everything below the folder.
class KwSearchRequestPreparerForFSFetchSize : public KwSearchRequestPreparerForFSSizeDistrib {
 public:
  using KwSearchRequestPreparerForFSSizeDistrib::KwSearchRequestPreparerForFSSizeDistrib;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
};

// A find whose folder is the "FILTERED_BROWSE" search parameter.
class KwSearchRequestPreparerForFSFilteredBrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

// The items of the paths' "KW_TURBO_GUID"s, deleted ones too, in one page.
class KwSearchRequestPreparerForFSFindByGuid : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;
};

}  // namespace I2
