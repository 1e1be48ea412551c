#include "platform/base/logged_text.h"

namespace I2 {
namespace Utils {

namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string LoggedPeerText(std::string_view text) {
  if (text.size() <= kLoggedPeerTextBytes) return std::string(text);
  size_t head = kLoggedPeerTextBytes;
  // A character cut in two would leave bytes that are not UTF-8.
  for (size_t back = 0; back < 3 && head > 0 && IsContinuationByte(text[head]); ++back) --head;
  std::string logged(text.substr(0, head));
  logged += "... [" + std::to_string(text.size()) + " bytes]";
  return logged;
}

}  // namespace Utils
}  // namespace I2
