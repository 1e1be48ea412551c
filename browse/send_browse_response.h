// Replies to a browse requester from the results of a prepared search.
#pragma once

#include <memory>
#include <string>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/services/dm2_results_fetcher.h"

namespace I2 {

class BrowseResponseHandler;

// The browse event catalogue's message for a search that failed.
constexpr uint32_t kSearchFailedEventId = 0x0E000130;

// The query ids a browse request answers under. Queries are told apart by
// queryType (0 data, 1 aggregate with aggrType 4 count or 3 folder size, 2
// top/bottom); each kind answers under the id of its last query in the
// request, the empty id when it has none.
struct BrowseQueryIds {
  std::string data;
  std::string count;
  std::string folderSize;
  std::string topBottom;
};
BrowseQueryIds ReadBrowseQueryIds(const databrowse::BrowseRequest& request);

// Tells the requester that a search failed: error 1015 as the event
// kSearchFailedEventId, any other as its text, with error code 1. The
// sender's own result is dropped.
void ReportSearchFailure(BrowseResponseHandler& handler, const CUrError& err);

// Converts every result item of fetcher and hands it to the data query of
// request, then answers its count, folder-size, top/bottom and facet
// queries, each under its id from ReadBrowseQueryIds.
//
// Every item goes to the data id, also one whose conversion failed (with
// what the converter filled in). After the last item (error 61 from the
// fetcher): everything pending is flushed, then go the count (0 when it
// cannot be had), the total of the converter's folder-size map (only with
// a map), the converter's top and bottom results (only when there are
// some) and the fetcher's facets (only when their facet data is set, under
// the data id).
// A fetch that fails otherwise is reported to the requester once, error
// 1015 as the event kSearchFailedEventId, any other as its text, and
// returned unchanged; what was already handed on stays with the reply
// sender. Failures of the reply sender do not change the result. A null
// handler discards the replies; a null converter is error 22.
CUrError SendBrowseResponseFromKwSearchResponse(
    DM2ResultsFetcher& fetcher, databrowse::BrowseRequest& request,
    std::unique_ptr<GResultItem2BrowseDataConverter>& converter, BrowseResponseHandler* handler);

}  // namespace I2
