#include "search/kw_search_request_preparer.h"

#include <utility>

namespace I2 {

using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::KWSearchFilter;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::ValueList;

KwSearchRequestPreparer::KwSearchRequestPreparer(char delimiter, bool caseSensitive,
                                                 SolrBrowseJobInfo* jobInfo)
    : delimiter(delimiter), caseSensitive(caseSensitive), jobInfo(jobInfo) {}

KwSearchRequestPreparer::~KwSearchRequestPreparer() = default;

CUrError KwSearchRequestPreparer::AddFilterFieldToSearchGroup(
    std::string field, std::string value, KWSearchGroup& group,
    DM2ContentIndexing::IRBooleanOperator op) {
  FieldValue condition;
  condition.SetInt64(FieldValue::kFieldOperator, op);
  condition.SetString(FieldValue::kField, field);
  condition.GetMessage(FieldValue::kValues)
      .GetTextList(ValueList::kValues)
      .push_back(std::move(value));
  group.GetMessage(KWSearchGroup::kFilter).AddToList(KWSearchFilter::kFieldValues, condition);
  return CUrError::Success();
}

}  // namespace I2
