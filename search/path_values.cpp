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

bool RecursiveValue(std::string fixedPath, std::string& value) {
  if (IsWholeTree(fixedPath)) return false;
  const size_t suffix = fixedPath.find(kRecursiveSuffix);
  if (suffix != std::string::npos) fixedPath.erase(suffix, sizeof(kRecursiveSuffix) - 1);
  if (fixedPath.empty()) return false;
  if (fixedPath[0] == '\\' || fixedPath[0] == '/') fixedPath.erase(0, 1);
  value = std::move(fixedPath);
  return true;
}

std::string DbGroupOf(const databrowse::BrowseRequest& request) {
  const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request);
  return indexDb != nullptr ? indexDb->GetString(databrowse::IndexDBInfo::kDbGroup) : "";
}

std::string FirstPathOrRoot(const databrowse::BrowseRequest& request, char delimiter) {
  if (request.ListSize(databrowse::BrowseRequest::kPaths) == 0) return std::string(1, delimiter);
  return request.ListAt(databrowse::BrowseRequest::kPaths, 0)
      .GetString(databrowse::BrowsePath::kPath);
}

std::string UniqueGuidOf(const std::string& objectGuid, const std::string& dbGroup) {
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
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

RecursivePathValues RecursivePathValuesOf(const databrowse::BrowseRequest& request,
                                          bool caseSensitive, char delimiter) {
  using databrowse::BrowsePath;
  using databrowse::BrowseRequest;
  RecursivePathValues out;
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  if (count == 0) return out;
  const std::string dbGroup = DbGroupOf(request);
  for (size_t i = 0; i < count; ++i) {
    const std::string raw = request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath);
    std::string value;
    if (!RecursiveValue(Utils::FixPath(raw, delimiter), value)) continue;
    out.guids.push_back(PathUniqueGuid(value, caseSensitive, delimiter, dbGroup));
    out.paths.push_back(std::move(value));
  }
  return out;
}

}  // namespace I2
