// The all-versions, list-media and erase operations of the file-system
// application. The first two run their search whole through the web-server
// client and walk the items of the answer themselves; erase hands its
// search to the web server, which does the erasing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_req_optype.h"
#include "browse/discarding_browse_response_handler.h"
#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "browse/send_browse_response.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/path_utils.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/search_results.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/job_info.h"
#include "platform/services/restore_result_processor.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

namespace {

using databrowse::BrowseData;
using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultItemAt;
using DM2ContentIndexing::ResultItemCount;
using DM2ContentIndexing::ResultSet;
using DM2ContentIndexing::SearchProcessingInfo;

// The data replies of all versions always go under this id, whatever the
// request's data query is called: the requester files them there.
const char kAllVersionsDataQueryId[] = "0";
// Serves both as the page size asked for and as the step to the next page in ListMedia. The two
// must stay equal, or items would be skipped or listed twice.
constexpr uint64_t kListMediaPageSize = 1000;

// Fills search from the request with the preparer of the operation. A missing preparer is an
// error, so callers never send a search that nobody filled in.
CUrError PrepareSearch(IdxLuceneFSApp& app, BROWSE_REQ_OPTYPE opType, BrowseRequest& request,
                       KWSearchReq& search) {
  std::unique_ptr<KwSearchRequestPreparer> preparer = app.GetKwSearchRequestPreparer(opType);
  if (preparer == nullptr) {
    return FXERR(22, "No search request preparer for browse operation %d",
                 static_cast<int>(opType));
  }
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// The version numbers the request's versions paths name, sorted; empty
// when no path names any (then every version is wanted).
std::vector<uint64_t> RequestedVersions(const BrowseRequest& request) {
  // The numbers of all paths are gathered in one list, so a version named by any of them is
  // wanted. A number named twice does no harm, as the list is only searched for membership.
  std::vector<uint64_t> versions;
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    const std::string path = request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath);
    isVersionsPath(path.c_str(), &versions);
  }
  // IsWanted does a binary search, which needs this order.
  std::sort(versions.begin(), versions.end());
  return versions;
}

// With {2, 5} requested, versions 2 and 5 pass and 3 does not; with an empty list every version
// passes.
bool IsWanted(const std::vector<uint64_t>& requested, uint64_t version) {
  return requested.empty() || std::binary_search(requested.begin(), requested.end(), version);
}

// Whether some entry of the request's paths has a path text. The root
// ("/" or "\\") is a path like any other.
bool NamesAnyPath(const BrowseRequest& request) {
  // An entry whose path text is empty does not count, so a list made up only of such entries is
  // treated like no list at all.
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    if (!request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath).empty()) return true;
  }
  return false;
}

// The search's total, read as a count: a negative one counts nothing.
uint64_t TotalHits(const KWSearchResp& response) {
  // An answer without result info also counts as 0. The clamp matters because the value becomes
  // unsigned: -1 would otherwise turn into a huge total and keep the paging of ListMedia going.
  const LxMessageBase* info = response.FindMessage(KWSearchResp::kResultInfo);
  const int64_t total = info != nullptr ? info->GetInt64(ResultInfo::kTotalHits) : 0;
  return total > 0 ? static_cast<uint64_t>(total) : 0;
}

// Turns a null entry into an error, so that callers can dereference item once this has succeeded.
CUrError ItemAt(KWSearchResp& response, size_t i, GResultItem*& item) {
  item = ResultItemAt(response, i);
  if (item == nullptr) return FXERR(22, "Search result [%zu] is no result item", i);
  return CUrError::Success();
}

// Where the selected versions of ViewAllVersions go.
enum class VersionsTarget { kRestoreResults, kPrediction, kDataReplies };

