// Questions to the metainfo collection of a file-system index: the select
// URL's pieces, the one GET, and the reading of its XML reply.
//
// A select reply lists documents under response/result; each child of a
// <doc> is one value, the element naming its Solr type ("long", "int",
// "str") and its "name" attribute the field:
//
//   <response><result name="response" numFound="1" start="0">
//     <doc><long name="JobId">42</long><int name="IdxJobType">2</int></doc>
//   </result></response>
//
// Texts placed into a select URL go in unchanged, so each operation first
// checks that what it places there is GUID text (IsGuidText): a request
// field can then not change what a query selects or add parameters to it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

namespace I2 {
namespace Metainfo {

// The collection name of the metainfo collection of an index database.
extern const char kCoreType[];

// True when text is not empty and holds only hexadecimal digits, '-', '{'
// and '}'.
bool IsGuidText(const std::string& text);

// The log lines of one kind of select: "<fetching>, url [<url>]" before
// the request, "<fetched>, response [<reply>]" after it succeeded.
struct FetchLines {
  const char* fetching;
  const char* fetched;
};
extern const FetchLines kAfileLines;      // "Fetching afile info", "Fetched  afile info"
extern const FetchLines kSubclientLines;  // "Fetching subclient info", "Fetched  subclient info"

// The GET of a select URL, with its two log lines at level 3 naming the
// operation at `where`. The result is that of I2::SendHttpsReq: negative
// when the fetch failed, the reply then empty.
int Fetch(const FXCodeLocation& where, Utils::DbgLogger& logger, const FetchLines& lines,
          const std::string& url, std::string& reply);

// What a walk over the documents of a reply hands its reader.
class DocReader {
 public:
  virtual ~DocReader() = default;
  // A new document starts.
  virtual void BeginDoc() {}
  // One value of the document whose element name is one the reader asked
  // for. False when the text is not a value of the wanted kind: the reply
  // is then unreadable.
  virtual bool Value(const std::string& type, const std::string& name, const std::string& text) = 0;
  // The document ended. False stops the walk (the reader has its answer).
  virtual bool EndDoc() { return true; }
};

// Reads `reply` as XML and walks the children of response/result in order:
// for each "doc" child BeginDoc, then Value for every child element whose
// name is one of `types` (in document order), then EndDoc; other children
// are skipped. False when the reply is unreadable: not XML, no
// response/result, a value element of a wanted type without a "name"
// attribute, or a Value that refused its text. Documents read before the
// failure have been handed over. Never throws.
bool ReadDocs(const std::string& reply, std::initializer_list<const char*> types,
              DocReader& reader);

// Strict decimal readers: an optional '-' (signed forms only) and digits,
// with nothing else but blanks and line ends around them, within the range
// of the type.
bool ReadUInt32(const std::string& text, uint32_t& value);
bool ReadUInt64(const std::string& text, uint64_t& value);
bool ReadInt32(const std::string& text, int32_t& value);
// An archive file id: 32 bits, in the unsigned form or in the signed form
// the index server writes into the metainfo records (-1 is 4294967295).
bool ReadArchiveFileId(const std::string& text, uint32_t& value);

}  // namespace Metainfo
}  // namespace I2
