#include "exchange/repair/repair_text.h"

#include <cstring>
#include <locale>
#include <memory>
#include <utility>

#include "fs/idx_lucene_fs_app.h"
#include "platform/services/solr_document.h"

namespace I2 {

namespace {

bool IsSolrOperator(char c) {
  static const char kOperators[] = "+-!(){}[]^\"~*?:/\\";
  return c != '\0' && std::strchr(kOperators, c) != nullptr;
}

// Takes over a buffer the Solr client's encoders hand out.
std::string TakeBuffer(char* buffer) {
  const std::unique_ptr<char[]> owned(buffer);
  return owned != nullptr ? std::string(owned.get()) : std::string();
}

}  // namespace

std::string getCoreName(int core) { return "usermbx" + intToString(core); }

std::string getMbxGUIDLowerCase(const std::string& guid) {
  const std::locale locale;
  std::string lower = guid;
  for (char& c : lower) c = std::tolower(c, locale);
  return lower;
}

std::string solrEscaping(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSolrOperator(c)) {
      out += '\\';
      out += c;
    } else if ((c == '&' || c == '|') && i + 1 < text.size() && text[i + 1] == c) {
      out += '\\';
      out += c;
      out += c;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ownerAsStored(SolrInfo& solr, const std::string& mailboxGUID) {
  return solr.getSolrType() == SOLR_STANDALONE ? mailboxGUID : getMbxGUIDLowerCase(mailboxGUID);
}

CUrError decorateForStringMatch(SolrInfo&, std::string& value, bool urlEncode) {
  // The encoders read C strings: a NUL would cut the value short, and the
  // match would be on another value.
  if (value.find('\0') != std::string::npos) {
    return FXERR(22, "A value holding a NUL cannot be matched [%s]", value.c_str());
  }
  const SolrXmlDocument encoder(nullptr, nullptr, false);
  // A select's query goes in the URL alone; an update's travels as XML text.
  std::string text = urlEncode ? value : TakeBuffer(encoder.XmlEncode(value.c_str()));
  text = "\"" + solrEscaping(text) + "\"";
  if (urlEncode) {
    text = TakeBuffer(encoder.EncodeStrings(text.c_str(), static_cast<int>(text.size())));
  }
  value = std::move(text);
  return CUrError::Success();
}

}  // namespace I2
