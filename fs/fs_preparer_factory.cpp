// The file-system application's search request preparer factories: which
// preparer prepares each browse operation.
#include <memory>

#include "fs/idx_lucene_fs_app.h"
#include "platform/runtime/job_info_browse.h"
#include "search/kw_search_request_preparers_fs.h"

namespace I2 {

namespace {

// Instantiates one preparer type and hands it back as the base type, so each type named below must
// derive from KwSearchRequestPreparer and accept these same three constructor arguments. jobInfo
// is passed on unchecked and may be null.
template <typename Preparer>
std::unique_ptr<KwSearchRequestPreparer> Make(char delimiter, bool caseSensitive,
                                              SolrBrowseJobInfo* jobInfo) {
  return std::make_unique<Preparer>(delimiter, caseSensitive, jobInfo);
}

}  // namespace

// Each call builds a new preparer that the caller owns. The delimiter, case sensitivity and job
// information are read at the call, so the job information object has to be set beforehand.
std::unique_ptr<KwSearchRequestPreparer> IdxLuceneFSApp::GetKwSearchRequestPreparer(
    BROWSE_REQ_OPTYPE opType) {
  const char delimiter = GetDelimiter();
  const bool caseSensitive = GetIsCaseSensitive();
  // Only a browse session's job information carries version filters; any
  // other kind of job gives the preparer none.
  SolrBrowseJobInfo* jobInfo = dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject());
  // Several operations share a preparer: 8 is prepared like 3, and 5 and 13 like 4.
  switch (static_cast<uint32_t>(opType)) {
    case 0: return Make<KwSearchRequestPreparerForFSBrowse>(delimiter, caseSensitive, jobInfo);
    case 2:
      return Make<KwSearchRequestPreparerForFSFilteredBrowse>(delimiter, caseSensitive, jobInfo);
    case 3:
    case 8: return Make<KwSearchRequestPreparerForFSRestore>(delimiter, caseSensitive, jobInfo);
    case 4:
    case 5:
    case 13:
      return Make<KwSearchRequestPreparerForFSViewAllVersions>(delimiter, caseSensitive, jobInfo);
    case 7: return Make<KwSearchRequestPreparerForFSSynthFull>(delimiter, caseSensitive, jobInfo);
    case 19: return Make<KwSearchRequestPreparerForFSErase>(delimiter, caseSensitive, jobInfo);
    case 21: return Make<KwSearchRequestPreparerForFSFindByGuid>(delimiter, caseSensitive, jobInfo);
    // Values without a case, such as 1 or 6, are prepared as a find, so the result is never null
    // and a new operation left out above raises no error.
    default: return Make<KwSearchRequestPreparerForFSFind>(delimiter, caseSensitive, jobInfo);
  }
}

// No operation type in the switch above leads to this preparer; callers have to ask for it here.
// The cast gives null outside a browse session, as there.
std::unique_ptr<KwSearchRequestPreparer>
IdxLuceneFSApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return Make<KwSearchRequestPreparerForFSFolderSize>(
      GetDelimiter(), GetIsCaseSensitive(), dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject()));
}

// Also outside the switch, with the same null job information when the current job is not a browse
// session.
std::unique_ptr<KwSearchRequestPreparer>
IdxLuceneFSApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return Make<KwSearchRequestPreparerForFSSizeDistrib>(
      GetDelimiter(), GetIsCaseSensitive(), dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject()));
}

}  // namespace I2
