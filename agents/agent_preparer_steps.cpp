/*
 * Fills a search request from a browse request by calling a preparer's hooks in a fixed order, and
 * reads the parts of the browse request that several preparers need. PrepareAgentSearch drives the
 * hooks. A preparer's SetFileFilters can in turn call AddDataQueryConditions, which finds the
 * query with FirstDataQuery and hands it back to the preparer's AddFiltersFromDataQuery. What one
 * step has written into the search is not undone when a later one fails, so the search is usable
 * only after success.
 */
#include "agents/agent_preparer_steps.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;

CUrError PrepareAgentSearch(KwSearchRequestPreparerForFSFind& preparer, KWSearchReq& search,
                            BrowseRequest& request) {
  preparer.SetSiteMode(search, request);
  CUrError err = preparer.SetTovelFilter(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = preparer.SetFileFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = preparer.SetSearchProcessingInfo(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = preparer.SetUserInformation(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = preparer.SetKwSearchKeyWord(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

int64_t JobIdOf(const BrowseRequest& request) {
  // A missing level is carried down as null instead of being followed. The caller cannot tell the
  // resulting 0 from a job filter whose number is 0.
  const LxMessageBase* config = request.FindMessage(BrowseRequest::kAdvConfig);
  const LxMessageBase* filters =
      config != nullptr ? config->FindMessage(databrowse::BrowseAdvConfig::kFilterSet) : nullptr;
  const LxMessageBase* job =
      filters != nullptr ? filters->FindMessage(databrowse::BrowseFilterSet::kJobFilter) : nullptr;
  return job != nullptr ? job->GetInt64(databrowse::JobFilter::kJobId) : 0;
}

// The result points into the request's own list, so it must not be used once the request is gone.
Query* FirstDataQuery(BrowseRequest& request) {
  const size_t queries = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < queries; ++i) {
    LxMessageBase& entry = request.ListAt(BrowseRequest::kQueries, i);
    if (entry.GetInt64(Query::kQueryType) == 0) return dynamic_cast<Query*>(&entry);
  }
  return nullptr;
}

CUrError AddDataQueryConditions(KwSearchRequestPreparerForFSFind& preparer, KWSearchGroup& group,
                                KWSearchReq& search, BrowseRequest& request) {
  Query* query = FirstDataQuery(request);
  if (query == nullptr) return CUrError::Success();
  CUrError err = preparer.AddFiltersFromDataQuery(group, *query);
  if (err.IsError()) return FXPUSH(err);
  const LxMessageBase* facets = query->FindMessage(Query::kStatsRequest);
  if (facets != nullptr) search.SetMessage(KWSearchReq::kStatsRequest, *facets);
  return CUrError::Success();
}

}  // namespace I2
