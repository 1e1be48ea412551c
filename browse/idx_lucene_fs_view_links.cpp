// Browse-view links of the file-system application: resolving link keys to
// their targets, translating link paths for the requester, and the
// properties a link item shows from its folder target.
//
// A link item lives in the "SmartContent" view; its index metadata
// ("METADATA" custom field) carries either the path of the folder it
// stands for or a stored where clause. Link items are searched by object
// GUID with hidden items shown, since links are hidden in that view.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/browse_req_optype.h"
#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "fs/cloud_laptop_stats.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/path_utils.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/search_results.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/dm2_results_fetcher.h"
#include "search/kw_search_request_preparer.h"
#include "search/kw_search_request_preparers_fs.h"

namespace I2 {

using databrowse::BrowseAdvConfig;
using databrowse::BrowseAdvOptions;
using databrowse::BrowseData;
using databrowse::BrowseHeader;
using databrowse::BrowsePaging;
using databrowse::BrowsePath;
using databrowse::BrowseReqFlags;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::DataParam;
using databrowse::Query;
using DM2ContentIndexing::FirstStatsOf;
using DM2ContentIndexing::ForEachCustomField;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultItemCount;
using DM2ContentIndexing::ResultSet;
using IdxMetadata::BrowseViewLink;
using IdxMetadata::IdxMetaData;

namespace {

// Looks up what browse-view links stand for and puts the answer to three uses: a map of targets
// for preparing requests, pairs of link and target path for the requester, and the time and size a
// folder link displays. Each use shapes a browse request, has a preparer turn it into a search,
// and reads the items that come back. Translation changes the caller's request in place, while the
// other two work on copies. A link that resolves to nothing is not an error in any of them.
constexpr char kLinkView[] = "SmartContent";
constexpr char kDefaultView[] = "default";
// The page size that brings every link item of a request in one answer.
constexpr int64_t kAllLinksPageSize = 1000000;
// The fetcher's mark for the end of the results.
constexpr int kEndOfResults = 61;

// Calls visit(link) with the browse-view link of every "METADATA" custom
// field of item, in field order; metadata without a link is passed over.
// Metadata that cannot be read ends the walk with error 1001.
template <typename Visit>
CUrError ForEachBrowseViewLink(const LxMessageBase& item, Visit visit) {
  // The callback can only say whether to go on, so the error travels out through this variable
  // while false stops the walk. Links visited before the unreadable field have already reached
  // visit, so a caller may hold partial results when the error comes back.
  CUrError result = CUrError::Success();
  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    if (name != "METADATA") return true;
    IdxMetaData metadata;
    const int ret = metadata.unserialize(value.c_str());
    if (ret != 0) {
      result = FXERR(1001, "Failed to unserialize Indexing Metadata, ret [%d]", ret);
      return false;
    }
    const LxMessageBase* link = metadata.FindMessage(IdxMetaData::kBrowseViewLink);
    if (link != nullptr) visit(*link);
    return true;
  });
  return result;
}

// Prepares a search with preparer and runs it whole into response.
CUrError SearchWhole(KwWebSrvrClient& client, KwSearchRequestPreparer* preparer,
                     BrowseRequest& request, KWSearchResp& response) {
  // Callers pass the preparer on as they got it, so a null one is turned into an error here rather
  // than at each call.
  if (preparer == nullptr) return FXERR(22, "No search request preparer for the link search");
  KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = client.SendKwSearchReq(search, response);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Data queries without a page size (unset or 0) ask for every link item.
void LiftUnsetPageSizes(BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    // Only queries of type 0 are data queries; the others keep their paging.
    if (query.GetInt64(Query::kQueryType) != 0) continue;
    LxMessageBase& paging = query.GetMessage(Query::kDataParam).GetMessage(DataParam::kPaging);
    // A page size chosen by the requester stays: 50 remains 50, while 0 becomes 1000000.
    if (paging.GetInt64(BrowsePaging::kPageSize) == 0) {
      paging.SetInt64(BrowsePaging::kPageSize, kAllLinksPageSize);
    }
  }
}

