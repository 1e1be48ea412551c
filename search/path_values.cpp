/*
 * Turns the paths of a browse request into the values that path conditions match: folder texts
 * without the recursive suffix, and GUIDs derived from a path and the request's dbGroup.
 * RecursivePathValuesOf drives the longest chain: each path is fixed, stripped by SelectedFolder
 * and RecursiveValue, then hashed. The functions keep no state, and a path standing for the whole
 * tree yields no value.
 */
#include "search/path_values.h"

#include "fs/browse_request_access.h"
#include "platform/files/path_utils.h"

namespace I2 {

namespace {

// The suffix that asks for everything below a folder.
constexpr char kRecursiveSuffix[] = "\\**\\*";

}  // namespace

bool IsWholeTree(const std::string& fixedPath) {
  return fixedPath.empty() || fixedPath == "\\" || fixedPath == "/" ||
         fixedPath == kRecursiveSuffix || fixedPath == "/**/*";
}

bool SelectedFolder(std::string fixedPath, std::string& folder) {
  if (IsWholeTree(fixedPath)) return false;
  const size_t suffix = fixedPath.find(kRecursiveSuffix);
  // sizeof also counts the terminating null, hence the minus one: "\docs\**\*" loses five
  // characters and becomes "\docs".
  if (suffix != std::string::npos) fixedPath.erase(suffix, sizeof(kRecursiveSuffix) - 1);
  if (fixedPath.empty()) return false;
  folder = std::move(fixedPath);
  return true;
}

bool RecursiveValue(std::string fixedPath, std::string& value) {
  std::string folder;
  if (!SelectedFolder(std::move(fixedPath), folder)) return false;
  // SelectedFolder succeeds only with a non-empty folder, so index 0 is valid; "\docs" becomes
  // "docs".
  if (folder[0] == '\\' || folder[0] == '/') folder.erase(0, 1);
  value = std::move(folder);
  return true;
}

std::string DbGroupOf(const databrowse::BrowseRequest& request) {
  const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request);
  return indexDb != nullptr ? indexDb->GetString(databrowse::IndexDBInfo::kDbGroup) : "";
}

std::vector<std::string> PathTextsOf(const databrowse::BrowseRequest& request, bool withEmpty) {
  std::vector<std::string> texts;
  const size_t count = request.ListSize(databrowse::BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    std::string text = request.ListAt(databrowse::BrowseRequest::kPaths, i)
                           .GetString(databrowse::BrowsePath::kPath);
    if (withEmpty || !text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

std::string FirstPathOrRoot(const databrowse::BrowseRequest& request, char delimiter) {
  // The root stands in only for an empty list; a first path with empty text is returned as it is.
  if (request.ListSize(databrowse::BrowseRequest::kPaths) == 0) return std::string(1, delimiter);
  return request.ListAt(databrowse::BrowseRequest::kPaths, 0)
      .GetString(databrowse::BrowsePath::kPath);
}

std::string UniqueGuidOf(const std::string& objectGuid, const std::string& dbGroup) {
  // Joined without a separator, object GUID first; changing the order or adding a byte would
  // change every resulting GUID.
  const std::string bytes = objectGuid + dbGroup;
  std::string guid;
  GetGUID(bytes.data(), static_cast<int>(bytes.size()), guid);
  return guid;
}

std::string PathUniqueGuid(const std::string& path, bool caseSensitive, char delimiter,
                           const std::string& dbGroup) {
  std::string objectGuid;
  GetObjectGuid(path, !caseSensitive, delimiter, objectGuid);
  return UniqueGuidOf(objectGuid, dbGroup);
}

std::string QuotedValue(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Escaping keeps a quote inside the text from ending the value: a"b\c becomes "a\"b\\c".
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::vector<std::string> RecursivePathsOf(const databrowse::BrowseRequest& request,
                                          char delimiter) {
  using databrowse::BrowsePath;
  using databrowse::BrowseRequest;
  std::vector<std::string> values;
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    const std::string raw = request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath);
    std::string value;
    // Whole-tree paths are skipped, so the result can be shorter than the request's list and its
    // indexes need not match.
    if (RecursiveValue(Utils::FixPath(raw, delimiter), value)) values.push_back(std::move(value));
  }
  return values;
}

RecursivePathValues RecursivePathValuesOf(const databrowse::BrowseRequest& request,
                                          bool caseSensitive, char delimiter) {
  RecursivePathValues out;
  out.paths = RecursivePathsOf(request, delimiter);
  if (out.paths.empty()) return out;
  const std::string dbGroup = DbGroupOf(request);
  // One GUID per path in the same order, so guids[i] belongs to paths[i].
  for (const std::string& path : out.paths)
    out.guids.push_back(PathUniqueGuid(path, caseSensitive, delimiter, dbGroup));
  return out;
}

}  // namespace I2
