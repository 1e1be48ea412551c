// The table layer's field writers and the text clean-up.

#include <algorithm>
#include <string>

#include "exchange/idx_exchange_field_mapping.h"
#include "platform/base/ur_string.h"

namespace I2 {

namespace {

constexpr wchar_t kNonCharacterFFFE = 0xFFFE;
constexpr wchar_t kNonCharacterFFFF = 0xFFFF;
const char kCDataEnd[] = "]]>";
// Closes the CDATA section after "]]" and opens a new one before ">".
const char kCDataEndSplit[] = "]]]]><![CDATA[>";

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Where the first carriage return or line feed is, npos for none: one pass
// over the text, a byte a step, that the compiler can widen (nearly no
// value holds one).
size_t FirstLineBreak(const std::string& text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  constexpr size_t kBlock = 16;
  for (; i + kBlock <= n; i += kBlock) {
    bool found = false;
    for (size_t k = 0; k < kBlock; ++k) found |= IsLineBreak(p[i + k]);
    if (found) break;
  }
  for (; i < n; ++i) {
    if (IsLineBreak(p[i])) return i;
  }
  return std::string::npos;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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

CUrError IdxExchangeFieldMapping::AddResult(bool added, const std::string& name) {
  if (added) return CUrError::Success();
  return FXERR(1001, "Failed to add %s to element.", name.c_str());
}

CUrError IdxExchangeFieldMapping::AddIntegerElement(KwDocumentInterface* doc,
                                                    IDX_EXCHANGE_FIELD field, int value) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddIntegerField(name->c_str(), value), *name);
}

CUrError IdxExchangeFieldMapping::AddIntegerElement(SolrXmlDocument* doc,
                                                    IDX_EXCHANGE_FIELD field, int value,
                                                    SKIPCONDITION skip) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddIntegerField(name->c_str(), value, skip), *name);
}

CUrError IdxExchangeFieldMapping::AddInt64StringElement(KwDocumentInterface* doc,
                                                        IDX_EXCHANGE_FIELD field,
                                                        unsigned long long value,
                                                        SKIPCONDITION skip) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddUInt64Field(name->c_str(), value, skip), *name);
}

CUrError IdxExchangeFieldMapping::AddSignedInt64Element(KwDocumentInterface* doc,
                                                        IDX_EXCHANGE_FIELD field, int64_t value,
                                                        SKIPCONDITION skip) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddInt64Field(name->c_str(), value, skip), *name);
}

CUrError IdxExchangeFieldMapping::AddDateTimeElement(KwDocumentInterface* doc,
                                                     IDX_EXCHANGE_FIELD field, int value) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  return AddResult(doc->AddDateTimeField(name->c_str(), value), *name);
}

CUrError IdxExchangeFieldMapping::AddStringElement(KwDocumentInterface* doc,
                                                   IDX_EXCHANGE_FIELD field, std::string value,
                                                   bool trim) {
  const std::string* name = FindName(field);
  if (name == nullptr) return CUrError::Success();
  CUrError err = removeNewLineCharacter(value);
  if (err.IsError()) return FXPUSH(err);
  if (trim && trimSpecialUTF8Characters(value).IsError()) {
    return FXERR(1001, "Failed to trim special utf8 chars for field[%s].", name->c_str());
  }
  return AddResult(doc->AddTextField(name->c_str(), value.c_str()), *name);
}

CUrError IdxExchangeFieldMapping::removeNewLineCharacter(std::string& value) {
  const size_t first = FirstLineBreak(value);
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

CUrError IdxExchangeFieldMapping::trimSpecialUTF8Characters(std::string& value) {
  if (value.empty()) return CUrError::Success();
  // ASCII text (most of every document) holds neither non-character and
  // comes back from the conversion byte for byte, so it skips it; without
  // a "]]>" either it stays as it is and needs no copy to compare with.
  const bool ascii = IsAscii(value);
  if (ascii && value.find(kCDataEnd) == std::string::npos) return CUrError::Success();
  const std::string input = value;
  if (!ascii) {
    std::wstring codePoints = FXString::ToWstring(value);
    std::wstring kept;
    kept.reserve(codePoints.size());
    for (wchar_t c : codePoints) {
      if (c != kNonCharacterFFFE && c != kNonCharacterFFFF) kept += c;
    }
    value = kept.empty() ? std::string() : FXString::ToString(kept);
  }
  SplitCDataEnds(value);
  if (value != input) {
    EV_LOG(m_logger, 0, "Special chars are trimmed. Input utf8 string[%s], output string[%s]",
           input.c_str(), value.c_str());
  }
  return CUrError::Success();
}

}  // namespace I2
