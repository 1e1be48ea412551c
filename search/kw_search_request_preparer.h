// The search request preparer: turns one browse request into the search
// request that the web server runs against the index.
//
// Preparers are made by the application's preparer factory for one
// preparation and destroyed by the caller through this base.
#pragma once

#include "platform/base/ur_error.h"

namespace databrowse {
class BrowseRequest;
}  // namespace databrowse

namespace DM2ContentIndexing {
class KWSearchReq;
}  // namespace DM2ContentIndexing

namespace I2 {

class KwSearchRequestPreparer {
 public:
  virtual ~KwSearchRequestPreparer() = default;

  // Fills `search` for `browse`.
  virtual CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                          databrowse::BrowseRequest& browse) = 0;
};

}  // namespace I2
