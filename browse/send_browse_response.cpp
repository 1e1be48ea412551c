/*
 * Drives a search's fetcher from its first item to its end and turns what it yields into replies
 * to the requester. The query ids are read before the first fetch, since the data replies and the
 * closing answers go out under them. Items pass one at a time from fetcher through converter to
 * handler; the closing answers are asked of fetcher and converter after the loop, and a failed
 * search skips them.
 */
#include "browse/send_browse_response.h"

#include <string>

#include "browse/discarding_browse_response_handler.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/ev_message_container.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {

namespace {

using databrowse::AggregateParam;
using databrowse::BrowseRequest;
using databrowse::Query;

// The normal end also arrives as an error, so it stops the fetch loop like a failure does and is
// told apart afterwards.
constexpr int kEndOfResults = 61;
constexpr int kSearchFailed = 1015;

void SendAggregate(BrowseResponseHandler& handler, const std::string& id, int64_t value) {
  databrowse::AggregateResult result;
  result.SetInt64(databrowse::AggregateResult::kAggrValue, value);
  handler.HandleAggregateQueryResult(id, result);
}

// The answers that follow the last item.
void SendQueryAnswers(DM2ResultsFetcher& fetcher, GResultItem2BrowseDataConverter& converter,
                      BrowseResponseHandler& handler, const BrowseQueryIds& ids) {
  // Flushed first so that items still pending go out ahead of the answers.
  handler.FlushAll();
  unsigned long count = 0;
  fetcher.GetResultsCount(count);
  if (!ids.count.empty()) SendAggregate(handler, ids.count, static_cast<int64_t>(count));
  SolrBrowseFolderSizeMap* sizes = converter.GetFolderSizeMap();
  if (!ids.folderSize.empty() && sizes != nullptr) {
    SendAggregate(handler, ids.folderSize, static_cast<int64_t>(sizes->GetTotalSize()));
  }
  if (!ids.topBottom.empty() && !converter.GetTopBottomResults().empty()) {
    handler.HandleTopBottomQueryResult(ids.topBottom, converter.GetTopBottomResults());
  }
  databrowse::FacetResults& facets = fetcher.GetFacetResults();
  // Unlike the answers above, this one has no test for an empty id.
  if (facets.isSet(databrowse::FacetResults::kFacetData)) {
    handler.HandleFacetQueryResults(ids.data, facets);
  }
}

}  // namespace

void ReportSearchFailure(BrowseResponseHandler& handler, const CUrError& err) {
  if (FXErrorUtil::GetErrNo(err) == kSearchFailed) {
    EvMessageContainer event;
    event.SetMessageID(kSearchFailedEventId, true);
    handler.SendErrorMessage(event, databrowse::BROWSE_ERROR_GENERIC);
  } else {
    handler.SendErrorMessage(err.AsString(), databrowse::BROWSE_ERROR_GENERIC);
  }
}

BrowseQueryIds ReadBrowseQueryIds(const BrowseRequest& request) {
  BrowseQueryIds ids;
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    const std::string id = query.GetString(Query::kQueryId);
    const int64_t type = query.GetInt64(Query::kQueryType);
    if (type == 0) {
      // A later query of the same kind overwrites the earlier id: data "a", count "b", data "c"
      // leaves data "c" and count "b".
      ids.data = id;
    } else if (type == 2) {
      ids.topBottom = id;
    } else if (type == 1) {
      const LxMessageBase* param = query.FindMessage(Query::kAggrParam);
      // Without the parameter message the type reads as 0, which matches neither aggregate, so the
      // query is passed over.
      const int64_t aggrType = param != nullptr ? param->GetInt64(AggregateParam::kAggrType) : 0;
      if (aggrType == 4) ids.count = id;
      if (aggrType == 3) ids.folderSize = id;
    }
  }
  return ids;
}

CUrError SendBrowseResponseFromKwSearchResponse(
    DM2ResultsFetcher& fetcher, BrowseRequest& request,
    std::unique_ptr<GResultItem2BrowseDataConverter>& converter, BrowseResponseHandler* handler) {
  // Returned before anything is sent: only the caller learns of this error.
  if (!converter) return FXERR(22, "No result converter for the browse replies");
  DiscardingBrowseResponseHandler nowhere;
  BrowseResponseHandler& replies = handler != nullptr ? *handler : nowhere;
  const BrowseQueryIds ids = ReadBrowseQueryIds(request);

  DM2ContentIndexing::GResultItem* item = nullptr;
  CUrError err = fetcher.FetchFirst(item);
  while (!err.IsError()) {
    // Made anew for each item, so no field of the previous one carries over. A null item still
    // sends a reply, with this empty message.
    databrowse::BrowseData data;
    if (item != nullptr) converter->Convert(*item, data);  // sent whatever it filled in
    replies.HandleDataQueryResult(ids.data, data);
    err = fetcher.FetchNext(item);
  }
  // A search without results gets 61 from FetchFirst: no data reply goes out, but the closing
  // answers do.
  if (FXErrorUtil::GetErrNo(err) != kEndOfResults) {
    ReportSearchFailure(replies, err);
    return err;
  }
  SendQueryAnswers(fetcher, *converter, replies, ids);
  return CUrError::Success();
}

}  // namespace I2
