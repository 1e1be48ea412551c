// Path conditions of the virtual-server find: the machine and the folder a
// find pattern such as "\vm1\dir\**\*" or "\vm1\*\**\name*\**\*" looks in.
#include <string>

#include "agents/kw_search_request_preparers_vsa.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;

namespace {

constexpr int64_t kEquals = 2;

// Patterns that find in every machine, at any depth.
bool IsWholeTreePattern(const std::string& path) {
  for (const char* pattern : {"\\", "", "/", "\\**\\*", "/**/*", "\\*\\*\\**\\*", "/*/*/**/*"}) {
    if (path == pattern) return true;
  }
  return false;
}

// The folder part of a find pattern (the path after the machine id), or
// false when the pattern names none. A = D*D**D stands between the folder
// and a name pattern, B = D**D* ends a pattern that looks at any depth.
bool FolderOfPattern(const std::string& text, char d, std::string& folder) {
  const std::string a = std::string(1, d) + "*" + d + "**" + d;
  const std::string b = std::string(1, d) + "**" + d + "*";
  const size_t i = text.find(a);
  if (i != std::string::npos) {
    const size_t k = text.find(b, i + 1);
    if (k == std::string::npos) return false;
    const size_t start = i + a.size();
    folder = k < start ? text.substr(start) : text.substr(start, k - start);
    return true;
  }
  const size_t j = text.find(d);
  if (j == std::string::npos) return false;
  const size_t k = text.find(b, j + 1);
  if (k != std::string::npos) {
    folder = text.substr(j + 1, k - (j + 1));
    return true;
  }
  if (text.find(b) != std::string::npos) return false;
  folder = text.substr(j + 1);
  return true;
}

}  // namespace

CUrError KwSearchRequestPreparerForVSAFind::AddPathFilters(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  std::string text = request.ListAt(BrowseRequest::kPaths, 0).GetString(BrowsePath::kPath);
  if (IsWholeTreePattern(text)) return CUrError::Success();
  // Either separator may lead, whatever the delimiter.
  if (text[0] == '\\' || text[0] == '/') text.erase(0, 1);
  if (text.compare(0, 1, "*") != 0) {
    const std::string machine = text.substr(0, text.find(delimiter));
    if (!machine.empty()) {
      AppendCondition(group, MakeCondition("VM_UUID", kEquals, {machine}));
    }
  }
  std::string folder;
  if (FolderOfPattern(text, delimiter, folder)) {
    AppendCondition(group, MakeCondition("CI_URL", kEquals, {folder}));
  }
  return CUrError::Success();
}

}  // namespace I2
