/*
 * Turns one search into a run of single items by sending paged copies of the request and walking
 * each answer. Restart resets the position and loads the first page; FetchNext drains the held
 * page and calls FetchPage when it runs out. Two separate limits end the walk: the caller's
 * window, checked by WindowDone, and the server's results, tracked in m_exhausted.
 */
#include "platform/services/dm2_results_fetcher.h"

#include <algorithm>

#include "platform/messages/search_results.h"
#include "platform/services/service_settings.h"

namespace I2 {

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultItemAt;
using DM2ContentIndexing::ResultItemCount;
using DM2ContentIndexing::SearchProcessingInfo;

DM2ResultsFetcher::DM2ResultsFetcher(KwWebSrvrClient& client, KWSearchReq& request)
    : m_client(client), m_request(request) {
  // Negative values become 0, so a negative page size means no limit.
  if (const LxMessageBase* info = m_request.FindMessage(KWSearchReq::kProcessingInfo)) {
    m_windowStart = std::max<int64_t>(0, info->GetInt64(SearchProcessingInfo::kStartIndex));
    m_windowSize = std::max<int64_t>(0, info->GetInt64(SearchProcessingInfo::kPageSize));
  }
}

bool DM2ResultsFetcher::WindowDone() const {
  return m_windowSize != 0 && m_delivered >= m_windowSize;
}

CUrError DM2ResultsFetcher::Restart() {
  m_started = true;
  m_exhausted = false;
  m_nextOffset = m_windowStart;
  m_delivered = 0;
  m_total = 0;
  CUrError err = FetchPage();
  if (err.IsError()) return FXPUSH(err);
  m_facets.ClearAll();
  if (const LxMessageBase* facets = m_page.FindMessage(KWSearchResp::kFacetResults)) {
    // Copied out because FetchPage clears m_page before each later page.
    static_cast<LxMessageBase&>(m_facets) = *facets;
  }
  return err;
}

CUrError DM2ResultsFetcher::FetchPage() {
  int64_t rows = Services::ReadSearchPageSize();
  // The last page is cut to what the window still lacks: a window of 25 with a page size of 10
  // asks for 10, 10 and 5 rows when the pages come back full.
  if (m_windowSize != 0) rows = std::min<int64_t>(rows, m_windowSize - m_delivered);
  KWSearchReq page = m_request;
  LxMessageBase& info = page.GetMessage(KWSearchReq::kProcessingInfo);
  info.SetInt64(SearchProcessingInfo::kStartIndex, m_nextOffset);
  info.SetInt64(SearchProcessingInfo::kPageSize, rows);
  m_page.ClearAll();
  m_pageIndex = 0;
  m_onFirstPage = m_nextOffset == m_windowStart;
  CUrError err = m_client.SendKwSearchReq(page, m_page);
  if (err.IsError()) {
    m_exhausted = true;
    m_onFirstPage = false;  // a later FetchFirst asks again
    return FXPUSH(err);
  }
  const size_t count = ResultItemCount(m_page);
  if (const LxMessageBase* result = m_page.FindMessage(KWSearchResp::kResultInfo)) {
    m_total = static_cast<uint64_t>(std::max<int64_t>(0, result->GetInt64(ResultInfo::kTotalHits)));
  }
  // Advances by the items received, not the rows asked for, so a short page leaves no gap. From
  // start index 20 with 45 hits in all, pages of 10, 10 and 5 items move the offset to 30, 40 and
  // 45, which ends the search.
  m_nextOffset += static_cast<int64_t>(count);
  // An empty page ends the search even when the total says otherwise, so a
  // server that miscounts cannot keep the fetcher asking.
  m_exhausted = count == 0 || static_cast<uint64_t>(m_nextOffset) >= m_total;
  return CUrError::Success();
}

CUrError DM2ResultsFetcher::FetchFirst(GResultItem*& item) {
  item = nullptr;
  // A first page loaded by GetResultsCount is reused while none of its items was handed out.
  if (!(m_onFirstPage && m_delivered == 0)) {
    CUrError err = Restart();
    if (err.IsError()) return FXPUSH(err);
  }
  return FetchNext(item);
}

CUrError DM2ResultsFetcher::FetchNext(GResultItem*& item) {
  item = nullptr;
  // Restart sets m_started before it asks, so FetchFirst calling back into this method does not
  // recurse further.
  if (!m_started) return FetchFirst(item);
  for (;;) {
    if (WindowDone()) return FXERR(61, "No more search results");
    if (m_pageIndex < ResultItemCount(m_page)) {
      item = ResultItemAt(m_page, m_pageIndex);
      if (item == nullptr) return FXERR(22, "Search result [%zu] is no result item", m_pageIndex);
      ++m_pageIndex;
      ++m_delivered;
      return CUrError::Success();
    }
    if (m_exhausted) return FXERR(61, "No more search results");
    CUrError err = FetchPage();
    if (err.IsError()) return FXPUSH(err);
  }
}

CUrError DM2ResultsFetcher::GetResultsCount(unsigned long& count) {
  if (!m_started) {
    CUrError err = Restart();
    if (err.IsError()) return FXPUSH(err);
  }
  count = static_cast<unsigned long>(m_total);
  return CUrError::Success();
}

}  // namespace I2
