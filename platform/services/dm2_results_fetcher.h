// Runs a prepared search through the web-server client and hands out its
// result items one by one, asking for them a page at a time.
//
//   DM2ResultsFetcher fetcher(client, request);
//   GResultItem* item = nullptr;
//   for (CUrError err = fetcher.FetchFirst(item); !err.IsError(); err = fetcher.FetchNext(item))
//     use(*item);
//   // the loop ends with error 61 after the last item; any other error is
//   // a failure of the search (1015 when the web server reported one)
//
// The request is copied at construction. Its start index and page size, when
// set, are the window of results wanted (from that index, that many); unset,
// every result from the first on. Pages of the search page size of the
// settings are asked for with the copy's start index and page size set.
// An item belongs to the fetcher and stays valid until the next fetch.
#pragma once

#include <cstdint>

#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/kw_web_srvr_client.h"

#pragma GCC visibility push(default)

namespace I2 {

class DM2ResultsFetcher {
 public:
  DM2ResultsFetcher(KwWebSrvrClient& client, DM2ContentIndexing::KWSearchReq& request);
  DM2ResultsFetcher(const DM2ResultsFetcher&) = delete;
  DM2ResultsFetcher& operator=(const DM2ResultsFetcher&) = delete;

  // The first result (the search runs again from its start, unless only
  // its count was asked for so far).
  CUrError FetchFirst(DM2ContentIndexing::GResultItem*& item);
  // The next result; the first when nothing was fetched yet.
  CUrError FetchNext(DM2ContentIndexing::GResultItem*& item);
  // The number of results the search found in all.
  CUrError GetResultsCount(unsigned long& count);
  // The facets of the search, from its first page.
  databrowse::FacetResults& GetFacetResults() { return m_facets; }
  // The request as received.
  const DM2ContentIndexing::KWSearchReq& GetRequest() const { return m_request; }

 private:
  CUrError Restart();
  CUrError FetchPage();
  bool WindowDone() const;

  KwWebSrvrClient& m_client;
  DM2ContentIndexing::KWSearchReq m_request;
  int64_t m_windowStart = 0;
  int64_t m_windowSize = 0;  // 0: no limit

  bool m_started = false;
  bool m_exhausted = false;   // the server has no further page
  int64_t m_nextOffset = 0;   // start index of the next page to ask for
  uint64_t m_total = 0;       // totalHits of the search
  DM2ContentIndexing::KWSearchResp m_page;
  size_t m_pageIndex = 0;
  bool m_onFirstPage = false;  // the page held is the window's first
  int64_t m_delivered = 0;
  databrowse::FacetResults m_facets;
};

}  // namespace I2

#pragma GCC visibility pop
