// Path, name and GUID helpers of the index server's utility library.
//
// The index stores paths, object GUIDs and parent GUIDs in the forms these
// functions give; the search side uses the same functions on request paths,
// so equal inputs must always give equal texts here.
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
#include <vector>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// Success when text can stand as one directory or file name; otherwise error
// 22 naming `what` ("database group", "client name", ...). Refused: the empty
// text, "." and "..", and any text holding '/', '\\' or a NUL character.
CUrError CheckPathComponent(const std::string& text, const char* what);

// Success when dir, with every link on its way resolved, lies strictly
// inside area, resolved the same way; otherwise error 22 saying that dir
// lies outside the area `what` names ("restore-vector area", ...). Parts of
// dir that do not exist yet count as named. So a link planted at a
// directory inside area never takes the files made there out of it, while
// area itself may be a link where the operator put it.
CUrError CheckInsideArea(const std::string& dir, const std::string& area, const char* what);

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

// The number a directory or file name stands for, such as the creation
// time that names a live-update time folder: the name read as a signed
// 32-bit decimal number (Utils::ReadInt32); 0 for a name that is not one.
int StringToInt(const std::string& text);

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

// A path in the form browse replies carry it: its normal form (FixPath) and,
// with the backslash delimiter, without its leading backslash, so that
// "\\C:\\dir\\" and "C:\\dir" are one folder ("\\" alone gives "").
std::string BrowseReplyPath(const std::string& path, char delimiter);

// Splits path at its last delimiter (trailing delimiters ignored) into the
// parent and the base name. A path without a delimiter has an empty parent; a
// top-level item keeps the root as parent ("\\a" gives "\\" and "a"); the
// root alone and the empty path give two empty parts.
void SplitParentBaseName(const std::string& path, char delimiter, std::string& parent,
                         std::string& base);

// The mailbox GUID of an Exchange item path ("\<piece>\{<GUID>}\<rest>"):
// its third backslash-separated piece (the text before the first
// backslash counts as the first), without its enclosing braces, in upper
// case, the form in which recovery points name their mailboxes. Empty when
// the path has no third piece.
std::string getMailboxGUIDFromLnks(std::string lnks);

// The 16 bytes of a GUID text such as GetGUID writes: 32 hexadecimal digits
// (either case), '-' anywhere between them and one pair of enclosing braces
// allowed. Anything else is error 22 and leaves out all zero.
CUrError md5_str_to_bytes(const std::string& text, unsigned char out[16]);

}  // namespace Utils

// The text that marks the last component of a versions path, compared
// without regard to ASCII case: "<item path><delimiter>|versions|3,7" names
// versions 3 and 7 of the item.
extern const char kVersionsPathMarker[];

// True when path names versions of an item rather than an item: its last
// component (after the last '/' or '\\') is kVersionsPathMarker followed by
// one or more version numbers (decimal, from 1) separated by commas. The
// numbers are appended to versions (when not null) in their order. Any other
// text, a null path included, is no versions path and adds nothing.
bool isVersionsPath(const char* path, std::vector<uint64_t>* versions);

}  // namespace I2

// The GUID text of `length` bytes at `data`: the MD5 digest of the bytes in
// lower-case hexadecimal, 8-4-4-4-12 ("9e107d9d-372b-b682-6bd8-1d3542a419d6").
// The same bytes always give the same text. A negative length, or null data
// with a positive length, is error 22 and leaves guid empty.
CUrError GetGUID(const char* data, int length, std::string& guid);

// The object GUID of a path: GetGUID over the path in its normal form for the
// delimiter (I2::Utils::FixPath), with ASCII letters folded to lower case
// when ignoreCase is set. Every version of an item has the same object GUID.
// Error 22 (objectGuid empty) only for a path longer than 2^31 - 1 bytes.
CUrError GetObjectGuid(const std::string& path, bool ignoreCase, char delimiter,
                       std::string& objectGuid);

#pragma GCC visibility pop
