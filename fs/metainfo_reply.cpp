/*
 * Fetches the reply to a metainfo select and feeds its values to a DocReader. Fetch limits the
 * bytes it accepts to what the asked number of rows could need. ReadDocs puts a filter by element
 * type in front of the reader and leaves the XML walk to the Solr reply code. The two steps share
 * nothing but the reply text, so each is told the row count separately.
 */
#include "fs/metainfo_reply.h"

#include <cstring>

#include "core/log_site.h"
#include "platform/base/decimal_text.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/logged_url.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {
namespace Metainfo {

namespace {

// Hands the values of the wanted types on; a wanted value without a name
// makes the reply unreadable.
class WantedValues : public Solr::AnswerDocReader {
 public:
  // Copying an initializer_list does not copy its elements, so this object must not outlive the
  // caller's braced list; ReadDocs uses it within a single call.
  WantedValues(std::initializer_list<const char*> types, DocReader& reader)
      : m_types(types), m_reader(reader) {}

  bool Wants(const char* type) const override {
    for (const char* wanted : m_types) {
      if (std::strcmp(type, wanted) == 0) return true;
    }
    return false;
  }
  void BeginDoc() override { m_reader.BeginDoc(); }
  bool Value(const char* type, const char* name, const std::string& text) override {
    return name != nullptr && m_reader.Value(type, name, text);
  }
  bool EndDoc() override { return m_reader.EndDoc(); }

 private:
  std::initializer_list<const char*> m_types;
  DocReader& m_reader;
};

}  // namespace

const char kCoreType[] = "metainfo";
const FetchLines kAfileLines = {"Fetching afile info", "Fetched  afile info"};
const FetchLines kSubclientLines = {"Fetching subclient info", "Fetched  subclient info"};

int Fetch(const FXCodeLocation& where, Utils::DbgLogger& logger, const FetchLines& lines,
          const std::string& url, std::string& reply, uint64_t rows) {
  IDX_LOG_AT(where, logger, 3, "%s, url [%s]", lines.fetching, Http::LoggedUrl(url).c_str());
  const Solr::AnswerAsked asked{rows, kMostValues, kMostValueBytes};
  const int result = HttpGetWithin(url, Solr::AnswerByteBound(asked, url.size()), reply);
  // The negative code is passed on unchanged, and the "fetched" line is logged only after a
  // success.
  if (result < 0) return result;
  IDX_LOG_AT(where, logger, 3, "%s, response [%s]", lines.fetched,
             Utils::LoggedPeerText(reply).c_str());
  return result;
}

bool ReadDocs(const std::string& reply, std::initializer_list<const char*> types,
              DocReader& reader, uint64_t rows) {
  WantedValues values(types, reader);
  return Solr::ReadAnswerDocs(reply, Solr::AnswerAsked{rows, kMostValues}, values);
}

bool ReadArchiveFileId(const std::string& text, int32_t& value) {
  uint32_t unsignedForm = 0;
  // The unsigned form is tried first: "3000000000" fits it and becomes -1294967296. Text such as
  // "-5" is left to the signed reading below.
  if (Utils::ReadUInt32(text, unsignedForm)) {
    value = static_cast<int32_t>(unsignedForm);
    return true;
  }
  return Utils::ReadInt32(text, value);
}

}  // namespace Metainfo
}  // namespace I2
