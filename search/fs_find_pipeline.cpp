// The find preparer's pipeline and its small steps.
#include <utility>

#include "search/kw_search_request_preparer_fs_find.h"
#include "search/path_values.h"

namespace I2 {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchKeyword;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchUserInfo;

namespace {
// Builds a search message from a browse request in a fixed sequence of steps, each filling its own
// part of the same message. The first step that fails ends the sequence. Derived preparers run
// this sequence too and replace single steps, such as the site mode, the sort keys or the path
// filters, to get a different search.
constexpr int64_t kFindSiteMode = 6;
constexpr int64_t kKeywordMode = 2;
}  // namespace

// The keyword starts as "*", which leaves the selection to the filters.
KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind(char delimiter,
                                                                   bool caseSensitive,
                                                                   SolrBrowseJobInfo* jobInfo)
    : KwSearchRequestPreparer(delimiter, caseSensitive, jobInfo), keyword("*") {}

KwSearchRequestPreparerForFSFind::~KwSearchRequestPreparerForFSFind() = default;

// After an error the search message keeps what the earlier steps wrote, so it is only partly
// filled and should not be sent.
CUrError KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(KWSearchReq& search,
                                                                  BrowseRequest& request) {
  SetSiteMode(search, request);
  CUrError err = SetCommonFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetTovelFilter(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetFileFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetCustomFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetSearchProcessingInfo(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetUserInformation(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetKwSearchKeyWord(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

void KwSearchRequestPreparerForFSFind::SetSiteMode(KWSearchReq& search, BrowseRequest&) {
  search.SetInt64(KWSearchReq::kSiteMode, kFindSiteMode);
}

CUrError KwSearchRequestPreparerForFSFind::SetUserInformation(KWSearchReq& search,
                                                              BrowseRequest& request) {
  search.GetMessage(KWSearchReq::kUserInfo)
      .SetString(SearchUserInfo::kUser, request.GetString(BrowseRequest::kUser));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::SetKwSearchKeyWord(KWSearchReq& search, BrowseRequest&) {
  KWSearchKeyword word;
  word.SetString(KWSearchKeyword::kKeyword, keyword);
  word.SetInt64(KWSearchKeyword::kKeywordMode, kKeywordMode);
  // The keyword is set inside the existing filter set, so filters put there by earlier steps stay.
  search.GetMessage(KWSearchReq::kFilters).SetMessage(SearchFilterSet::kKeyword, word);
  return CUrError::Success();
}

// Despite the parameter's name, AddPathFilters passes a GUID here: the request's own text in GUID
// mode, or the result of GetObjectGuid in object mode.
std::string KwSearchRequestPreparerForFSFind::GetUniqueGUID(const std::string& path,
                                                            const std::string& dbGroup) {
  return UniqueGuidOf(path, dbGroup);
}

// SetSearchParameters asks this: true collapses results on KW_OBJECT_GUID, false leaves the
// collapse parameters out. Preparers that count every version return false.
bool KwSearchRequestPreparerForFSFind::shouldCollapse() { return true; }

// The folder-size preparer returns 2 here instead, as its path conditions are built one per path
// level.
DM2ContentIndexing::IRBooleanOperator KwSearchRequestPreparerForFSFind::GetPathFiltersOperator() {
  return DM2ContentIndexing::IRBooleanOperator{0};
}

}  // namespace I2
