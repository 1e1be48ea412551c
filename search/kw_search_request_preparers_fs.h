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
// The replacements are not built yet: until a class gets them it prepares
// exactly as its base does.
#pragma once

#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

class KwSearchRequestPreparerForFSBrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSRestore : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSRefCopy : public KwSearchRequestPreparerForFSRestore {
 public:
  using KwSearchRequestPreparerForFSRestore::KwSearchRequestPreparerForFSRestore;
};

class KwSearchRequestPreparerForFSSynthFull : public KwSearchRequestPreparerForFSRestore {
 public:
  using KwSearchRequestPreparerForFSRestore::KwSearchRequestPreparerForFSRestore;
};

class KwSearchRequestPreparerForFSViewAllVersions : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSErase : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSQuota : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSBackupStats : public KwSearchRequestPreparerForFSQuota {
 public:
  using KwSearchRequestPreparerForFSQuota::KwSearchRequestPreparerForFSQuota;
};

class KwSearchRequestPreparerForFSBackupTimeStats : public KwSearchRequestPreparerForFSBackupStats {
 public:
  using KwSearchRequestPreparerForFSBackupStats::KwSearchRequestPreparerForFSBackupStats;
};

class KwSearchRequestPreparerForFSFolderSize : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSSizeDistrib : public KwSearchRequestPreparerForFSFolderSize {
 public:
  using KwSearchRequestPreparerForFSFolderSize::KwSearchRequestPreparerForFSFolderSize;
};

class KwSearchRequestPreparerForFSFetchSize : public KwSearchRequestPreparerForFSSizeDistrib {
 public:
  using KwSearchRequestPreparerForFSSizeDistrib::KwSearchRequestPreparerForFSSizeDistrib;
};

class KwSearchRequestPreparerForFSFilteredBrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

class KwSearchRequestPreparerForFSFindByGuid : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
};

}  // namespace I2
