#include "platform/services/solr_xml.h"

#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <new>
#include <regex>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "platform/base/byte_blocks.h"
#include "platform/base/decimal_text.h"
#include "platform/base/kw_json.h"
#include "platform/base/xml_chars.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {
namespace Solr {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool NeedsSanitizing(std::string_view text) { return !XmlChars::AllPlain(text); }

}  // namespace

size_t SanitizeXmlText(std::string& text) {
  if (!NeedsSanitizing(text)) return 0;
  std::string out;
  out.reserve(text.size() + 8);
  size_t replaced = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = XmlChars::Length(text.data() + i, text.size() - i);
    if (len == 0) {
      out += kReplacement;
      ++replaced;
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  text.swap(out);
  return replaced;
}

namespace {

void AppendEscapedClean(std::string& out, std::string_view clean, bool quotes = true) {
  // Without quotes, the tests for them look for a '&' a second time.
  const uint8_t quote = quotes ? '"' : '&';
  const uint8_t apostrophe = quotes ? '\'' : '&';
  const auto markup = [quote, apostrophe](Bytes::Block b) {
    return Bytes::Is(b, '&') | Bytes::Is(b, '<') | Bytes::Is(b, '>') | Bytes::Is(b, quote) |
           Bytes::Is(b, apostrophe);
  };
  for (;;) {
    const size_t run = Bytes::FindFirst(clean, markup);
    out.append(clean.data(), run);
    if (run == clean.size()) return;
    switch (clean[run]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&apos;"; break;
    }
    clean.remove_prefix(run + 1);
  }
}

void AppendCDataClean(std::string& out, std::string_view clean) {
  constexpr std::string_view kEnd = "]]>";
  constexpr std::string_view kReopen = "<![CDATA[";
  out += kReopen;
  size_t from = 0;
  for (;;) {
    const size_t end = clean.find(kEnd, from);
    if (end == std::string_view::npos) break;
    if (clean.substr(end + kEnd.size(), kReopen.size()) == kReopen) {
      // Already split by the writer: the section ends and a new one opens.
      const size_t next = end + kEnd.size() + kReopen.size();
      out.append(clean.data() + from, next - from);
      from = next;
    } else {
      out.append(clean.data() + from, end + 2 - from);  // "...]]"
      out += "]]><![CDATA[";
      from = end + 2;  // the ">" starts the new section
    }
  }
  out.append(clean.data() + from, clean.size() - from);
  out += kEnd;
}

}  // namespace

namespace {

// 0xFF in each byte an attribute value cannot carry as it is: one to
// sanitize or one to escape.
Bytes::Block UnfitForAttribute(Bytes::Block b) {
  return XmlChars::NotPlain(b) | Bytes::Is(b, '&') | Bytes::Is(b, '<') | Bytes::Is(b, '>') |
         Bytes::Is(b, '"') | Bytes::Is(b, '\'');
}

// The test above of each byte value on its own. The texts checked, field
// names, are a few bytes long and often C texts: looked up a byte a step,
// a C text is measured and checked in one pass. Made on first use, so
// that names checked while the program starts are checked too.
const uint8_t* UnfitBytes() {
  static const struct Table {
    Table() {
      for (int c = 0; c < 256; ++c) {
        unfit[c] = Bytes::Any(UnfitForAttribute(Bytes::Block{} + static_cast<uint8_t>(c)));
      }
    }
    uint8_t unfit[256];
  } table;
  return table.unfit;
}

// Whether the bytes from `name` on fit an attribute as they are, for as
// long as `more(i)` says the name goes on; `size` receives their count.
template <typename More>
bool NameFits(const char* name, More more, size_t& size) {
  const uint8_t* unfit = UnfitBytes();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  uint8_t any = 0;
  for (size = 0; more(p, size); ++size) any |= unfit[p[size]];
  return any == 0;
}

}  // namespace

bool FitsAttributeAsIs(std::string_view text) {
  const size_t n = text.size();
  size_t size;
  return NameFits(text.data(), [n](const unsigned char*, size_t i) { return i < n; }, size);
}

FieldName::FieldName(const char* name) {
  size_t size;
  plain = NameFits(name, [](const unsigned char* p, size_t i) { return p[i] != 0; }, size);
  text = std::string_view(name, size);
}

bool FitsCDataAsIs(std::string_view text) {
  // Every text value passes here, so the look has no early exit.
  Bytes::Block unfit{};
  Bytes::ForEachBlock(text, [&unfit](Bytes::Block b) {
    unfit |= XmlChars::NotPlain(b) | Bytes::Is(b, ']');
  });
  return !Bytes::Any(unfit);
}

namespace {

// Appends `text` through `appendClean`, sanitized first only when it needs
// it (nearly no text does, and then nothing is copied); the count of
// characters replaced.
template <typename AppendClean>
size_t AppendSanitized(std::string& out, std::string_view text, AppendClean appendClean) {
  if (!NeedsSanitizing(text)) {
    appendClean(out, text);
    return 0;
  }
  std::string clean(text);
  const size_t replaced = SanitizeXmlText(clean);
  appendClean(out, clean);
  return replaced;
}

}  // namespace

size_t AppendXmlEscaped(std::string& out, std::string_view text) {
  return AppendSanitized(out, text,
                         [](std::string& o, std::string_view t) { AppendEscapedClean(o, t); });
}

size_t AppendCData(std::string& out, std::string_view text) {
  return AppendSanitized(out, text, AppendCDataClean);
}

std::string XmlEscape(const std::string& text, size_t* replaced) {
  std::string out;
  const size_t n = AppendXmlEscaped(out, text);
  if (replaced != nullptr) *replaced = n;
  return out;
}

std::string XmlEscapeText(const std::string& text, size_t* replaced) {
  std::string clean = text;
  const size_t n = SanitizeXmlText(clean);
  if (replaced != nullptr) *replaced = n;
  std::string out;
  AppendEscapedClean(out, clean, false);
  return out;
}

namespace {

// Whether a character reference of the text names no character XML
// allows (NUL, a surrogate, beyond U+10FFFF): such a text is not decoded.
bool HasBadCharacterReference(const std::string& text) {
  static const std::regex kReference("&#(x[0-9a-fA-F]+|[0-9]+);");
  for (std::sregex_iterator it(text.begin(), text.end(), kReference), end; it != end; ++it) {
    const std::string digits = (*it)[1].str();
    const bool hex = digits[0] == 'x';
    const std::string number = digits.substr(hex ? 1 : 0);
    if (number.size() > 8) return true;
    const unsigned long cp = std::stoul(number, nullptr, hex ? 16 : 10);
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return true;
  }
  return false;
}

}  // namespace

std::string XmlFragmentText(const std::string& fragment) {
  static const std::string kOpen = "<![CDATA[";
  static const std::string kClose = "]]>";
  std::string plain;
  plain.reserve(fragment.size());
  for (size_t i = 0; i < fragment.size();) {
    if (fragment.compare(i, kOpen.size(), kOpen) == 0) {
      i += kOpen.size();
    } else if (fragment.compare(i, kClose.size(), kClose) == 0) {
      i += kClose.size();
    } else {
      plain += fragment[i++];
    }
  }
  // The entities are decoded by reading the text as the content of one
  // element; a text that is no such content stays as it is.
  if (HasBadCharacterReference(plain)) return plain;
  const std::string wrapped = "<q>" + plain + "</q>";
  pugi::xml_document doc;
  if (!doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_escapes, pugi::encoding_utf8)) {
    return plain;
  }
  const pugi::xml_node root = doc.child("q");
  if (root.first_child() != root.last_child() ||
      (root.first_child() && root.first_child().type() != pugi::node_pcdata)) {
    return plain;
  }
  return root.child_value();
}