// The restore flag is tested first and wins: a request with the flag set and operation type 6 goes
// to the restore results. Header, request info and flags may each be absent, which reads as the
// flag not being set.
VersionsTarget TargetOf(const BrowseRequest& request) {
  const LxMessageBase* header = request.FindMessage(BrowseRequest::kHeader);
  const LxMessageBase* info =
      header != nullptr ? header->FindMessage(databrowse::BrowseHeader::kReqInfo) : nullptr;
  const LxMessageBase* flags =
      info != nullptr ? info->FindMessage(databrowse::BrowseReqInfo::kFlags) : nullptr;
  if (flags != nullptr && flags->GetInt64(databrowse::BrowseReqFlags::kRestore) != 0) {
    return VersionsTarget::kRestoreResults;
  }
  if (request.GetInt64(BrowseRequest::kOpType) == 6) return VersionsTarget::kPrediction;
  return VersionsTarget::kDataReplies;
}

}  // namespace

// Runs one search, numbers its hits by position, converts the wanted ones and hands each to the
// target read from the request. The target does not come from the operation number, so the three
// operations dispatched here share this code. An error from a target ends the walk, and versions
// handed on before it are not taken back.
CUrError IdxLuceneFSApp::ViewAllVersions(
    databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
    std::unique_ptr<GResultItem2BrowseDataConverter>& converter, RestoreResultProcessor& results) {
  if (!converter) return FXERR(22, "No result converter for the versions");
  KWSearchReq search;
  CUrError err = PrepareSearch(*this, BROWSE_OP_ALL_VERSIONS, request, search);
  if (err.IsError()) return FXPUSH(err);

  // Lets the code below use sender without null tests when nobody is waiting for replies.
  DiscardingBrowseResponseHandler nowhere;
  BrowseResponseHandler& sender = replies != nullptr ? *replies : nowhere;
  const VersionsTarget target = TargetOf(request);
  const std::vector<uint64_t> requested = RequestedVersions(request);
  const BrowseQueryIds ids = ReadBrowseQueryIds(request);

  KWSearchResp response;
  err = m_webClient.SendKwSearchReq(search, response);
  if (err.IsError()) return FXPUSH(err);

  databrowse::LogicalMedia media;
  const size_t count = ResultItemCount(response);
  for (size_t i = 0; i < count; ++i) {
    // A version's number is its place in the answer, counted from 1, so it depends on the order
    // the search returns. With versions 1 and 3 requested and four hits, the hits at i = 0 and i =
    // 2 are sent. The count must therefore run over every hit, wanted or not; a requested number
    // beyond the last hit matches nothing.
    const uint64_t version = i + 1;
    if (!IsWanted(requested, version)) continue;
    GResultItem* item = nullptr;
    err = ItemAt(response, i, item);
    if (err.IsError()) return FXPUSH(err);
    BrowseData data;
    converter->Convert(*item, data);  // handed on with whatever it filled in
    // Set after Convert, so the position-based number replaces anything the converter may have put
    // in this field.
    data.SetInt64(BrowseData::kVersionNumber, static_cast<int64_t>(version));
    switch (target) {
      case VersionsTarget::kRestoreResults:
        err = results.ProcessBrowseData(data);
        break;
      case VersionsTarget::kPrediction:
        // The same media object is passed for every version, so the handler can carry its state
        // from one to the next.
        err = sender.HandlePredictionResult(ids.data, data, media);
        break;
      case VersionsTarget::kDataReplies:
        err = sender.HandleDataQueryResult(kAllVersionsDataQueryId, data);
        break;
    }
    if (err.IsError()) return FXPUSH(err);
  }

  // What the handler still holds in media after the last version goes out here; without this the
  // end of the prediction would be missing.
  if (target == VersionsTarget::kPrediction) {
    err = sender.SendPredictionResult(ids.data, media);
    if (err.IsError()) return FXPUSH(err);
  }
  sender.FlushAll();
  // An empty id means the request has no count query, and then no total is sent. If version 2
  // alone was requested and the search found 7, the total is 7.
  if (!ids.count.empty()) {
    // Every version found, not only those sent.
    databrowse::AggregateResult total;
    total.SetInt64(databrowse::AggregateResult::kAggrValue,
                   static_cast<int64_t>(TotalHits(response)));
    sender.HandleAggregateQueryResult(ids.count, total);
  }
  EV_LOG(m_logger, 0, "Processed browse request");
  return CUrError::Success();
}

