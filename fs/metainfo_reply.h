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
// checks that what it places there is GUID text (Utils::IsGuidText,
// platform/net/http/url_encode.h): a request field can then not change what
// a query selects or add parameters to it. Numbers in a reply are read
// strictly (platform/base/decimal_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

namespace I2 {
namespace Metainfo {

// The collection name of the metainfo collection of an index database.
extern const char kCoreType[];

// The log lines of one kind of select: "<fetching>, url [<url>]" before
// the request, "<fetched>, response [<reply>]" after it succeeded.
struct FetchLines {
  const char* fetching;
  const char* fetched;
};
extern const FetchLines kAfileLines;      // "Fetching afile info", "Fetched  afile info"
extern const FetchLines kSubclientLines;  // "Fetching subclient info", "Fetched  subclient info"

// The GET of a select URL asking for `rows` documents, with its two log
// lines at level 3 naming the operation at `where`. The reply is read
// within the bytes of so many documents of kMostValues values of at most
// kMostValueBytes (Solr::AnswerByteBound); a larger one is no answer. The
// result is that of I2::SendHttpsReq: negative when the fetch failed, the
// reply then empty.
int Fetch(const FXCodeLocation& where, Utils::DbgLogger& logger, const FetchLines& lines,
          const std::string& url, std::string& reply, uint64_t rows);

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

// The rows a select of a whole result set asks for ("rows=10000000"): no
// reply holds more documents.
constexpr uint64_t kAllRows = 10000000;
// The longest value a metainfo select asks for: numbers and GUIDs, with
// room to spare.
constexpr size_t kMostValueBytes = 1024;
// The most values a document of a metainfo select lists (its "fl" names
// five fields at most).
constexpr size_t kMostValues = 8;

// Reads `reply` as XML and walks the children of response/result in order:
// for each "doc" child BeginDoc, then Value for every child element whose
// name is one of `types` (in document order), then EndDoc; other children
// are skipped. False when the reply is unreadable: not XML, nested deeper
// than Solr::kMaxAnswerDepth (solr_reply_tree.h), no response/result, a
// value element of a wanted type without a "name" attribute, a Value
// that refused its text, or more than the `rows` documents the select
// asked for (of kMostValues values each: checked before it is parsed).
// Documents read before the failure have been handed over. Never throws.
bool ReadDocs(const std::string& reply, std::initializer_list<const char*> types,
              DocReader& reader, uint64_t rows = kAllRows);

// An archive file id, a 32-bit value that records carry in either form:
// unsigned (0 to 4294967295) or signed (-2147483648 to -1, the form the
// aging deletes write for ids from 2147483648 up). value is the signed
// 32-bit reading: "4294967295" and "-1" give the same id.
bool ReadArchiveFileId(const std::string& text, int32_t& value);

}  // namespace Metainfo
}  // namespace I2
