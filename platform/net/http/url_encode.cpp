#include "platform/net/http/url_encode.h"

namespace I2 {
namespace Utils {

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsUnreserved(unsigned char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

template <typename Allowed>
bool NonEmptyAndAll(const std::string& text, Allowed allowed) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

std::string UrlEncode(const std::string& text) {
  std::string encoded;
  AppendUrlEncoded(encoded, text);
  return encoded;
}

void AppendUrlEncoded(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + text.size() * 3);
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

bool IsUrlNameComponent(const std::string& text) {
  // Standing alone as a path segment, these two would be read as dot
  // segments and move the request to another path.
  if (text == "." || text == "..") return false;
  return NonEmptyAndAll(text, [](unsigned char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '.';
  });
}

bool IsGuidText(const std::string& text) {
  return NonEmptyAndAll(text, [](unsigned char c) {
    return IsHexDigit(c) || c == '-' || c == '{' || c == '}';
  });
}

}  // namespace Utils
}  // namespace I2
