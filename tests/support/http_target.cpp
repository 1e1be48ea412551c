/*
 * Cuts a target at the first '?', the query at each '&' and each pair at its first '=', and
 * decodes only afterwards, so an encoded %26 or %3D stays inside its name or value.
 */
#include "support/http_target.h"

#include <cstdlib>

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: in "a%21b" they give '!', while a trailing "%2" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

HttpTarget ParseHttpTarget(const std::string& target) {
  HttpTarget out;
  const size_t q = target.find('?');
  out.path = target.substr(0, q);
  if (q == std::string::npos) return out;
  size_t start = q + 1;
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      out.params.emplace(PercentDecode(pair.substr(0, eq)),
                         eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}
