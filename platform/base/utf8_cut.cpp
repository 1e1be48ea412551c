/*
 * Finds a cut position by stepping back from the limit over at most three UTF-8 trail bytes.
 */
#include "platform/base/utf8_cut.h"

#include <boost/locale/utf.hpp>

namespace I2 {
namespace Utils {

size_t Utf8CutLength(std::string_view text, size_t limit) {
  using Utf8 = boost::locale::utf::utf_traits<char>;
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  // With the bytes 61 C3 A9 and limit 2, text[2] is a trail byte, so the cut moves to 1, before
  // C3.
  while (cut > 0 && limit - cut < static_cast<size_t>(Utf8::max_width - 1) &&
         Utf8::is_trail(text[cut])) {
    --cut;
  }
  return Utf8::is_trail(text[cut]) ? limit : cut;
}

}  // namespace Utils
}  // namespace I2
