#include "fs/metainfo_reply.h"

#include <boost/property_tree/ptree.hpp>

#include "core/log_site.h"
#include "platform/base/decimal_text.h"
#include "platform/net/http/http_helpers.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {
namespace Metainfo {

namespace {

using boost::property_tree::ptree;

bool IsWanted(const std::string& element, std::initializer_list<const char*> types) {
  for (const char* type : types) {
    if (element == type) return true;
  }
  return false;
}

// Walks one document; false when a wanted value has no name or is refused.
bool ReadDoc(const ptree& doc, std::initializer_list<const char*> types, DocReader& reader) {
  for (const auto& child : doc) {
    if (!IsWanted(child.first, types)) continue;
    const auto name = child.second.get_optional<std::string>("<xmlattr>.name");
    if (!name) return false;
    if (!reader.Value(child.first, *name, child.second.data())) return false;
  }
  return true;
}

}  // namespace

const char kCoreType[] = "metainfo";
const FetchLines kAfileLines = {"Fetching afile info", "Fetched  afile info"};
const FetchLines kSubclientLines = {"Fetching subclient info", "Fetched  subclient info"};

int Fetch(const FXCodeLocation& where, Utils::DbgLogger& logger, const FetchLines& lines,
          const std::string& url, std::string& reply) {
  IDX_LOG_AT(where, logger, 3, "%s, url [%s]", lines.fetching, url.c_str());
  const int result = SendHttpsReq(url, reply, false);
  if (result < 0) return result;
  IDX_LOG_AT(where, logger, 3, "%s, response [%s]", lines.fetched, reply.c_str());
  return result;
}

bool ReadDocs(const std::string& reply, std::initializer_list<const char*> types,
              DocReader& reader) {
  try {
    ptree tree;
    if (!Solr::ReadXmlAnswer(reply, tree)) return false;
    const ptree& result = tree.get_child("response.result");
    for (const auto& child : result) {
      if (child.first != "doc") continue;
      reader.BeginDoc();
      if (!ReadDoc(child.second, types, reader)) return false;
      if (!reader.EndDoc()) break;
    }
    return true;
  } catch (const boost::property_tree::ptree_error&) {
    return false;
  }
}

bool ReadArchiveFileId(const std::string& text, int32_t& value) {
  uint32_t unsignedForm = 0;
  if (Utils::ReadUInt32(text, unsignedForm)) {
    value = static_cast<int32_t>(unsignedForm);
    return true;
  }
  return Utils::ReadInt32(text, value);
}

}  // namespace Metainfo
}  // namespace I2
