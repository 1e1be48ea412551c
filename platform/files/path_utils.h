// Path, name and GUID helpers of the index server's utility library.
//
// Everything that turns request or file data into a directory goes through
// CheckPathComponent first: a database group, a database name, a client name,
// a stream id, a view, a part or a GUID must each be one plain directory
// name, so a text like ".." or "a/b" can never reach outside the directory it
// is joined to. safeRmDir removes only what lies strictly inside the data
// root (IndexDirManager::GetDataRoot).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/ur_error.h"

namespace I2 {
namespace Utils {

// Success when text can stand as one directory or file name; otherwise error
// 22 naming `what` ("database group", "client name", ...). Refused: the empty
// text, "." and "..", and any text holding '/', '\\' or a NUL character.
CUrError CheckPathComponent(const std::string& text, const char* what);

// Removes the directory dir. With recursive set its whole content goes too;
// otherwise only an empty directory is removed. With keepTopDir set the
// content is removed and dir itself stays.
//
// Only what lies strictly inside the data root is touched: dir is made
// absolute and canonical (symbolic links of its parents resolved) and must
// then name an entry below the canonical data root, else error 22 and nothing
// is removed. Symbolic links are never followed: a link, at the top or
// inside, is removed itself and its target stays. A dir that does not exist
// is success (nothing to remove). Other failures give the errno number of the
// failing call.
CUrError safeRmDir(const std::string& dir, bool recursive, bool keepTopDir);

// The file name of action-log number n of a stream ("ActionLog_0000000042.log");
// the first log of a stream is number 1. makeLogfileNumber is its inverse: the
// number of such a name, or 0 for any name that is not exactly a log file name
// (0 is never the number of a log).
std::string makeLogfileName(uint32_t n);
uint32_t makeLogfileNumber(const std::string& name);

// One text naming a stream by its stream id, view and part: equal parts give
// equal texts and different parts different texts (":" joins the parts; '%'
// and ':' inside a part are written %25 and %3A).
std::string MangleStreamId(const std::string& streamId, const std::string& view,
                           const std::string& part);

// The normal form of a path for the delimiter: runs of the delimiter become
// one and a trailing delimiter goes, except for the root itself ("\" stays
// "\"). Nothing else changes (no case folding, no other separator replaced):
// "\\a\\\\b\\" with '\\' gives "\\a\\b".
std::string FixPath(const std::string& path, char delimiter);

// Splits path at its last delimiter (trailing delimiters ignored) into the
// parent and the base name. A path without a delimiter has an empty parent; a
// top-level item keeps the root as parent ("\\a" gives "\\" and "a"); the
// root alone and the empty path give two empty parts.
void SplitParentBaseName(const std::string& path, char delimiter, std::string& parent,
                         std::string& base);

}  // namespace Utils
}  // namespace I2

// The GUID text of `length` bytes at `data`: the MD5 digest of the bytes in
// lower-case hexadecimal, 8-4-4-4-12 ("9e107d9d-372b-b682-6bd8-1d3542a419d6").
// The same bytes always give the same text. A negative length, or null data
// with a positive length, is error 22 and leaves guid empty.
CUrError GetGUID(const char* data, int length, std::string& guid);
