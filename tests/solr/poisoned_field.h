// An HTTP transport that passes every request on, with the value of one
// field of the document of one GUID (its id, or, on SolrCloud, the end of
// its id in lower case) replaced by a text no number field takes:
// Solr refuses that document alone, as it refuses any document it cannot
// index, and takes the others of its request. The field may be written
// whole or as an atomic update; a document without it goes on unchanged.
// While it exists it serves all HTTP traffic of the process.
#pragma once

#include <boost/algorithm/string/case_conv.hpp>

#include <string>

#include "platform/net/http/http_transport.h"

namespace I2 {
namespace testing {

class PoisonedField : public Http::HttpTransport {
 public:
  PoisonedField(const std::string& id, const std::string& field)
      : m_id(boost::algorithm::to_lower_copy(id) + "]]>"),
        m_field("<field name=\"" + field + "\""),
        m_next(Http::CurrentHttpTransport()),
        m_installer(*this) {}

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    const size_t doc = boost::algorithm::to_lower_copy(request.body).find(m_id);
    if (doc == std::string::npos) return m_next.Send(request);
    Http::HttpRequest poisoned = request;
    std::string& body = poisoned.body;
    const size_t docEnd = body.find("</doc>", doc);
    const size_t field = body.find(m_field, doc);
    const size_t value = field == std::string::npos ? field : body.find('>', field);
    const size_t end = value == std::string::npos ? value : body.find("</field>", value);
    if (end != std::string::npos && end < docEnd) body.replace(value + 1, end - value - 1, "poison");
    return m_next.Send(poisoned);
  }

 private:
  const std::string m_id;
  const std::string m_field;
  Http::HttpTransport& m_next;
  Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

}  // namespace testing
}  // namespace I2
