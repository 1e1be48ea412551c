// Encoding of texts placed in URLs.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// Percent-encodes every byte of `text` except the unreserved characters
// A-Z a-z 0-9 - . _ ~ (RFC 3986), with upper-case hex digits, so the result
// can stand as one path segment or one query value: "a b&c" gives
// "a%20b%26c".
std::string UrlEncode(const std::string& text);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
