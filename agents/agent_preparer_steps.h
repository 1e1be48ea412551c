// Steps the agent preparers build on the file-system find preparer share.
//
// The agents' indexes carry no content-indexing state groups and no
// archive-file version filters, so their preparers run the find pipeline
// without those two steps, and keep all their conditions in one group of
// the search request.
#pragma once

#include <cstdint>
#include <memory>

#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/runtime/job_info_browse.h"
#include "search/kw_search_request_preparer_fs_find.h"

namespace I2 {

// The find pipeline without its common-filter and version-filter steps:
// site mode, subclient security, file filters, processing information,
// user, keyword, each through the preparer's own hooks. The first failing
// step ends it with its error.
CUrError PrepareAgentSearch(KwSearchRequestPreparerForFSFind& preparer,
                            DM2ContentIndexing::KWSearchReq& search,
                            databrowse::BrowseRequest& request);

// The job the request's job filter names (in the filter set of its
// advanced configuration); 0 without one.
int64_t JobIdOf(const databrowse::BrowseRequest& request);

// The request's first data query (type 0); null when it has none.
databrowse::Query* FirstDataQuery(databrowse::BrowseRequest& request);

// The criteria of the request's first data query as conditions of group,
// through the preparer's own criteria hook, and the query's facet and
// statistics request copied into the search. Nothing without a data query;
// the hook's error is returned and the facets are then not copied.
CUrError AddDataQueryConditions(KwSearchRequestPreparerForFSFind& preparer,
                                DM2ContentIndexing::KWSearchGroup& group,
                                DM2ContentIndexing::KWSearchReq& search,
                                databrowse::BrowseRequest& request);

// A new preparer of class Preparer for app: the application's delimiter,
// case rule and browse job information (none outside a browse session).
template <typename Preparer>
std::unique_ptr<KwSearchRequestPreparer> MakeAgentPreparer(IdxLuceneFSApp& app) {
  return std::make_unique<Preparer>(app.GetDelimiter(), app.GetIsCaseSensitive(),
                                    dynamic_cast<SolrBrowseJobInfo*>(app.GetJobInfoObject()));
}

}  // namespace I2