std::string CData(const std::string& text, size_t* replaced) {
  std::string out;
  const size_t n = AppendCData(out, text);
  if (replaced != nullptr) *replaced = n;
  return out;
}

namespace {

// Writes `value` as `count` decimal digits ending just before `end`.
void PutDigits(char* end, int count, int value) {
  for (int i = 0; i < count; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
}

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian
// calendar), by eras of 400 years: a few divisions, no tables, no date
// object built and checked on the way.
struct CivilDate {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);                  // 0..146096
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;     // 0..399
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;                           // 0 = March
  CivilDate date;
  date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year = static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

}  // namespace

// Every document carries dates: from 1900 to 9999 they are computed and
// written directly, without gmtime_r's time-zone lock and strftime.
std::string_view FormatSolrDateTime(int64_t epochSeconds, char (&buffer)[32]) {
  constexpr int64_t kFirst = -2208988800LL;  // 1900-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799LL;  // 9999-12-31T23:59:59Z
  constexpr int64_t kDay = 86400;
  if (epochSeconds < kFirst || epochSeconds > kLast) {
    const time_t t = static_cast<time_t>(epochSeconds);
    struct tm parts;
    gmtime_r(&t, &parts);
    return std::string_view(buffer,
                            strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &parts));
  }
  // Whole days and the seconds of the day, counted from a midnight at or
  // before the time.
  int64_t days = epochSeconds / kDay;
  int64_t rest = epochSeconds % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  const int seconds = static_cast<int>(rest);
  static const char kPattern[] = "0000-00-00T00:00:00Z";
  std::memcpy(buffer, kPattern, sizeof(kPattern));
  PutDigits(buffer + 4, 4, static_cast<int>(date.year));
  PutDigits(buffer + 7, 2, static_cast<int>(date.month));
  PutDigits(buffer + 10, 2, static_cast<int>(date.day));
  PutDigits(buffer + 13, 2, seconds / 3600);
  PutDigits(buffer + 16, 2, seconds / 60 % 60);
  PutDigits(buffer + 19, 2, seconds % 60);
  return std::string_view(buffer, sizeof(kPattern) - 1);
}

