#include "fs/metainfo_reply.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>

#include "core/log_site.h"
#include "platform/net/http/http_helpers.h"

namespace I2 {
namespace Metainfo {

namespace {

using boost::property_tree::ptree;

bool IsGuidChar(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '{' || c == '}';
}

bool IsWanted(const std::string& element, std::initializer_list<const char*> types) {
  for (const char* type : types) {
    if (element == type) return true;
  }
  return false;
}

// The text without the blanks and line ends around it.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The decimal digits of text as a number no larger than max.
bool ReadDigits(const char* text, uint64_t max, uint64_t& value) {
  if (*text == '\0') return false;
  uint64_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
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

bool IsGuidText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsGuidChar(c)) return false;
  }
  return true;
}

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
    std::istringstream in(reply);
    boost::property_tree::read_xml(in, tree);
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
  } catch (const std::exception&) {
    // The XML reader reports some failures (a stream that cannot be read)
    // outside the property-tree family; they make the reply unreadable too.
    return false;
  }
}

bool ReadUInt32(const std::string& text, uint32_t& value) {
  uint64_t wide = 0;
  if (!ReadUInt64(text, wide) || wide > std::numeric_limits<uint32_t>::max()) return false;
  value = static_cast<uint32_t>(wide);
  return true;
}

bool ReadUInt64(const std::string& text, uint64_t& value) {
  const std::string number = Trimmed(text);
  if (number.size() != std::strlen(number.c_str())) return false;
  return ReadDigits(number.c_str(), std::numeric_limits<uint64_t>::max(), value);
}

bool ReadInt32(const std::string& text, int32_t& value) {
  const std::string number = Trimmed(text);
  if (number.size() != std::strlen(number.c_str())) return false;
  const bool negative = !number.empty() && number[0] == '-';
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t magnitude = 0;
  if (!ReadDigits(number.c_str() + (negative ? 1 : 0), limit, magnitude)) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
  return true;
}

bool ReadArchiveFileId(const std::string& text, uint32_t& value) {
  if (ReadUInt32(text, value)) return true;
  int32_t negative = 0;
  if (!ReadInt32(text, negative) || negative >= 0) return false;
  value = static_cast<uint32_t>(negative);
  return true;
}

}  // namespace Metainfo
}  // namespace I2
