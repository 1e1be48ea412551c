#include "platform/services/solr_reply_tree.h"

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

}  // namespace

bool ReadXmlAnswer(const std::string& body, ptree& tree) {
  tree.clear();
  pugi::xml_document doc;
  const unsigned flags =
      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  if (!doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8)) {
    return Unreadable(tree);
  }
  if (!doc.document_element()) return Unreadable(tree);

  // Walks the document in order with an explicit path: path.back() is the
  // tree node of the current node's parent, path.size() the current depth.
  std::vector<ptree*> path{&tree};
  for (pugi::xml_node node = doc.first_child(); node;) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
      if (path.size() > static_cast<size_t>(kMaxAnswerDepth)) return Unreadable(tree);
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

}  // namespace Solr
}  // namespace I2