// Pages through the search and feeds each item to the handler's prediction, which keeps its
// running state in one media object across all pages. A failed page, item or handler call ends the
// listing with an error, though replies already sent stay sent.
CUrError IdxLuceneFSApp::ListMedia(databrowse::BrowseRequest& request,
                                   BrowseResponseHandler* replies,
                                   std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  EV_LOG(m_logger, 0, "Processing browse request");
  if (!converter) return FXERR(22, "No result converter for the media listing");
  DiscardingBrowseResponseHandler nowhere;
  BrowseResponseHandler& sender = replies != nullptr ? *replies : nowhere;
  const std::string dataQueryId = ReadBrowseQueryIds(request).data;
  KWSearchReq search;
  CUrError err = PrepareSearch(*this, BROWSE_OP_LIST_MEDIA, request, search);
  if (err.IsError()) return FXPUSH(err);

  databrowse::LogicalMedia media;
  uint64_t start = 0;
  uint64_t total = 0;
  do {
    // Asked before each page, so a stop takes effect between two searches and not within one. Work
    // without a job object cannot be stopped this way.
    IndexingJobInfo* job = GetJobInfoObject();
    if (job != nullptr && job->ShouldQuitJob()) {
      return FXERR(1003, "Service shutdown or quit recived");
    }
    // The same search is sent again for every page with only its paging changed; this replaces any
    // start and page size the preparer chose.
    LxMessageBase& paging = search.GetMessage(KWSearchReq::kProcessingInfo);
    paging.SetInt64(SearchProcessingInfo::kStartIndex, static_cast<int64_t>(start));
    paging.SetInt64(SearchProcessingInfo::kPageSize, static_cast<int64_t>(kListMediaPageSize));
    KWSearchResp page;
    err = m_webClient.SendKwSearchReq(search, page);
    if (err.IsError()) return FXPUSH(err);
    // Read anew from every page, so the loop follows the latest total if the index changes
    // meanwhile.
    total = TotalHits(page);
    const size_t count = ResultItemCount(page);
    for (size_t i = 0; i < count; ++i) {
      GResultItem* item = nullptr;
      err = ItemAt(page, i, item);
      if (err.IsError()) return FXPUSH(err);
      BrowseData data;
      converter->Convert(*item, data);  // handed on with whatever it filled in
      err = sender.HandlePredictionResult(dataQueryId, data, media);
      if (err.IsError()) return FXPUSH(err);
    }
    // Advances by the page size and not by the items received, so a short page does not shift the
    // next one. A total of 2500 gives pages at 0, 1000 and 2000, then 3000 ends the loop. A total
    // of 0 still costs one search, as the test comes last.
    start += kListMediaPageSize;
  } while (start < total);

  // Without an archive file id the media object names nothing to report, so no closing reply is
  // sent.
  if (media.isSet(databrowse::LogicalMedia::kAfileId)) {
    sender.SendPredictionResult(dataQueryId, media);
  }
  sender.FlushAll();
  EV_LOG(m_logger, 0, "Processed browse request");
  return CUrError::Success();
}

// Submits the erase search and returns; the requester's handler is left unnamed because no reply
// is sent from here.
CUrError IdxLuceneFSApp::Erase(databrowse::BrowseRequest& request, BrowseResponseHandler*) {
  // Refused before a search is even prepared, because the web server erases what the search
  // selects. The root still passes, so erasing everything has to be asked for by name.
  if (!NamesAnyPath(request)) {
    return FXERR(22, "Erase request names no path; nothing submitted");
  }
  KWSearchReq search;
  CUrError err = PrepareSearch(*this, BROWSE_OP_ERASE, request, search);
  if (err.IsError()) return FXPUSH(err);
  err = m_webClient.SubmitEraseReq(search);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
