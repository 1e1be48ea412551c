// The search request preparers of the virtual-server application: browse
// (the list of virtual machines at the root, a folder of one machine
// elsewhere), find and view all versions in the file-level index of
// virtual machines.
//
// Items of that index name their machine ("VM_UUID"), their path inside it
// ("CI_URL"), their parent folder ("PARENT_GUID", "5" for a machine's top
// level) and their content ("CONTENTID"); the preparers address items by
// these fields instead of the file-system path fields.
//
// Each runs the agent pipeline (agents/agent_preparer_steps.h) and puts all
// its conditions into one group:
//   "CISTATE" operator 4 "3334"    never items in that state
//   path conditions                 AddPathFilters of the class
//   the first data query            the find preparer's criteria rules, and
//                                   its facet request copied into the search
//   "JOBID"                         when the request's job filter names a job
//   "Hidden"                        the find preparer's rule
//
//   class                  base        hooks it replaces itself
//   VSABrowse              FSFind      PrepareKWSearchRequest, SetSearchParameters,
//                                      AddPathFilters, SetFileFilters,
//                                      AddDeletedTimeFilter
//   VSAFind                VSABrowse   AddPathFilters
//   VSAViewAllVersions     VSABrowse   SetSearchParameters, AddSortCriterias,
//                                      AddPathFilters
//
// Path conditions, for the delimiter D (FixPath: the normal form of
// platform/files/path_utils.h):
//   browse      the first path only. At the root (SetIsRootBrowse):
//               "PARENT_GUID" "5". Otherwise "VM_UUID" = the fixed path
//               from position 1 to the next D (or its end), left out when
//               that is empty, and "PARENT_GUID" = the path's GUID or "5".
//   find        the first path only, as written. The whole-tree patterns
//               ("\", "", "/", "\**\*", "/**/*", "\*\*\**\*", "/*/*/**/*")
//               give nothing. One leading "\" or "/" is dropped; then
//               "VM_UUID" = the text up to the first D, unless the text
//               begins with "*" or that is empty; then "CI_URL" from the
//               wildcard markers A = D*D**D and B = D**D*: the text between A
//               and the B after it (all after A when B overlaps A), else the
//               text after the first D up to the next B, or to the end when
//               the text holds no B at all.
//   all         every path: "CONTENTID" = its GUID; else, unless the fixed
//   versions    path is a versions path or has no D after position 1,
//               "VM_UUID" = the part from position 1 to that D (left out
//               when empty) and "CI_URL" = the rest, D included.
#pragma once

#include <vector>

#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

class KwSearchRequestPreparerForVSABrowse : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;

  CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                  databrowse::BrowseRequest& request) override;
  // Switches, navigation and default facets as the first data query asks,
  // grouping by machine at the root, and the virtual-server response fields.
  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
  // The one group of conditions above. A data-query error is returned and
  // no group is appended.
  CUrError SetFileFilters(DM2ContentIndexing::KWSearchReq& search,
                          databrowse::BrowseRequest& request) override;
  CUrError AddDeletedTimeFilter(DM2ContentIndexing::KWSearchGroup& group,
                                databrowse::BrowseRequest& request) override;

  // Browsing the root lists one entry per virtual machine.
  void SetIsRootBrowse(bool rootBrowse) { isRootBrowse = rootBrowse; }
  bool GetIsRootBrowse() const { return isRootBrowse; }

 protected:
  bool isRootBrowse = false;
};

class KwSearchRequestPreparerForVSAFind : public KwSearchRequestPreparerForVSABrowse {
 public:
  using KwSearchRequestPreparerForVSABrowse::KwSearchRequestPreparerForVSABrowse;

  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

// Every version of the items, sorted by modification time, in one page of
// up to 100000, whatever paging the request asks for.
class KwSearchRequestPreparerForVSAViewAllVersions : public KwSearchRequestPreparerForVSABrowse {
 public:
  using KwSearchRequestPreparerForVSABrowse::KwSearchRequestPreparerForVSABrowse;

  CUrError SetSearchParameters(DM2ContentIndexing::SearchProcessingInfo& info,
                               databrowse::BrowseRequest& request) override;
  CUrError AddSortCriterias(DM2ContentIndexing::SearchProcessingInfo& info,
                            std::vector<databrowse::Query>& queries) override;
  CUrError AddPathFilters(DM2ContentIndexing::KWSearchGroup& group,
                          databrowse::BrowseRequest& request) override;
};

}  // namespace I2
