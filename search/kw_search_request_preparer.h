// The search request preparer: turns one browse request into the search
// request that the web server runs against the index.
//
// A preparer serves one preparation: the owner constructs it, calls
// PrepareKWSearchRequest once with a fresh search request, runs the search
// and destroys it (through this base when it came from the application's
// preparer factory). Preparers do no input or output, start no thread and
// take no lock.
#pragma once

#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/dm2_content_indexing.h"

namespace databrowse {
class BrowseRequest;
}  // namespace databrowse

namespace I2 {

class SolrBrowseJobInfo;

class KwSearchRequestPreparer {
 public:
  // jobInfo (may be null) is the browse job of the request; it outlives
  // the preparer and is not owned.
  KwSearchRequestPreparer(char delimiter, bool caseSensitive, SolrBrowseJobInfo* jobInfo);
  virtual ~KwSearchRequestPreparer();
  KwSearchRequestPreparer(const KwSearchRequestPreparer&) = delete;
  KwSearchRequestPreparer& operator=(const KwSearchRequestPreparer&) = delete;

  // Fills `search` for `browse`.
  virtual CUrError PrepareKWSearchRequest(DM2ContentIndexing::KWSearchReq& search,
                                          databrowse::BrowseRequest& browse) = 0;

  // Appends the condition (field, op, the one value) to the group's filter,
  // making the filter when the group has none. Always succeeds.
  CUrError AddFilterFieldToSearchGroup(std::string field, std::string value,
                                       DM2ContentIndexing::KWSearchGroup& group,
                                       DM2ContentIndexing::IRBooleanOperator op);

  char GetDelimiter() const { return delimiter; }
  bool IsCaseSensitive() const { return caseSensitive; }
  SolrBrowseJobInfo* GetJobInfo() const { return jobInfo; }

 protected:
  const char delimiter;      // path separator of the application
  const bool caseSensitive;  // whether the application's paths compare by case
  SolrBrowseJobInfo* const jobInfo;
  Utils::DbgLogger logger;
};

}  // namespace I2
