// XML nested as deep as asked, for the tests of readers that must refuse
// (not recurse over) answers nested beyond their cap.
#pragma once

#include <cstddef>
#include <string>

namespace I2 {
namespace testing {

// `depth` elements <e>, each inside the one before, with `inner` in the
// innermost.
inline std::string NestedXml(size_t depth, const std::string& inner = "") {
  std::string xml;
  xml.reserve(depth * 7 + inner.size());
  for (size_t i = 0; i < depth; ++i) xml += "<e>";
  xml += inner;
  for (size_t i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

}  // namespace testing
}  // namespace I2
