// Solr's XML answers as a Boost property tree.
//
// The tree is laid out the way Boost's own XML reader lays it out: each
// element is a child keyed by its name, in document order; its attributes
// are the children of its "<xmlattr>" child; its data is the concatenation
// of its text and CDATA. Comments, processing instructions and the
// document type are left out.
//
//   <response><result numFound="1"><doc><long name="JobId">42</long></doc>
//   </result></response>
//
//   tree.get<std::string>("response.result.<xmlattr>.numFound") == "1"
//
// An answer comes from outside, so the reading never recurses over the
// document's nesting: elements nested deeper than kMaxAnswerDepth levels
// make the answer unreadable instead of exhausting the stack.
#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

#pragma GCC visibility push(default)

namespace I2 {
namespace Solr {

// The deepest nesting of elements an answer may have (the root is level 1).
constexpr int kMaxAnswerDepth = 256;

// Reads `body` into `tree` (replacing what it held). False, with `tree`
// empty, when `body` is not well-formed XML or nests elements deeper than
// kMaxAnswerDepth.
bool ReadXmlAnswer(const std::string& body, boost::property_tree::ptree& tree);

}  // namespace Solr
}  // namespace I2

#pragma GCC visibility pop