// The base names of the request's paths that lie below key (the key itself
// excluded), in path order.
std::vector<std::string> NamesBelow(const BrowseRequest& request, const std::string& key,
                                    char delimiter) {
  std::vector<std::string> names;
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    // The prefix comparison works only if both sides have the same form, so the path is normalized
    // with the delimiter that the caller used for key.
    const std::string path = Utils::FixPath(
        request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath), delimiter);
    if (path.compare(0, key.size(), key) != 0 || path == key) continue;
    std::string parent;
    std::string base;
    // Only the last part of the path is kept: for key /v/link, the path /v/link/a/b gives "b", and
    // /v/link itself gives nothing.
    Utils::SplitParentBaseName(path, delimiter, parent, base);
    names.push_back(base);
  }
  return names;
}

// The request for the properties of a link's folder target: the target
// alone in the default view, by object GUID, as a plain browse of one item.
BrowseRequest TargetRequest(const BrowseRequest& request, const std::string& target) {
  // Everything below changes this copy, so the caller's request keeps its paths, queries and view.
  BrowseRequest copy(request);
  copy.Clear(BrowseRequest::kPaths);
  copy.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, target);
  // Dropping all queries also removes any aggregates and criteria of the original, which were
  // meant for the link's surroundings and could exclude the target.
  copy.Clear(BrowseRequest::kQueries);
  LxMessageBase& query = copy.AddToList(BrowseRequest::kQueries);
  query.SetInt64(Query::kQueryType, 0);
  LxMessageBase& paging = query.GetMessage(Query::kDataParam).GetMessage(DataParam::kPaging);
  paging.SetInt64(BrowsePaging::kPagingFlag, 0);
  paging.SetInt64(BrowsePaging::kFirstItem, 0);
  // One item is enough, as the caller reads only the first result.
  paging.SetInt64(BrowsePaging::kPageSize, 1);
  LxMessageBase& config = copy.GetMessage(BrowseRequest::kAdvConfig);
  config.SetString(BrowseAdvConfig::kViewName, kDefaultView);
  // The list of views has to go too, or it would still name views other than the default one set
  // above.
  config.Clear(BrowseAdvConfig::kViewNames);
  LxMessageBase& options = copy.GetMessage(BrowseRequest::kAdvOptions);
  options.SetInt64(BrowseAdvOptions::kBrowseByObjectGuid, 1);
  options.SetInt64(BrowseAdvOptions::kLinkTargetResetFlag, 0);
  LxMessageBase& info = copy.GetMessage(BrowseRequest::kHeader).GetMessage(BrowseHeader::kReqInfo);
  // The restore flag and the job names are reset along with the operation number, so that nothing
  // left from a restore or a job-bound browse shapes this lookup.
  info.GetMessage(BrowseReqInfo::kFlags).SetInt64(BrowseReqFlags::kRestore, 0);
  info.SetString(BrowseReqInfo::kJobStartName, "");
  info.SetString(BrowseReqInfo::kJobStartRef, "");
  copy.SetInt64(BrowseRequest::kOpType, 0);
  return copy;
}

}  // namespace

