// Browse paths of the find preparer: a find looks below every given path,
// or, when the request names items by object or GUID, at those items.
#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseAdvOptions;
using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;

namespace {

// Turns the paths of a browse request into at most one condition on the filter group.
// AddPathFilters converts each path to one value and gathers the values in a single list, which
// goes to KW_OBJECT_GUID in object or GUID mode and to RECURSIVE_PATH otherwise. AppendIfAny drops
// an empty list, so a request whose paths give no value is not limited by path.
void AppendIfAny(KWSearchGroup& group, const char* field, std::vector<std::string> values) {
  if (!values.empty()) AppendCondition(group, MakeCondition(field, 0, std::move(values)));
}

}  // namespace

CUrError KwSearchRequestPreparerForFSFind::AddPathFilters(KWSearchGroup& group,
                                                          BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  if (count == 0) return CUrError::Success();
  const std::string dbGroup = DbGroupOf(request);
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  const bool objectMode =
      options != nullptr && options->GetInt64(BrowseAdvOptions::kBrowseByObjectGuid) != 0;
  // When both modes are on, object mode wins: the loop tests objectMode first.
  const bool guidMode = request.isSet(BrowseRequest::kPathGuidType) &&
                        request.GetInt64(BrowseRequest::kPathGuidType) == 1;

  std::vector<std::string> values;
  for (size_t i = 0; i < count; ++i) {
    const std::string raw = request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath);
    if (!objectMode && guidMode) {
      // In GUID mode the text is an identifier, not a path, so it skips FixPath.
      values.push_back(GetUniqueGUID(raw, dbGroup));
      continue;
    }
    const std::string fixed = Utils::FixPath(raw, delimiter);
    if (objectMode) {
      // A whole-tree path names no single object and adds no value.
      if (IsWholeTree(fixed)) continue;
      std::string objectGuid;
      GetObjectGuid(fixed, !caseSensitive, delimiter, objectGuid);
      values.push_back(GetUniqueGUID(objectGuid, dbGroup));
      continue;
    }
    std::string value;
    // A false return means that this path has no value to add; the others still count.
    if (RecursiveValue(fixed, value)) values.push_back(std::move(value));
  }
  if (objectMode || guidMode) {
    AppendIfAny(group, "KW_OBJECT_GUID", std::move(values));
  } else {
    AppendIfAny(group, "RECURSIVE_PATH", std::move(values));
  }
  return CUrError::Success();
}

}  // namespace I2
