// Values the preparers derive from the browse request's paths.
#pragma once

#include <string>
#include <vector>

#include "platform/messages/databrowse.h"

namespace I2 {

// Fixed paths that stand for the whole tree.
bool IsWholeTree(const std::string& fixedPath);

// The folder a fixed path selects: the path with its first recursive
// suffix cut, leading separator kept. False for the whole tree (and a path
// that is nothing but the suffix), which has none.
bool SelectedFolder(std::string fixedPath, std::string& folder);

// The recursive-path value of a fixed path: its selected folder without
// one leading separator. False for the whole tree, which has none.
bool RecursiveValue(std::string fixedPath, std::string& value);

// The database group of the request's index database; empty without one.
std::string DbGroupOf(const databrowse::BrowseRequest& request);

// The texts of the request's paths as they stand, in order; empty texts
// only when withEmpty is set.
std::vector<std::string> PathTextsOf(const databrowse::BrowseRequest& request, bool withEmpty);

// The path of the request's first browse path. A request without paths
// stands for the root, given as the delimiter alone.
std::string FirstPathOrRoot(const databrowse::BrowseRequest& request, char delimiter);

// The unique GUID of an item: the GUID of its object GUID followed directly
// by the database group. The find preparer's GetUniqueGUID hook gives it
// unless a derived preparer replaces the hook.
std::string UniqueGuidOf(const std::string& objectGuid, const std::string& dbGroup);

// The unique GUID of a path (its object GUID as the given case rule makes
// it).
std::string PathUniqueGuid(const std::string& path, bool caseSensitive, char delimiter,
                           const std::string& dbGroup);

// The recursive-path values of the request's paths (fixed for the
// delimiter), in order; paths that stand for the whole tree give none.
std::vector<std::string> RecursivePathsOf(const databrowse::BrowseRequest& request,
                                          char delimiter);

// The recursive-path values of the request's paths, in order, and beside
// each its unique GUID; paths that stand for the whole tree give none.
struct RecursivePathValues {
  std::vector<std::string> paths;
  std::vector<std::string> guids;
};
RecursivePathValues RecursivePathValuesOf(const databrowse::BrowseRequest& request,
                                          bool caseSensitive, char delimiter);

// text inside double quotes, with '\' and '"' escaped, so that it stays one
// quoted value whatever it holds.
std::string QuotedValue(const std::string& text);

}  // namespace I2