// Adds one entry to targets for each link that resolves; a key without an entry did not resolve.
// Entries already in the map stay unless the same link is found again, and after an error the map
// may be partly filled.
CUrError IdxLuceneFSApp::FetchBrowseViewLinkTargets(std::set<std::string>& linkKeys,
                                                    BrowseRequest request,
                                                    BrowseViewTargetMap& targets) {
  // Two requests are needed: this copy gets the link keys as its paths, while the original keeps
  // the requested paths, from which NamesBelow later takes the names below each link.
  BrowseRequest links(request);
  links.Clear(BrowseRequest::kPaths);
  for (const std::string& key : linkKeys) {
    EV_LOG(m_logger, 3, "Resolve View Link [%s]", key.c_str());
    links.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, key);
  }
  // With a smaller default page some links could be missing from the single answer, and would then
  // look unresolved.
  LiftUnsetPageSizes(links);
  links.GetMessage(BrowseRequest::kAdvConfig).SetString(BrowseAdvConfig::kViewName, kLinkView);
  LxMessageBase& options = links.GetMessage(BrowseRequest::kAdvOptions);
  options.SetInt64(BrowseAdvOptions::kShowHidden, 1);
  options.SetInt64(BrowseAdvOptions::kBrowseByObjectGuid, 1);

  std::unique_ptr<KwSearchRequestPreparer> preparer =
      GetKwSearchRequestPreparer(BROWSE_OP_TRANSLATE_VIEW_LINKS);
  KWSearchResp response;
  CUrError err = SearchWhole(webClient(), preparer.get(), links, response);
  if (err.IsError()) return FXPUSH(err);

  const char delimiter = GetDelimiter();
  for (size_t i = 0; i < ResultItemCount(response); ++i) {
    const LxMessageBase& item =
        response.GetMessage(KWSearchResp::kResultSet).ListAt(ResultSet::kItems, i);
    // The map is keyed by the normalized path of the found item, not by the text in linkKeys, so
    // lookups must use the normalized form as well.
    const std::string key = Utils::FixPath(item.GetString(GResultItem::kUrl), delimiter);
    err = ForEachBrowseViewLink(item, [&](const LxMessageBase& link) {
      browseViewTarget_t target;
      // A target path takes precedence: a link that has both a path and a where clause is treated
      // as a folder link.
      if (link.isSet(BrowseViewLink::kTargetPath)) {
        target.type = browseViewTarget_t::kFolderLink;
        target.target = link.GetString(BrowseViewLink::kTargetPath);
      } else if (link.isSet(BrowseViewLink::kWhereClause)) {
        target.type = browseViewTarget_t::kWhereClause;
        target.target = link.GetString(BrowseViewLink::kWhereClause);
        // Names are gathered for where-clause links only. A folder link needs none, since paths
        // below it can be rewritten onto the target path.
        target.names = NamesBelow(request, key, delimiter);
      } else {
        // A link with neither kind of target gets no entry, which leaves its key unresolved.
        return;
      }
      EV_LOG(m_logger, 3, "view link [%s] --> target [%s]", key.c_str(), target.target.c_str());
      // If an item holds several usable links, the last one replaces those before it.
      targets[key] = std::move(target);
    });
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

// Sends the requester one pair for every link item found, in result order. The request's view and
// hidden-item setting are overwritten and not restored, so the caller should not reuse it for
// another browse.
CUrError IdxLuceneFSApp::TranslateBrowseViewPaths(BrowseRequest& request,
                                                  BrowseResponseHandler* replies) {
  std::unique_ptr<KwSearchRequestPreparer> preparer =
      GetKwSearchRequestPreparer(BROWSE_OP_TRANSLATE_VIEW_LINKS);
  if (preparer == nullptr) return FXERR(22, "No search request preparer for link translation");
  request.GetMessage(BrowseRequest::kAdvConfig).SetString(BrowseAdvConfig::kViewName, kLinkView);
  request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(BrowseAdvOptions::kShowHidden, 1);
  KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);

  DM2ResultsFetcher fetcher(webClient(), search);
  databrowse::SyncEncodedPaths reply;
  GResultItem* item = nullptr;
  // Kept apart from err because the fetcher reports the end of the results as an error, which must
  // not be mixed up with a failure inside the loop.
  CUrError fetched = fetcher.FetchFirst(item);
  for (; !fetched.IsError() && item != nullptr; fetched = fetcher.FetchNext(item)) {
    databrowse::SyncPath pair;
    pair.SetString(databrowse::SyncPath::kLinkPath, item->GetString(GResultItem::kUrl));
    // The link path is already in the pair. A where-clause link has no folder path, so its pair is
    // still sent, with the translated path left unset.
    err = ForEachBrowseViewLink(*item, [&pair](const LxMessageBase& link) {
      if (link.isSet(BrowseViewLink::kTargetPath)) {
        pair.SetString(databrowse::SyncPath::kTranslatedPath,
                       link.GetString(BrowseViewLink::kTargetPath));
      }
    });
    // One item with unreadable metadata ends the operation before any reply is sent, including the
    // pairs collected so far.
    if (err.IsError()) return FXPUSH(err);
    reply.AddToList(databrowse::SyncEncodedPaths::kSyncPaths, pair);
  }
  // Code 61 is the normal end and falls through to the reply; any other error is returned and the
  // collected pairs are dropped.
  if (fetched.IsError() && FXErrorUtil::GetErrNo(fetched) != kEndOfResults) return fetched;
  // Tested before the reply handler, so a missing handler is an error only when there is something
  // to send.
  if (reply.ListSize(databrowse::SyncEncodedPaths::kSyncPaths) == 0) return CUrError::Success();
  if (replies == nullptr) return FXERR(22, "No reply sender for the translated link paths");
  return replies->HandleTranslatePathResult(reply);
}

