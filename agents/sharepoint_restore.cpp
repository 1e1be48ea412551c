// The SharePoint restore: the parent folders of the restore paths first,
// so that the restore can recreate them, then everything below the paths,
// every version included.
#include <string>
#include <vector>

#include "agents/idx_sharepoint_app.h"
#include "agents/kw_search_request_preparers_sharepoint.h"
#include "browse/send_browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/dm2_results_fetcher.h"
#include "platform/services/restore_result_processor.h"

namespace I2 {

using databrowse::BrowseRequest;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;

namespace {
// The fetcher reports the end of the results as an error with this number, so it has to be told
// apart from real failures.
constexpr int kEndOfResults = 61;
}  // namespace

CUrError IdxSharePointApp::Restore(BrowseRequest& request, BrowseResponseHandler* replies,
                                   RestoreResultProcessor& results) {
  // A failure here ends the restore before any item below the paths is read.
  CUrError err = FetchParentsRecursivelyForRestorePaths(request, replies, results);
  if (err.IsError()) return FXPUSH(err);
  return IdxLuceneFSApp::Restore(request, replies, results);
}

// The request is taken by value because preparing needs a modifiable one, while Restore goes on to
// use the caller's request for the main search.
CUrError IdxSharePointApp::FetchParentsRecursivelyForRestorePaths(BrowseRequest request,
                                                                  BrowseResponseHandler* replies,
                                                                  RestoreResultProcessor& results) {
  KWSearchReq search;
  // The cast yields null when the job info is of another type, and the preparer is then built with
  // a null pointer.
  KwSearchRequestPreparerForSharePointFetchParentGUID preparer(
      GetDelimiter(), GetIsCaseSensitive(), dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject()));
  CUrError err = preparer.PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);

  DM2ResultsFetcher fetcher(m_webClient, search);
  GResultItem* item = nullptr;
  // The loop ends only on an error, the end of results included. A search that finds no parents
  // stops at FetchFirst and still counts as success below.
  for (err = fetcher.FetchFirst(item); !err.IsError(); err = fetcher.FetchNext(item)) {
    CUrError taken = results.ProcessResultItem(*item, GetDelimiter());
    // An item that cannot be processed ends the fetch without a report to replies; only errors of
    // the search itself are reported.
    if (taken.IsError()) return FXPUSH(taken);
  }
  if (FXErrorUtil::GetErrNo(err) == kEndOfResults) return CUrError::Success();
  if (replies != nullptr) ReportSearchFailure(*replies, err);
  return FXPUSH(err);
}

CUrError IdxSharePointApp::ProcessRestoreResultItemList(std::vector<GResultItem>* items,
                                                        std::string&,
                                                        RestoreResultProcessor& results) {
  // A null list counts as an empty one. Otherwise the items are processed in order, and the first
  // failure leaves the rest untouched.
  if (items == nullptr) return CUrError::Success();
  for (GResultItem& item : *items) {
    CUrError err = results.ProcessResultItem(item, GetDelimiter());
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

}  // namespace I2
