// The pieces the benchmarks' minimal writers write their XML from: texts
// that need no character reference, and decimal numbers, appended as they
// stand. A minimal writer is the least a writer of the same bytes could
// do, so these do no more than that.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Appends `text` to `out` as it stands; false when it holds a character an
// attribute's value must write as a reference (or that is not printable
// ASCII), which the benchmarks' texts never do.
inline bool AppendPlainText(std::string& out, std::string_view text) {
  uint8_t flagged = 0;
  for (const char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    flagged |= (c < 0x20) | (c >= 0x80) | (c == '&') | (c == '<') | (c == '>') | (c == '"');
  }
  out.append(text.data(), text.size());
  return flagged == 0;
}

// Appends `value` to `out` in decimal.
inline void AppendDecimal(std::string& out, int64_t value) {
  char text[24];
  const char* end = std::to_chars(text, text + sizeof(text), value).ptr;
  out.append(text, static_cast<size_t>(end - text));
}
