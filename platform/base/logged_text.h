// Texts of peers (a server's answer, an error message it sent) as log
// lines and error texts show them. A peer decides how long its texts are;
// a log line holds a bounded head of one and its length, never the whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// The most bytes of a peer's text that a log line or an error text shows.
constexpr size_t kLoggedPeerTextBytes = 1024;

// `text` whole when it has at most kLoggedPeerTextBytes bytes; otherwise
// its first bytes up to that bound, cut back to the start of a UTF-8
// character, followed by "... [<size> bytes]".
std::string LoggedPeerText(std::string_view text);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