std::string SolrDateTime(int64_t epochSeconds) {
  char buffer[32];
  return std::string(FormatSolrDateTime(epochSeconds, buffer));
}

namespace {

using boost::property_tree::ptree;

std::string Attr(const ptree& node, const char* name) {
  return node.get<std::string>(std::string("<xmlattr>.") + name, "");
}

// Read without building a tree: every update's answer is read.
bool XmlStatus(const std::string& body, int& status) {
  std::string text;
  int32_t value = 0;
  if (!ReadAnswerStatusText(body, text) || !Utils::ReadInt32(text, value)) return false;
  status = value;
  return true;
}

bool JsonStatus(const std::string& body, int& status) {
  json_spirit::mValue doc;
  if (!json_spirit::read_string(body, doc) || !doc.is_object()) return false;
  const auto header = doc.find("responseHeader");
  if (header == doc.end() || !header->is_object()) return false;
  const auto value = header->find("status");
  if (value == header->end()) return false;
  // Read whole, never narrowed: a status beyond int is no status at all.
  if (value->is_number_unsigned()) {
    const uint64_t number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    status = static_cast<int>(number);
    return true;
  }
  if (value->is_number_integer()) {
    const int64_t number = value->get<int64_t>();
    if (number < std::numeric_limits<int>::min()) return false;
    status = static_cast<int>(number);
    return true;
  }
  return false;
}

}  // namespace

namespace {

std::string ReadErrorMessage(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  if (body[first] == '{') {
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string();
    const auto error = doc.find("error");
    if (error == doc.end() || !error->is_object()) return std::string();
    const auto msg = error->find("msg");
    return msg != error->end() && msg->is_string() ? msg->get<std::string>() : std::string();
  }
  ptree tree;
  if (!ReadXmlAnswer(body, tree)) return std::string();
  const auto response = tree.get_child_optional("response");
  if (!response) return std::string();
  for (const auto& lst : *response) {
    if (lst.first != "lst" || Attr(lst.second, "name") != "error") continue;
    for (const auto& item : lst.second) {
      if (item.first == "str" && Attr(item.second, "name") == "msg") return item.second.data();
    }
  }
  return std::string();
}

}  // namespace

