// Text forms of the Solr client: XML escaping, CDATA sections that no value
// can end early, date-times, and the reading of Solr's answers.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/solr_document.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Solr {

// Replaces what XML 1.0 cannot carry (control characters other than tab,
// line feed and carriage return; bytes that are not UTF-8; U+FFFE, U+FFFF)
// with U+FFFD. Returns the number of replacements.
size_t SanitizeXmlText(std::string& text);

// Escapes & < > " ' for use in element text or an attribute value, after
// SanitizeXmlText. `replaced`, when given, receives the replacements made.
std::string XmlEscape(const std::string& text, size_t* replaced = nullptr);
// The same, appended to `out`; returns the replacements made.
size_t AppendXmlEscaped(std::string& out, std::string_view text);
// Escapes only & < > (element text, where quotes need no entity), after
// SanitizeXmlText.
std::string XmlEscapeText(const std::string& text, size_t* replaced = nullptr);

// Whether `text` goes as it is into an attribute value (nothing to
// sanitize or escape), or into one CDATA section (nothing to sanitize, and
// no "]" that could end it). The texts of most fields do.
bool FitsAttributeAsIs(std::string_view text);
bool FitsCDataAsIs(std::string_view text);

// A field's name, whether it fits an attribute as it is, and the opening of
// its text fields when the name was checked beforehand (empty otherwise).
struct FieldName {
  explicit FieldName(std::string_view name) : text(name), plain(FitsAttributeAsIs(name)) {}
  explicit FieldName(const char* name);  // measured and checked in one pass
  explicit FieldName(const CheckedFieldName& name)
      : text(name.text()), plain(name.plain()), textFieldOpen(name.TextFieldOpen()) {}
  std::string_view text;
  bool plain;
  std::string_view textFieldOpen;
};

// The text of an XML fragment without markup of its own, as a reader gets
// it: "<![CDATA[" and "]]>" markers dropped, and the entities decoded once,
// inside and outside the sections alike. A text that cannot be read as
// the content of one element (markup, an unknown entity) stays as it is,
// less its markers.
std::string XmlFragmentText(const std::string& fragment);

// The text as the content of one CDATA section, "<![CDATA[" ... "]]>".
// A "]]>" inside the text that does not already open a new section (the
// field writers' split "x]]]]><![CDATA[>y") is split the same way, so the
// value can neither end its section nor add markup; a reader gets the
// original text back.
std::string CData(const std::string& text, size_t* replaced = nullptr);
// The same, appended to `out`; returns the replacements made.
size_t AppendCData(std::string& out, std::string_view text);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970.
std::string SolrDateTime(int64_t epochSeconds);
// The same, written into `buffer`, without the heap; the text is a view
// into `buffer`.
std::string_view FormatSolrDateTime(int64_t epochSeconds, char (&buffer)[32]);

// Whether a Solr answer reports success: its response header's status is 0.
// The answer may be XML or JSON; an answer without a readable status is a
// failure. A readable status is a whole number within int, written alone
// (decimal_text.h; in JSON an integer): "0 garbage", "0.9" and 4294967296
// are no status. `status` receives the status when one was read. Answers
// are read with the depth cap of solr_reply_tree.h (XML) and kw_json.h
// (JSON).
bool SolrAnswerOk(const std::string& body, int* status = nullptr);

// The message of a Solr error answer (XML or JSON: error/msg); empty when
// the answer carries none.
std::string SolrErrorMessage(const std::string& body);

// The documents an update answer (XML) reports as refused one by one, its
// responseHeader's list "errors" (each entry's "id" and "message"),
// appended to `refused`. A tolerant update chain answers so, with status
// 0, for the documents it could not index. False when the answer seems to
// list errors but is no readable XML; true, adding nothing, when it lists
// none.
bool ParseRefusedDocuments(const std::string& body, std::vector<RefusedDocument>& refused);

// The most bytes the answer to an update of `documents` documents may take:
// a header of fixed allowance, and a refusal of each document: its entry's
// markup and reason, and its id (of the `idBytes` the ids sent take
// together) escaped, once in the entry and once in the reason. An answer
// past it is no answer to that update: the request says so to the
// transport, which fails it before it is read.
size_t UpdateAnswerBound(size_t documents, size_t idBytes);

// The values of field `keyField` of the documents of a select answer (XML),
// appended to `ids`, and the answer's numFound; `nextCursorMark`, when
// given, receives the answer's "nextCursorMark" (left as it is when the
// answer has none). False when the answer cannot be read: not XML, too
// deep, no response/result, a numFound that is not a whole number from 0
// to 2^64-1 written alone, a document without exactly one non-empty
// value of `keyField`, more than the `rows` documents asked for (checked
// before the answer is parsed: solr_reply_tree.h), or memory running out
// while reading it.
bool ParseSelectIds(const std::string& body, const std::string& keyField,
                    std::vector<std::string>& ids, uint64_t& numFound,
                    std::string* nextCursorMark = nullptr,
                    uint64_t rows = std::numeric_limits<uint64_t>::max());

}  // namespace Solr
}  // namespace I2

#pragma GCC visibility pop
