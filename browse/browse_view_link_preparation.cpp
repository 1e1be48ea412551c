// Browse-view links in a browse request: the request is replaced by one
// request per where-clause link and one for every path below a folder
// link, rewritten to the folder, before any operation runs.
#include <set>
#include <string>
#include <vector>

#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/path_utils.h"
#include "search/path_values.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::FieldCondition;
using databrowse::Query;
using databrowse::WhereClause;

const char kBrowseViewLinkGuid[] = "{20d03aa2-7726-42d8-8381-fdda7a8a1c47}";

namespace {

// The criterion a where-clause link adds for the names below it: the file
// name, matched against the value as query text.
constexpr int64_t kFileNameField = 0;
constexpr int64_t kNamesOperator = 5;

// The browse-view link keys of the request's paths (normalised): a path
// whose text, from its second character on, opens with the link GUID and
// that holds a '%' is a link path; its key runs through its last '%'.
std::set<std::string> BrowseViewLinkKeysOf(const BrowseRequest& request, char delimiter) {
  const std::string guid = kBrowseViewLinkGuid;
  std::set<std::string> keys;
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = request.ListAt(BrowseRequest::kPaths, i);
    if (!entry.isSet(BrowsePath::kPath)) continue;
    const std::string path = Utils::FixPath(entry.GetString(BrowsePath::kPath), delimiter);
    if (path.size() <= guid.size() || path.compare(1, guid.size(), guid) != 0) continue;
    const size_t last = path.rfind('%');
    if (last != std::string::npos) keys.insert(path.substr(0, last + 1));
  }
  return keys;
}

// The last query of the request with that queryType; null without one.
const LxMessageBase* LastQueryOfType(const BrowseRequest& request, int64_t type) {
  const LxMessageBase* found = nullptr;
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    if (query.GetInt64(Query::kQueryType) == type) found = &query;
  }
  return found;
}

// One file-name value that matches any of names: each name a quoted value
// of the query syntax, so that no name can add syntax of its own, joined
// by " OR ".
std::string FileNameAlternatives(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += " OR ";
    joined += QuotedValue(name);
  }
  return joined;
}

}  // namespace

CUrError BrowseRequestProcessor::PrepareForBrowseViewLinks() {
  if (m_opType == BROWSE_OP_TRANSLATE_VIEW_LINKS) return CUrError::Success();
  const char delimiter = m_app->GetDelimiter();
  std::set<std::string> keys = BrowseViewLinkKeysOf(*this, delimiter);
  if (keys.empty()) return CUrError::Success();
  BrowseViewTargetMap targets;
  CUrError err =
      m_app->FetchBrowseViewLinkTargets(keys, static_cast<const BrowseRequest&>(*this), targets);
  if (err.IsError()) return FXPUSH(err);

  // Folder-link paths gather into one request; a path may pass through
  // several folder links, each rewriting what the one before made.
  std::set<std::string> folderPaths;
  const size_t paths = ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < paths; ++i) {
    std::string path =
        Utils::FixPath(ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath), delimiter);
    for (const auto& entry : targets) {
      const std::string& key = entry.first;
      const browseViewTarget_t& target = entry.second;
      if (path.compare(0, key.size(), key) != 0) continue;
      if (target.type == browseViewTarget_t::kFolderLink) {
        path = target.target + path.substr(key.size());
        folderPaths.insert(path);
      } else if (target.type == browseViewTarget_t::kWhereClause) {
        PrepareWhereClauseRequest(key, target);
      }
    }
  }
  if (!folderPaths.empty()) {
    BrowseRequest folders(*this);
    folders.Clear(BrowseRequest::kPaths);
    for (const std::string& path : folderPaths) {
      folders.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, path);
    }
    m_prepared.emplace_back(folders);
  }
  m_converter->SetBrowseViewTargetMap(targets);
  return CUrError::Success();
}

void BrowseRequestProcessor::PrepareWhereClauseRequest(const std::string& key,
                                                       const browseViewTarget_t& target) {
  EV_LOG(m_logger, 1, "Got where clause [%s]", target.target.c_str());
  WhereClause clause;
  const int ret = clause.unserialize(target.target.c_str());
  if (ret != 0) {
    // A request without the clause's criteria would list the whole index.
    EV_LOG(m_logger, -1, "Failed to unserialze where clause [%s], with error [%d]",
           target.target.c_str(), ret);
    return;
  }
  Query query;
  const size_t criteria = clause.ListSize(WhereClause::kCriteria);
  for (size_t i = 0; i < criteria; ++i) {
    query.AddToList(Query::kCriteria, clause.ListAt(WhereClause::kCriteria, i));
  }
  if (!target.names.empty()) {
    const std::string names = FileNameAlternatives(target.names);
    EV_LOG(m_logger, 3, "Found filter name for iPhoto [%s]", names.c_str());
    LxMessageBase& criterion = query.AddToList(Query::kCriteria);
    criterion.SetInt64(Criteria::kCriteriaFlag, 0);
    LxMessageBase& condition = criterion.GetMessage(Criteria::kCondition);
    condition.SetInt64(FieldCondition::kField, kFileNameField);
    condition.SetInt64(FieldCondition::kDataOperator, kNamesOperator);
    condition.GetTextList(FieldCondition::kValues).push_back(names);
  }

  const LxMessageBase* dataQuery = LastQueryOfType(*this, 0);
  const LxMessageBase* aggregate = LastQueryOfType(*this, 1);
  BrowseRequest request(*this);
  request.Clear(BrowseRequest::kPaths);
  request.Clear(BrowseRequest::kQueries);
  if (aggregate != nullptr && m_opType != BROWSE_OP_RESTORE) {
    Query counted(query);
    counted.SetInt64(Query::kQueryType, 1);
    if (aggregate->isSet(Query::kQueryId)) {
      counted.SetString(Query::kQueryId, aggregate->GetString(Query::kQueryId));
    }
    if (const LxMessageBase* param = aggregate->FindMessage(Query::kAggrParam)) {
      counted.SetMessage(Query::kAggrParam, *param);
    }
    request.AddToList(BrowseRequest::kQueries, counted);
  }
  if (dataQuery != nullptr) {
    if (const LxMessageBase* param = dataQuery->FindMessage(Query::kDataParam)) {
      query.SetMessage(Query::kDataParam, *param);
    }
  }
  request.AddToList(BrowseRequest::kQueries, query);
  m_prepared.emplace_back(request, key);
}

}  // namespace I2
