// Solr's XML answers as a Boost property tree, or walked document by
// document without one.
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
//
// Reading an answer takes many times its size (a node for each element,
// attribute and text), so an answer to a select is first held to what the
// select asked for, in bytes and in tags: the request carries the bytes
// its answer may take (AnswerByteBound, given to the transport, which
// fails a larger answer while it arrives), and the tags are counted before
// anything is parsed: an answer with more than the documents asked for is
// unreadable. Running out of memory while reading makes the answer
// unreadable too; it fails the request, never the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

#pragma GCC visibility push(default)

namespace I2 {
namespace Solr {

// The deepest nesting of elements an answer may have (the root is level 1).
constexpr int kMaxAnswerDepth = 256;

// The longest value text a document of an answer carries: the longest
// term the index keeps, in bytes (the keys and GUIDs asked for are
// indexed terms).
constexpr size_t kMaxValueBytes = 32766;

// What writing a text as XML may make of each of its bytes ('"' as
// "&quot;").
constexpr size_t kEscapeGrowth = 6;

// What a select asked for: at most `rows` documents, each of at most
// `values` values (the fields it lists, a multi-valued field's values
// counted one by one) of at most `valueBytes` bytes.
struct AnswerAsked {
  uint64_t rows;
  size_t values;
  size_t valueBytes = kMaxValueBytes;
};

// The most tags (counted by their "<") an answer to `asked` may hold: the
// documents' and their values', and a header's of fixed allowance.
uint64_t AnswerTagBound(const AnswerAsked& asked);

// The most bytes an answer to `asked` may take: a header of fixed
// allowance that may echo the `requestBytes` of the request's URL, and per
// document its markup and its values', escaped. Saturates at SIZE_MAX.
size_t AnswerByteBound(const AnswerAsked& asked, size_t requestBytes);

// Whether `body` holds more tags than an answer to `asked` may; counted
// without parsing, so a page bigger than asked costs no more than its
// reading as text.
bool HoldsMoreThanAsked(const std::string& body, const AnswerAsked& asked);

// Reads `body` into `tree` (replacing what it held). False, with `tree`
// empty, when `body` is not well-formed XML or nests elements deeper than
// kMaxAnswerDepth, or when memory runs out while reading it.
bool ReadXmlAnswer(const std::string& body, boost::property_tree::ptree& tree);

// What a walk over the documents of a select answer hands its reader.
class AnswerDocReader {
 public:
  virtual ~AnswerDocReader() = default;
  // Whether the values of elements named `type` are wanted.
  virtual bool Wants(const char* type) const = 0;
  // A new document starts.
  virtual void BeginDoc() {}
  // One wanted child element of the document: its name, its "name"
  // attribute (null when it has none) and its own text (its text and CDATA
  // children, joined). False stops the walk: the answer is unreadable.
  virtual bool Value(const char* type, const char* name, const std::string& text) = 0;
  // The document ended. False stops the walk (the reader has its answer).
  virtual bool EndDoc() { return true; }
};

// Walks the "doc" elements of the first "result" element of the first
// "response" element of `body`, in document order, reading the answer
// straight from the parsed document (no tree of copies): what a tree that
// ReadXmlAnswer made would show at "response.result". False when the answer
// is one ReadXmlAnswer refuses, holds more than `asked` (HoldsMoreThanAsked,
// or more documents than its rows), has no response/result, or a Value
// refused its element; documents read before the failure have been handed
// over.
bool ReadAnswerDocs(const std::string& body, const AnswerAsked& asked, AnswerDocReader& reader);

// The text of the status of an answer, without a tree: what ReadXmlAnswer
// made would hold as the data of the first "int" element named "status" in
// the first "lst" element named "responseHeader" of the first "response"
// element that has one. False when the answer is one ReadXmlAnswer refuses
// or holds no such element.
bool ReadAnswerStatusText(const std::string& body, std::string& text);

}  // namespace Solr
}  // namespace I2

#pragma GCC visibility pop
