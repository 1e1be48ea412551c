// The table layer's field writers and the text clean-up.

#include <string>
#include <string_view>

#include "exchange/idx_exchange_field_mapping.h"
#include "platform/base/byte_checks.h"
#include "platform/base/ur_string.h"

namespace I2 {

namespace {

constexpr wchar_t kNonCharacterFFFE = 0xFFFE;
constexpr wchar_t kNonCharacterFFFF = 0xFFFF;
const char kCDataEnd[] = "]]>";
// Closes the CDATA section after "]]" and opens a new one before ">".
const char kCDataEndSplit[] = "]]]]><![CDATA[>";

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Splits each "]]>" in place. The search resumes behind the inserted text because that text itself
// contains "]]>" and would be found again without end. In "a]]>b" the match at 1 becomes 15
// characters, and the search goes on at 16, on the "b".
void SplitCDataEnds(std::string& value) {
  const std::string end(kCDataEnd);
  const std::string split(kCDataEndSplit);
  size_t at = 0;
  while ((at = value.find(end, at)) != std::string::npos) {
    value.replace(at, end.size(), split);
    at += split.size();
  }
}

}  // namespace

// Turns the document's yes or no into an error; the name serves only the message.
CUrError IdxExchangeFieldMapping::AddResult(bool added, const std::string& name) {
  if (added) return CUrError::Success();
  return FXERR(1001, "Failed to add %s to element.", name.c_str());
}

// A field for which FindName gives no name is left out of the document and counts as success, so a
// caller cannot tell it from a written one. The other writers below keep the same rule.
CUrError IdxExchangeFieldMapping::AddIntegerElement(KwDocumentInterface* doc,
                                                    IDX_EXCHANGE_FIELD field, int value) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddIntegerField(*name, value), name->text());
}

CUrError IdxExchangeFieldMapping::AddIntegerElement(SolrXmlDocument* doc,
                                                    IDX_EXCHANGE_FIELD field, int value,
                                                    SKIPCONDITION skip) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddIntegerField(*name, value, skip), name->text());
}

// Despite its name this goes to the unsigned 64-bit writer, so values above the signed maximum
// keep their magnitude. Values that can be negative belong in AddSignedInt64Element.
CUrError IdxExchangeFieldMapping::AddInt64StringElement(KwDocumentInterface* doc,
                                                        IDX_EXCHANGE_FIELD field,
                                                        unsigned long long value,
                                                        SKIPCONDITION skip) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddUInt64Field(*name, value, skip), name->text());
}

CUrError IdxExchangeFieldMapping::AddSignedInt64Element(KwDocumentInterface* doc,
                                                        IDX_EXCHANGE_FIELD field, int64_t value,
                                                        SKIPCONDITION skip) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddInt64Field(*name, value, skip), name->text());
}

CUrError IdxExchangeFieldMapping::AddDateTimeElement(KwDocumentInterface* doc,
                                                     IDX_EXCHANGE_FIELD field, int value) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddDateTimeField(*name, value), name->text());
}

CUrError IdxExchangeFieldMapping::AddStringElement(KwDocumentInterface* doc,
                                                   IDX_EXCHANGE_FIELD field, std::string value,
                                                   bool trim) {
  return AddTextElement(doc, field, value, trim);
}

// Examines the bytes once and, when nothing needs cleaning, hands the caller's text on without a
// copy. Line breaks are dropped whatever `trim` says; `trim` governs only the non-characters and
// the CDATA ends.
CUrError IdxExchangeFieldMapping::AddTextElement(KwDocumentInterface* doc,
                                                 IDX_EXCHANGE_FIELD field, std::string_view value,
                                                 bool trim) {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  const Bytes::TextBytes bytes = Bytes::Examine(value);
  if (!bytes.lineBreak && (!trim || TrimKeeps(value, bytes.nonAscii, bytes.closer))) {
    return AddResult(doc->AddTextField(*name, value), name->text());
  }
  // Dropping line breaks changes neither what is ASCII nor where a '>' is.
  std::string cleaned(value);
  // Line breaks go first because removing one can create a CDATA end: "]]\n>" becomes "]]>", which
  // the trimming after it then splits. In the other order it would reach the document whole.
  if (bytes.lineBreak) {
    CUrError err = removeNewLineCharacter(cleaned);
    if (err.IsError()) return FXPUSH(err);
  }
  if (trim && trimSpecial(cleaned, bytes.nonAscii, bytes.closer).IsError()) {
    return FXERR(1001, "Failed to trim special utf8 chars for field[%s].", name->text().c_str());
  }
  return AddResult(doc->AddTextField(*name, cleaned), name->text());
}

// Breaks are removed, not replaced by a space: "a\r\nb" becomes "ab", joining the words. Text
// without a break returns early, uncopied and unlogged.
CUrError IdxExchangeFieldMapping::removeNewLineCharacter(std::string& value) {
  const size_t first = value.find_first_of("\r\n");
  if (first == std::string::npos) return CUrError::Success();
  std::string kept(value, 0, first);
  kept.reserve(value.size());
  for (size_t i = first + 1; i < value.size(); ++i) {
    if (!IsLineBreak(value[i])) kept += value[i];
  }
  EV_LOG(m_logger, 4, "Newline characters are trimmed. Input utf8 string[%s], output string[%s]",
         value.c_str(), kept.c_str());
  value.swap(kept);
  return CUrError::Success();
}

// Entry for callers that have not examined the text yet; AddTextElement passes on the flags it
// already has.
CUrError IdxExchangeFieldMapping::trimSpecialUTF8Characters(std::string& value) {
  const Bytes::TextBytes bytes = Bytes::Examine(value);
  return trimSpecial(value, bytes.nonAscii, bytes.closer);
}

// True means the text can stay untouched. False means only that the full pass must look at it: any
// non-ASCII text gives false, even if the pass then changes nothing.
bool IdxExchangeFieldMapping::TrimKeeps(std::string_view value, bool nonAscii, bool closer) {
  // ASCII text (most of every document) holds neither non-character and
  // comes back from the conversion byte for byte; without a "]]>" either it
  // stays as it is.
  return value.empty() ||
         (!nonAscii && (!closer || value.find(kCDataEnd) == std::string_view::npos));
}

CUrError IdxExchangeFieldMapping::trimSpecial(std::string& value, bool nonAscii, bool closer) {
  if (TrimKeeps(value, nonAscii, closer)) return CUrError::Success();
  // Kept to tell at the end whether anything changed, so that only real changes are logged, with
  // both forms.
  const std::string input = value;
  if (nonAscii) {
    std::wstring codePoints = FXString::ToWstring(value);
    std::wstring kept;
    kept.reserve(codePoints.size());
    for (wchar_t c : codePoints) {
      if (c != kNonCharacterFFFE && c != kNonCharacterFFFF) kept += c;
    }
    // Text made up of nothing but the dropped characters ends as an empty string, without a
    // conversion back.
    value = kept.empty() ? std::string() : FXString::ToString(kept);
  }
  // Runs after the non-characters are gone, since dropping one that stood between "]]" and ">"
  // brings a new "]]>" together.
  SplitCDataEnds(value);
  if (value != input) {
    EV_LOG(m_logger, 0, "Special chars are trimmed. Input utf8 string[%s], output string[%s]",
           input.c_str(), value.c_str());
  }
  return CUrError::Success();
}

}  // namespace I2
