// Feeds arbitrary bytes, as the answer of a tolerant update, to the reader
// of the documents Solr refused. It appends, never replaces, and only what
// the answer lists: no more entries than the answer has list entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/services/solr_xml.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const I2::Solr::RefusedDocument earlier{"earlier", "kept"};
  std::vector<I2::Solr::RefusedDocument> refused{earlier};
  const bool read = I2::Solr::ParseRefusedDocuments(body, refused);
  if (refused.empty() || !(refused.front() == earlier)) abort();
  if (!read && refused.size() != 1) abort();
  if (refused.size() - 1 > Occurrences(body, "<lst")) abort();
  return 0;
}
