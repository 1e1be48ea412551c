// Encoding and checking of texts placed in URLs.
//
// Texts that name a Solr collection, a core or an object by GUID go into
// URLs as they are, where a '/', '?', '&' or '#' would change the request
// itself (another handler, other parameters, a cut-off query). Whoever
// builds such a URL checks the text with the matching predicate first and
// sends nothing when it fails.
#pragma once

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// Percent-encodes every byte of `text` except the unreserved characters
// A-Z a-z 0-9 - . _ ~ (RFC 3986), with upper-case hex digits, so the result
// can stand as one path segment or one query value: "a b&c" gives
// "a%20b%26c".
std::string UrlEncode(const std::string& text);
// The same, appended to out.
void AppendUrlEncoded(std::string& out, std::string_view text);

// True when `text` can stand in a URL as a collection or core name (or a
// part of one): not empty, only ASCII letters, digits, '_', '-' and '.',
// and neither "." nor ".." (dot segments where the name stands alone).
bool IsUrlNameComponent(const std::string& text);

// True when `text` is GUID text: not empty, and only hexadecimal digits,
// '-', '{' and '}'.
bool IsGuidText(const std::string& text);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
