/*
 * Keeps what every preparer shares, the path delimiter, the case rule and the unowned browse job,
 * and offers derived preparers a helper that wraps one value into a condition and appends it to a
 * group's filter.
 */
#include "search/kw_search_request_preparer.h"

#include <utility>

#include "search/search_groups.h"

namespace I2 {

using DM2ContentIndexing::KWSearchGroup;

KwSearchRequestPreparer::KwSearchRequestPreparer(char delimiter, bool caseSensitive,
                                                 SolrBrowseJobInfo* jobInfo)
    : delimiter(delimiter), caseSensitive(caseSensitive), jobInfo(jobInfo) {}

KwSearchRequestPreparer::~KwSearchRequestPreparer() = default;

CUrError KwSearchRequestPreparer::AddFilterFieldToSearchGroup(
    std::string field, std::string value, KWSearchGroup& group,
    DM2ContentIndexing::IRBooleanOperator op) {
  AppendCondition(group, MakeCondition(field, op, {std::move(value)}));
  return CUrError::Success();
}

}  // namespace I2
