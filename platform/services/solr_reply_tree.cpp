#include "platform/services/solr_reply_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <pugixml.hpp>

namespace I2 {
namespace Solr {

namespace {

using boost::property_tree::ptree;

// Appends the element (name and attributes, no children) to `parent`.
ptree& AddElement(ptree& parent, pugi::xml_node element) {
  ptree& added = parent.push_back(ptree::value_type(element.name(), ptree()))->second;
  pugi::xml_attribute attr = element.first_attribute();
  if (!attr) return added;
  ptree& attrs = added.push_back(ptree::value_type("<xmlattr>", ptree()))->second;
  for (; attr; attr = attr.next_attribute()) {
    attrs.push_back(ptree::value_type(attr.name(), ptree(attr.value())));
  }
  return added;
}

bool Unreadable(ptree& tree) {
  tree.clear();
  return false;
}

// Whether no element lies deeper than kMaxAnswerDepth; walks without
// recursion, as the nesting comes from outside.
bool WithinDepth(const pugi::xml_document& doc) {
  int depth = 0;  // of the current node's parent
  for (pugi::xml_node node = doc.first_child(); node;) {
    if (node.type() == pugi::node_element) {
      if (depth >= kMaxAnswerDepth) return false;
      if (pugi::xml_node child = node.first_child()) {
        ++depth;
        node = child;
        continue;
      }
    }
    while (!node.next_sibling() && depth > 0) {
      node = node.parent();
      --depth;
    }
    node = node.next_sibling();
  }
  return true;
}

// Parses an answer; false when it is not well-formed, has no element or
// nests too deep.
bool LoadXmlAnswer(const std::string& body, pugi::xml_document& doc) {
  const unsigned flags =
      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  if (!doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8)) return false;
  return doc.document_element() && WithinDepth(doc);
}

// The first element named `name` from `node` on (node itself included);
// other nodes of that name (a processing instruction, say) are passed over,
// as the tree has elements only.
pugi::xml_node ElementFrom(pugi::xml_node node, const char* name) {
  for (; node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0) return node;
  }
  return node;
}

// The element's own text, as the tree keeps it: its text and CDATA
// children, joined.
std::string OwnText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) text += child.value();
  }
  return text;
}

bool ReadAnswerDoc(pugi::xml_node doc, AnswerDocReader& reader) {
  for (pugi::xml_node value = doc.first_child(); value; value = value.next_sibling()) {
    if (value.type() != pugi::node_element || !reader.Wants(value.name())) continue;
    const pugi::xml_attribute name = value.attribute("name");
    if (!reader.Value(value.name(), name ? name.value() : nullptr, OwnText(value))) return false;
  }
  return true;
}

// The tags of an answer's header and result element (status, time, the
// parameters Solr echoes, the cursor), with room to spare.
constexpr uint64_t kHeaderTags = 1024;

bool WalkAnswerDocs(const std::string& body, const AnswerAsked& asked, AnswerDocReader& reader) {
  if (HoldsMoreThanAsked(body, asked)) return false;
  pugi::xml_document document;
  if (!LoadXmlAnswer(body, document)) return false;
  const pugi::xml_node response = ElementFrom(document.first_child(), "response");
  const pugi::xml_node result = ElementFrom(response.first_child(), "result");
  if (!result) return false;
  uint64_t docs = 0;
  for (pugi::xml_node doc = ElementFrom(result.first_child(), "doc"); doc;
       doc = ElementFrom(doc.next_sibling(), "doc")) {
    if (++docs > asked.rows) return false;
    reader.BeginDoc();
    if (!ReadAnswerDoc(doc, reader)) return false;
    if (!reader.EndDoc()) break;
  }
  return true;
}

bool WalkToStatus(const std::string& body, std::string& text) {
  pugi::xml_document document;
  if (!LoadXmlAnswer(body, document)) return false;
  const pugi::xml_node response = ElementFrom(document.first_child(), "response");
  for (pugi::xml_node lst = ElementFrom(response.first_child(), "lst"); lst;
       lst = ElementFrom(lst.next_sibling(), "lst")) {
    if (std::strcmp(lst.attribute("name").value(), "responseHeader") != 0) continue;
    for (pugi::xml_node item = ElementFrom(lst.first_child(), "int"); item;
         item = ElementFrom(item.next_sibling(), "int")) {
      if (std::strcmp(item.attribute("name").value(), "status") != 0) continue;
      text = OwnText(item);
      return true;
    }
  }
  return false;
}

bool BuildTree(const std::string& body, ptree& tree) {
  tree.clear();
  pugi::xml_document doc;
  if (!LoadXmlAnswer(body, doc)) return Unreadable(tree);

  // Walks the document in order with an explicit path: path.back() is the
  // tree node of the current node's parent.
  std::vector<ptree*> path{&tree};
  for (pugi::xml_node node = doc.first_child(); node;) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
      ptree& element = AddElement(*path.back(), node);
      if (pugi::xml_node child = node.first_child()) {
        path.push_back(&element);
        node = child;
        continue;
      }
    } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      path.back()->data() += node.value();
    }
    while (!node.next_sibling() && path.size() > 1) {
      node = node.parent();
      path.pop_back();
    }
    node = node.next_sibling();
  }
  return true;
}

}  // namespace

namespace {

// The bytes of an answer's header and result element besides what they
// echo of the request, with room to spare; and of a document's or a
// value's markup ("<str name=\"...\">", its close).
constexpr size_t kHeaderBytes = 64 * 1024;
constexpr size_t kDocMarkupBytes = 16;
constexpr size_t kValueMarkupBytes = 128;

// a * b + c, or SIZE_MAX when that does not fit.
size_t Saturated(size_t a, size_t b, size_t c) {
  const size_t most = std::numeric_limits<size_t>::max();
  if (b != 0 && a > (most - c) / b) return most;
  return a * b + c;
}

}  // namespace

size_t AnswerByteBound(const AnswerAsked& asked, size_t requestBytes) {
  const size_t value = Saturated(asked.valueBytes, kEscapeGrowth, kValueMarkupBytes);
  const size_t perDoc = Saturated(value, asked.values, kDocMarkupBytes);
  const size_t header = Saturated(requestBytes, kEscapeGrowth, kHeaderBytes);
  return Saturated(perDoc, static_cast<size_t>(asked.rows), header);
}

uint64_t AnswerTagBound(const AnswerAsked& asked) {
  // A document's open and close tags, and a value's.
  const uint64_t perDoc = 2 + 2 * static_cast<uint64_t>(asked.values);
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  if (asked.rows > (most - kHeaderTags) / perDoc) return most;
  return kHeaderTags + asked.rows * perDoc;
}

bool HoldsMoreThanAsked(const std::string& body, const AnswerAsked& asked) {
  const auto tags = static_cast<uint64_t>(std::count(body.begin(), body.end(), '<'));
  return tags > AnswerTagBound(asked);
}

bool ReadAnswerDocs(const std::string& body, const AnswerAsked& asked, AnswerDocReader& reader) {
  try {
    return WalkAnswerDocs(body, asked, reader);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadAnswerStatusText(const std::string& body, std::string& text) {
  try {
    return WalkToStatus(body, text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadXmlAnswer(const std::string& body, ptree& tree) {
  try {
    return BuildTree(body, tree);
  } catch (const std::bad_alloc&) {
    return Unreadable(tree);
  }
}

}  // namespace Solr
}  // namespace I2