// Reads the link from the metadata in data and writes the target's modification time and size back
// into the same object. It runs two searches on one target request: the first finds the folder,
// the second measures it. A missing target or missing statistics leave the values not yet written
// as they were, and still count as success.
CUrError IdxLuceneFSApp::FetchPropertiesFromBrowseViewLinkTarget(BrowseData& data,
                                                                 BrowseRequest* request) {
  if (request == nullptr) return FXERR(22, "No browse request for the link target's properties");
  const char delimiter = GetDelimiter();
  const LxMessageBase* link = nullptr;
  // Each level may be absent, so the lookup goes down step by step and link stays null as soon as
  // one is missing.
  if (const LxMessageBase* advanced = data.FindMessage(BrowseData::kAdvancedData)) {
    if (const LxMessageBase* metadata =
            advanced->FindMessage(databrowse::BrowseAdvancedData::kMetadata)) {
      link = metadata->FindMessage(IdxMetaData::kBrowseViewLink);
    }
  }
  const std::string target = Utils::FixPath(
      link != nullptr ? link->GetString(BrowseViewLink::kTargetPath) : "", delimiter);
  // Without a folder target the search would name no path and measure the
  // whole index: the link keeps its own data instead.
  if (target.empty()) return CUrError::Success();

  BrowseRequest copy = TargetRequest(*request, target);
  std::unique_ptr<KwSearchRequestPreparer> preparer = GetKwSearchRequestPreparer(BROWSE_OP_FIND);
  KWSearchResp found;
  CUrError err = SearchWhole(webClient(), preparer.get(), copy, found);
  if (err.IsError()) return FXPUSH(err);
  // The target folder may not be in the index. The link then keeps its own data, and the check
  // also ensures that item 0 exists below.
  if (ResultItemCount(found) == 0) return CUrError::Success();
  const LxMessageBase& first =
      found.GetMessage(KWSearchResp::kResultSet).ListAt(ResultSet::kItems, 0);
  // Written before the size is known: if the second search fails or brings no statistics, data
  // holds the target's time but its earlier size.
  data.SetInt32(BrowseData::kModificationTime, first.GetInt32(GResultItem::kModifiedTime));

  KwSearchRequestPreparerForFSFetchSize sizer(delimiter, GetIsCaseSensitive(),
                                              dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject()));
  KWSearchResp sizes;
  err = SearchWhole(webClient(), &sizer, copy, sizes);
  if (err.IsError()) return FXPUSH(err);
  // The size comes from the statistics of the answer, not from its items, so no item of the second
  // search is read.
  const LxMessageBase* stats = FirstStatsOf(sizes, "SIZEINKB");
  if (stats == nullptr) return CUrError::Success();
  const LxMessageBase* value = stats->FindMessage(databrowse::StatsInfo::kStatsValue);
  // Statistics without a value count as a sum of 0, so the size is then set to the figure for 0
  // rather than left alone.
  const int64_t size = static_cast<int64_t>(
      StatsFigureUInt64(value != nullptr ? value->GetDouble(databrowse::StatsValue::kSum) : 0.0));
  data.SetInt64(BrowseData::kSize, size);
  // The same figure goes into the metadata, so that the folder size there agrees with the size
  // field.
  data.GetMessage(BrowseData::kAdvancedData)
      .GetMessage(databrowse::BrowseAdvancedData::kMetadata)
      .GetMessage(IdxMetaData::kItemMeta)
      .SetInt64(IdxMetadata::ItemMeta::kFolderSize, size);
  return CUrError::Success();
}

}  // namespace I2
