// Values the preparers derive from the browse request's paths.
#pragma once

#include <string>
#include <vector>

#include "platform/messages/databrowse.h"

namespace I2 {

// Fixed paths that stand for the whole tree.
bool IsWholeTree(const std::string& fixedPath);

// The recursive-path value of a fixed path: the first recursive suffix and
// then one leading separator cut. False for the whole tree, which has none.
bool RecursiveValue(std::string fixedPath, std::string& value);

// The database group of the request's index database; empty without one.
std::string DbGroupOf(const databrowse::BrowseRequest& request);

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
