/*
 * Stores owned, NUL-terminated text, fills numbered placeholders, splits text at delimiters and
 * converts between UTF-8 and wide strings. The constructors go through Assign, which keeps buffer
 * and length in step. Format and Tokenize work on std::string copies taken from c_str(), so they
 * see the text up to its first NUL.
 */
#include "platform/base/ur_string.h"

#include <cstring>
#include <string>

#include "platform/base/xml_chars.h"

CUrString::CUrString(const char* text) {
  if (text != nullptr) Assign(text, std::strlen(text));
}

CUrString::CUrString(const std::string& text) { Assign(text.data(), text.size()); }

CUrString::CUrString(int value) {
  std::string text = std::to_string(value);
  Assign(text.data(), text.size());
}

// The text must not lie in this string's own buffer, because Resize frees that before the copy.
void CUrString::Assign(const char* text, uint64_t length) {
  m_length = length;
  if (length == 0) {
    m_memory.Resize(0);
    return;
  }
  m_memory.Resize(length + 1);
  std::memcpy(m_memory.Ptr(), text, length);
  m_memory.Ptr()[length] = '\0';
}

CUrString CUrString::Format(const CUrString& pattern, const std::vector<CUrString>& args) {
  const std::string in = pattern.c_str();
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == '{') {
      size_t close = in.find('}', i + 1);
      // At most four digits are accepted, which keeps std::stoul within range.
      if (close != std::string::npos && close > i + 1 && close - i - 1 <= 4) {
        const std::string digits = in.substr(i + 1, close - i - 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
          size_t index = std::stoul(digits);
          if (index >= 1 && index <= args.size()) {
            out += args[index - 1].c_str();
            // Scanning resumes behind the placeholder, so a "{2}" inside an inserted argument is
            // not expanded.
            i = close + 1;
            continue;
          }
        }
      }
    }
    // Only the one character is copied when no placeholder matches, so "{{1}" still gives "{"
    // followed by the first argument.
    out += in[i++];
  }
  return CUrString(out);
}

std::vector<CUrString> CUrString::Tokenize(const char* delimiters) const {
  std::vector<CUrString> pieces;
  const std::string text = c_str();
  const std::string delims = delimiters ? delimiters : "";
  size_t start = 0;
  // "a,,b" split at "," gives "a" and "b". When the last piece ends at the text's end, start
  // becomes size + 1 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find_first_of(delims, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

namespace FXString {

std::string ToString(const std::string& text) { return text; }

std::string ToString(const std::wstring& text) {
  std::string out;
  // Each wchar_t is taken as a whole code point; surrogate pairs are not joined.
  for (wchar_t wc : text) I2::XmlChars::AppendUtf8(static_cast<uint32_t>(wc), out);
  return out;
}

std::wstring ToWstring(const std::string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
              : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra ? 0 : 1)) {
      out += L'\uFFFD';  // invalid or cut sequence
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok) {
      out += L'\uFFFD';
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3
      // followed by 'A' gives U+FFFD and 'A'.
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace FXString
