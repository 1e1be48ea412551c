/*
 * Shortens peer texts and id lists for logs while still stating how much was left out or how long
 * the whole was.
 */
#include "platform/base/logged_text.h"

#include "platform/base/utf8_cut.h"

namespace I2 {
namespace Utils {

std::string LoggedPeerText(std::string_view text) {
  if (text.size() <= kLoggedPeerTextBytes) return std::string(text);
  std::string logged(text.substr(0, Utf8CutLength(text, kLoggedPeerTextBytes)));
  logged += "... [" + std::to_string(text.size()) + " bytes]";
  return logged;
}

std::string NamedItems(const std::vector<std::string>& ids, size_t total, size_t named) {
  std::string text;
  size_t shown = 0;
  for (; shown < ids.size() && shown < named; ++shown) {
    text += (shown == 0 ? "[" : ", [") + ids[shown] + "]";
  }
  // With 3 ids, total 10 and named 2 this adds " and [8] more"; the test keeps the unsigned
  // subtraction from wrapping.
  if (total > shown) text += " and [" + std::to_string(total - shown) + "] more";
  return text;
}

}  // namespace Utils
}  // namespace I2
