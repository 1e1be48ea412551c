// Platform strings: a text with numbered placeholders for message templates,
// and the conversions between UTF-8 and wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// An owned block of T: a buffer and its size in elements.
template <typename T>
class CAutoMemory {
 public:
  CAutoMemory() = default;
  explicit CAutoMemory(uint64_t size) { Resize(size); }
  CAutoMemory(const CAutoMemory& other) { *this = other; }
  CAutoMemory& operator=(const CAutoMemory& other) {
    if (this != &other) {
      Resize(other.m_size);
      for (uint64_t i = 0; i < m_size; ++i) m_block[i] = other.m_block[i];
    }
    return *this;
  }

  void Resize(uint64_t size) {
    m_block.reset(size ? new T[size]() : nullptr);
    m_size = size;
  }
  T* Ptr() { return m_size ? m_block.get() : nullptr; }
  const T* Ptr_const() const { return m_size ? m_block.get() : nullptr; }
  uint64_t Size() const { return m_size; }

 private:
  std::unique_ptr<T[]> m_block;
  uint64_t m_size = 0;
};

class CUrString {
 public:
  CUrString() = default;
  CUrString(const char* text);  // NOLINT: implicit, as callers pass literals
  CUrString(const std::string& text);  // NOLINT
  explicit CUrString(int value);
  CUrString(const CUrString&) = default;
  CUrString& operator=(const CUrString&) = default;
  ~CUrString() = default;

  // Never null: the empty text when the length is 0.
  const char* c_str() const {
    if (m_length == 0) return "";
    return m_memory.Ptr_const();
  }
  operator char const*() const { return c_str(); }  // NOLINT
  uint64_t GetLength() const { return m_length; }

  // A new string in which {1} stands replaced by the first argument, {2} by
  // the second and so on. Unknown placeholders are left as they stand.
  static CUrString Format(const CUrString& pattern, const std::vector<CUrString>& args);
  static CUrString Format(const CUrString& pattern, const CUrString& a1) {
    return Format(pattern, std::vector<CUrString>{a1});
  }
  static CUrString Format(const CUrString& pattern, const CUrString& a1,
                          const CUrString& a2) {
    return Format(pattern, std::vector<CUrString>{a1, a2});
  }

  // The pieces of the text between any of the delimiter characters; empty
  // pieces are dropped.
  std::vector<CUrString> Tokenize(const char* delimiters) const;

 private:
  void Assign(const char* text, uint64_t length);

  CAutoMemory<char> m_memory;
  uint64_t m_length = 0;
};

namespace FXString {
std::string ToString(const std::string& text);
std::string ToString(const std::wstring& text);  // UTF-8 from wide text
std::wstring ToWstring(const std::string& text);  // wide text from UTF-8
}  // namespace FXString

#pragma GCC visibility pop
