// The browse operations of the file-system application: the entry of every
// browse request, its operation number, and the operations each number
// runs.
#include <memory>

#include "browse/browse_req_optype.h"
#include "browse/discarding_browse_response_handler.h"
#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "browse/send_browse_response.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/dm2_results_fetcher.h"
#include "platform/services/restore_result_processor.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

// Wraps the request in a processor that lives for this one call and calls back into this object:
// its constructor asks for the operation number, and its Process runs Browse, Find, Restore or
// whichever operation the number selects. The processor works on its own copy of the request, so
// the caller's message is not the one the operations see.
CUrError IdxLuceneFSApp::ProcessBrowseReq(databrowse::BrowseRequest* request,
                                          BrowseResponseHandler* replies) {
  // Checked here because the processor's constructor dereferences the request straight away to
  // copy it.
  if (request == nullptr) return FXERR(22, "No browse request to process");
  // Without a requester (a live update refreshing what it keeps) the
  // browse still runs; its replies go nowhere.
  DiscardingBrowseResponseHandler nowhere;
  // The processor keeps only a pointer to the handler, so the discarding one is declared before it
  // and outlives it.
  BrowseRequestProcessor processor(request, replies != nullptr ? replies : &nowhere,
                                   GetJobInfoObject(), this);
  CUrError err = processor.Process();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Asked once per request, by the processor's constructor; the answer decides both what is prepared
// and which operation is dispatched.
BROWSE_REQ_OPTYPE IdxLuceneFSApp::GetBrowseReqOpType(databrowse::BrowseRequest& request) {
  return FsBrowseReqOpType(request);
}

// ---- Browse and find -------------------------------------------------------

namespace {

// Prepares the search of the operation, runs it page by page and replies
// with its converted results.
CUrError SearchAndReply(IdxLuceneFSApp& app, BROWSE_REQ_OPTYPE opType,
                        databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                        std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  // The operation number is all that sets browse, find, filtered browse and find by GUID apart
  // here; each number gets its own preparer, and a number without one is an error rather than an
  // empty reply.
  std::unique_ptr<KwSearchRequestPreparer> preparer = app.GetKwSearchRequestPreparer(opType);
  if (preparer == nullptr) {
    return FXERR(22, "No search request preparer for browse operation %d",
                 static_cast<int>(opType));
  }
  DM2ContentIndexing::KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  DM2ResultsFetcher fetcher(app.webClient(), search);
  err = SendBrowseResponseFromKwSearchResponse(fetcher, request, converter, replies);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Prepares a search and runs it whole into response.
CUrError SearchWhole(IdxLuceneFSApp& app, KwSearchRequestPreparer& preparer,
                     databrowse::BrowseRequest& request,
                     DM2ContentIndexing::KWSearchResp& response) {
  // A single send with no paging: how many hits come back is settled by what the preparer put into
  // the search, and no further page is asked for.
  DM2ContentIndexing::KWSearchReq search;
  CUrError err = preparer.PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = app.webClient().SendKwSearchReq(search, response);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Records the sizes of the folders below the request's first path in the
// session's map, once per path and session. A request without a path has
// no folder to size.
CUrError PopulateFolderSizes(IdxLuceneFSApp& app, databrowse::BrowseRequest& request,
                             SolrBrowseFolderSizeMap& sizes) {
  std::unique_ptr<KwSearchRequestPreparer> preparer =
      app.GetKwSearchRequestPreparerForBrowseFolderSize();
  // Both cases count as success, since missing folder sizes must not stop the browse. The test
  // also guards the read of path 0 below.
  if (preparer == nullptr || request.ListSize(databrowse::BrowseRequest::kPaths) == 0) {
    return CUrError::Success();
  }
  // Only the first path is looked up and recorded, even when the request carries several.
  const std::string path = request.ListAt(databrowse::BrowseRequest::kPaths, 0)
                               .GetString(databrowse::BrowsePath::kPath);
  // Spares the extra search when the session already has this path. A search that fails returns
  // before Populate, so it records nothing for the path.
  if (sizes.IsPopulated(path)) return CUrError::Success();
  DM2ContentIndexing::KWSearchResp response;
  CUrError err = SearchWhole(app, *preparer, request, response);
  if (err.IsError()) return FXPUSH(err);
  err = sizes.Populate(path, response, app.GetDelimiter());
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Query type 2 marks a top/bottom query. One is enough to need the search, because a single answer
// serves them all: with query types 0, 2, 2 the loop ends at the second entry.
bool HasTopBottomQuery(const databrowse::BrowseRequest& request) {
  const size_t count = request.ListSize(databrowse::BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(databrowse::BrowseRequest::kQueries, i);
    if (query.GetInt64(databrowse::Query::kQueryType) == 2) return true;
  }
  return false;
}

// The largest and smallest items, searched once for all the request's
// top/bottom queries and held by the converter for the replies.
CUrError SearchSizeDistribution(IdxLuceneFSApp& app, databrowse::BrowseRequest& request,
                                GResultItem2BrowseDataConverter& converter) {
  // Spares requests without a top/bottom query the cost of a second search.
  if (!HasTopBottomQuery(request)) return CUrError::Success();
  std::unique_ptr<KwSearchRequestPreparer> preparer =
      app.GetKwSearchRequestPreparerForBrowseSizeDistribution();
  if (preparer == nullptr) return CUrError::Success();
  DM2ContentIndexing::KWSearchResp response;
  CUrError err = SearchWhole(app, *preparer, request, response);
  if (err.IsError()) return FXPUSH(err);
  // The converter must hold these results before the main search runs, because they go out with
  // that search's replies.
  converter.ConvertToTopBottomResults(request, response);
  return CUrError::Success();
}

}  // namespace

// With folder sizing switched on, up to two extra searches run first, for folder sizes and for the
// largest and smallest items, and their results are handed to the converter. The main search comes
// last because its replies draw on both. An error in either extra search ends the browse before
// anything of the main search is sent.
CUrError IdxLuceneFSApp::Browse(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                                std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  Utils::ConfigLoader config;
  // The lookup's result is not tested: if it writes nothing, this 0 stands and the browse goes
  // straight to the main search.
  int computeFolderSizes = 0;
  config.GetProperty(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE, "", computeFolderSizes);
  if (computeFolderSizes != 0) {
    // Needed only in this branch, which dereferences the converter itself.
    if (converter == nullptr) return FXERR(22, "No result converter for the browse");
    // Only a browse session keeps folder sizes; other work sizes nothing.
    auto* session = dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject());
    // The cast gives null for a missing job as well as for a job of another kind, so both end up
    // without a map.
    SolrBrowseFolderSizeMap* sizes = session != nullptr ? session->GetFolderSizeMap() : nullptr;
    if (sizes != nullptr) {
      CUrError err = PopulateFolderSizes(*this, request, *sizes);
      if (err.IsError()) return FXPUSH(err);
    }
    // Set even when null, so that the converter is told there are no sizes. The map belongs to the
    // session; the converter gets only a pointer to it.
    converter->setFolderSizeMap(sizes);
    // Does not depend on the session: top/bottom queries are answered even where no folder sizes
    // are kept.
    CUrError err = SearchSizeDistribution(*this, request, *converter);
    if (err.IsError()) return FXPUSH(err);
  }
  CUrError err = SearchAndReply(*this, BROWSE_OP_BROWSE, request, replies, converter);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Goes straight to its search: the folder-size setting that Browse reads has no effect here.
CUrError IdxLuceneFSApp::Find(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                              std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  CUrError err = SearchAndReply(*this, BROWSE_OP_FIND, request, replies, converter);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Like Find, runs no size searches first; the narrowing of the results comes from the preparer
// chosen for this operation number.
CUrError IdxLuceneFSApp::FilteredBrowse(
    databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
    std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  CUrError err = SearchAndReply(*this, BROWSE_OP_FILTERED_BROWSE, request, replies, converter);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// The GUIDs are not examined here; turning the request into a search for them is left to this
// operation's preparer.
CUrError IdxLuceneFSApp::FindByTurboGuid(
    databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
    std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  CUrError err = SearchAndReply(*this, BROWSE_OP_FIND_BY_GUID, request, replies, converter);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
