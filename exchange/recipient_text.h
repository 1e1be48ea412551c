// The entries of a ';'-separated recipient text (names, addresses or a
// journal header) as the backup wrote them: adjacent separators give an
// empty entry, a text without one gives one entry, nothing is trimmed.
#pragma once

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <string>
#include <vector>

namespace I2 {

inline std::vector<std::string> RecipientEntries(const std::string& text) {
  std::vector<std::string> entries;
  boost::algorithm::split(entries, text, boost::algorithm::is_any_of(";"));
  return entries;
}

}  // namespace I2
