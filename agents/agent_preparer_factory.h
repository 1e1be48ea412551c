// Making the search request preparers of an agent application's factory.
#pragma once

#include <memory>

#include "fs/idx_lucene_fs_app.h"
#include "platform/runtime/job_info_browse.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

// A new preparer of class Preparer for app: the application's delimiter,
// case rule and browse job information (none outside a browse session).
template <typename Preparer>
std::unique_ptr<KwSearchRequestPreparer> MakeAgentPreparer(IdxLuceneFSApp& app) {
  return std::make_unique<Preparer>(app.GetDelimiter(), app.GetIsCaseSensitive(),
                                    dynamic_cast<SolrBrowseJobInfo*>(app.GetJobInfoObject()));
}

}  // namespace I2