std::string SolrErrorMessage(const std::string& body) {
  try {
    return ReadErrorMessage(body);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

bool SolrAnswerOk(const std::string& body, int* status) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  int value = -1;
  bool read = false;
  try {
    read = body[first] == '{' ? JsonStatus(body, value) : XmlStatus(body, value);
  } catch (const std::bad_alloc&) {
    return false;  // an answer too big to read is no answer
  }
  if (!read) return false;
  if (status != nullptr) *status = value;
  return value == 0;
}

size_t UpdateAnswerBound(size_t documents, size_t idBytes) {
  // The header (status, time, the parameters echoed), and a refusal's
  // markup and Solr's reason, which may quote a little of the document.
  constexpr size_t kHeaderBytes = 64 * 1024;
  constexpr size_t kRefusalBytes = 16 * 1024;
  constexpr size_t kMost = std::numeric_limits<size_t>::max();
  constexpr size_t kIdGrowth = 2 * kEscapeGrowth;
  if (documents > (kMost - kHeaderBytes) / kRefusalBytes) return kMost;
  const size_t refusals = kHeaderBytes + documents * kRefusalBytes;
  if (idBytes > (kMost - refusals) / kIdGrowth) return kMost;
  return refusals + idBytes * kIdGrowth;
}

bool ParseRefusedDocuments(const std::string& body, std::vector<RefusedDocument>& refused) {
  // Nearly every answer lists nothing: the tree is built only for a list
  // with entries ("<arr name=\"errors\"/>" is an empty one).
  if (body.find("<arr name=\"errors\">") == std::string::npos) return true;
  ptree tree;
  if (!ReadXmlAnswer(body, tree)) return false;
  const auto response = tree.get_child_optional("response");
  if (!response) return true;
  for (const auto& header : *response) {
    if (header.first != "lst" || Attr(header.second, "name") != "responseHeader") continue;
    for (const auto& errors : header.second) {
      if (errors.first != "arr" || Attr(errors.second, "name") != "errors") continue;
      for (const auto& entry : errors.second) {
        if (entry.first != "lst") continue;
        RefusedDocument document;
        for (const auto& item : entry.second) {
          if (item.first != "str") continue;
          const std::string name = Attr(item.second, "name");
          if (name == "id") document.id = item.second.data();
          if (name == "message") document.reason = item.second.data();
        }
        refused.push_back(std::move(document));
      }
      return true;
    }
  }
  return true;
}

namespace {

// The one key value of a select answer's document; false when the
// document has none (or more than one): Solr lists the key of every
// document it selects with fl=<key>.
bool ReadKey(const ptree& doc, const std::string& keyField, std::string& id) {
  bool found = false;
  for (const auto& field : doc) {
    if (field.first != "str" || Attr(field.second, "name") != keyField) continue;
    if (found) return false;
    id = field.second.data();
    found = true;
  }
  return found && !id.empty();
}

}  // namespace

namespace {

bool ReadSelectIds(const std::string& body, const std::string& keyField,
                   std::vector<std::string>& ids, uint64_t& numFound,
                   std::string* nextCursorMark, uint64_t rows) {
  if (HoldsMoreThanAsked(body, AnswerAsked{rows, 1})) return false;
  ptree tree;
  if (!ReadXmlAnswer(body, tree)) return false;
  const auto response = tree.get_child_optional("response");
  if (!response) return false;
  bool readResult = false;
  std::vector<std::string> read;  // an answer that fails half-way gives no id
  for (const auto& child : *response) {
    if (nextCursorMark != nullptr && child.first == "str" &&
        Attr(child.second, "name") == "nextCursorMark") {
      *nextCursorMark = child.second.data();
    }
    if (child.first != "result" || readResult) continue;
    uint64_t found = 0;
    if (!Utils::ReadUInt64(Attr(child.second, "numFound"), found)) return false;
    numFound = found;
    for (const auto& doc : child.second) {
      if (doc.first != "doc") continue;
      std::string id;
      if (!ReadKey(doc.second, keyField, id) || read.size() == rows) return false;
      read.push_back(std::move(id));
    }
    readResult = true;
  }
  if (!readResult) return false;
  ids.insert(ids.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

}  // namespace

bool ParseSelectIds(const std::string& body, const std::string& keyField,
                    std::vector<std::string>& ids, uint64_t& numFound,
                    std::string* nextCursorMark, uint64_t rows) {
  try {
    return ReadSelectIds(body, keyField, ids, numFound, nextCursorMark, rows);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace Solr
}  // namespace I2
