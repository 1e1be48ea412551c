// Text forms of the Solr client: XML escaping, CDATA sections that no value
// can end early, date-times, and the reading of Solr's answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
size_t AppendXmlEscaped(std::string& out, const std::string& text);

// The text as the content of one CDATA section, "<![CDATA[" ... "]]>".
// A "]]>" inside the text that does not already open a new section (the
// field writers' split "x]]]]><![CDATA[>y") is split the same way, so the
// value can neither end its section nor add markup; a reader gets the
// original text back.
std::string CData(const std::string& text, size_t* replaced = nullptr);
// The same, appended to `out`; returns the replacements made.
size_t AppendCData(std::string& out, const std::string& text);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970.
std::string SolrDateTime(int64_t epochSeconds);

// Whether a Solr answer reports success: its response header's status is 0.
// The answer may be XML or JSON; an answer without a readable status is a
// failure. `status` receives the status when one was read.
bool SolrAnswerOk(const std::string& body, int* status = nullptr);

// The message of a Solr error answer (XML or JSON: error/msg); empty when
// the answer carries none.
std::string SolrErrorMessage(const std::string& body);

// The values of field `keyField` of the documents of a select answer (XML),
// and the answer's numFound. False when the answer cannot be read.
bool ParseSelectIds(const std::string& body, const std::string& keyField,
                    std::vector<std::string>& ids, uint64_t& numFound);

}  // namespace Solr
}  // namespace I2
