// Texts of peers (a server's answer, an error message it sent) as log
// lines and error texts show them. A peer decides how long its texts are;
// a log line holds a bounded head of one and its length, never the whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// The most bytes of a peer's text that a log line or an error text shows.
constexpr size_t kLoggedPeerTextBytes = 1024;

// `text` whole when it has at most kLoggedPeerTextBytes bytes; otherwise
// its first bytes up to that bound, cut back to the start of a UTF-8
// character, followed by "... [<size> bytes]".
std::string LoggedPeerText(std::string_view text);

// The first `named` of `ids` as "[a], [b]", then " and [<n>] more" for the
// rest of `total`: a list of items whose length a peer decides, bounded.
std::string NamedItems(const std::vector<std::string>& ids, size_t total, size_t named);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
