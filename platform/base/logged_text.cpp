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

}  // namespace Utils
}  // namespace I2
