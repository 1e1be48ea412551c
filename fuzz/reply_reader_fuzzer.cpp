// Feeds arbitrary bytes, as a service's answer, to every reader of such
// answers: the Solr status (XML and JSON), the ids and numFound of a
// select, the documents of a metainfo select, the joined tuples of the
// carry-forward (held whole, and read piece by piece as they arrive) and
// the lines of an export stream. None may crash or
// recurse over the answer's nesting, and each is held to an oracle read
// independently of it:
//   - a status reads as success only when the answer's status is exactly 0;
//   - numbers and counts read stay within what the answer holds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "fs/metainfo_reply.h"
#include "platform/base/decimal_text.h"
#include "platform/base/json_tuple_stream.h"
#include "platform/base/kw_json.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "oracle failed: %s\n", what);
  std::abort();
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Whether `text` is a zero written in decimal: an optional '-' and zeros.
bool IsZeroText(const std::string& text) {
  const std::string t = Trimmed(text);
  const size_t digits = !t.empty() && t[0] == '-' ? 1 : 0;
  return t.size() > digits && t.find_first_not_of('0', digits) == std::string::npos;
}

// The decimal form a number read from `text` must have: the trimmed text
// without its leading zeros (and without the sign of a negative zero).
std::string Canonical(const std::string& text) {
  std::string t = Trimmed(text);
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  t.erase(0, std::min(t.find_first_not_of('0'), t.size() - 1));
  return negative && t != "0" ? "-" + t : t;
}

bool IsNamed(pugi::xml_node node, const char* name) {
  return std::string(node.attribute("name").value()) == name;
}

// All the text and CDATA directly inside the element, in order.
std::string TextOf(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

bool LoadXml(const std::string& body, pugi::xml_document& doc) {
  const unsigned flags =
      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  return static_cast<bool>(doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8));
}

// The text of the first status element of a response header.
bool XmlStatusText(pugi::xml_node response, std::string& text) {
  for (pugi::xml_node lst = response.child("lst"); lst; lst = lst.next_sibling("lst")) {
    if (!IsNamed(lst, "responseHeader")) continue;
    for (pugi::xml_node item = lst.child("int"); item; item = item.next_sibling("int")) {
      if (!IsNamed(item, "status")) continue;
      text = TextOf(item);
      return true;
    }
  }
  return false;
}

// ---- Solr status ---------------------------------------------------------------

void SolrStatus(const std::string& body) {
  int status = 12345;
  const bool ok = I2::Solr::SolrAnswerOk(body, &status);
  if (!ok) {
    Check(status != 0, "a status of 0 read from an answer that failed");
    return;
  }
  Check(status == 0, "success with a status other than 0");
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (body[first] == '{') {
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    Check(!doc.is_discarded(), "success from JSON that does not parse");
    const nlohmann::json& value = doc.at("responseHeader").at("status");
    Check(value.is_number_integer() && value.get<int64_t>() == 0, "JSON status not exactly 0");
    return;
  }
  pugi::xml_document doc;
  Check(LoadXml(body, doc), "success from XML that does not parse");
  std::string text;
  Check(XmlStatusText(doc.child("response"), text), "success without a status element");
  Check(IsZeroText(text), "XML status not exactly 0");
}

// ---- select ids ----------------------------------------------------------------

void SelectIds(const std::string& body) {
  std::vector<std::string> ids;
  uint64_t numFound = 0;
  if (!I2::Solr::ParseSelectIds(body, "contentid", ids, numFound)) {
    Check(ids.empty(), "ids from an unreadable select answer");
    return;
  }
  pugi::xml_document doc;
  Check(LoadXml(body, doc), "select ids from XML that does not parse");
  const pugi::xml_node result = doc.child("response").child("result");
  const std::string found = result.attribute("numFound").value();
  Check(Canonical(found) == std::to_string(numFound), "numFound is not the answer's number");
  size_t fields = 0;
  for (pugi::xml_node d = result.child("doc"); d; d = d.next_sibling("doc")) {
    for (pugi::xml_node f = d.child("str"); f; f = f.next_sibling("str")) ++fields;
  }
  Check(ids.size() <= fields, "more ids than the answer lists");
}

// ---- metainfo documents --------------------------------------------------------

class NumberReader : public I2::Metainfo::DocReader {
 public:
  void BeginDoc() override { ++docs; }
  bool Value(const std::string& type, const std::string&, const std::string& text) override {
    if (type == "long") {
      uint64_t value = 0;
      if (!I2::Utils::ReadUInt64(text, value)) return false;
      Check(Canonical(text) == std::to_string(value), "long read differs from its text");
    } else if (type == "int") {
      int32_t value = 0;
      if (!I2::Utils::ReadInt32(text, value)) return false;
      Check(Canonical(text) == std::to_string(value), "int read differs from its text");
    }
    return true;
  }
  size_t docs = 0;
};

void MetainfoDocs(const std::string& body) {
  NumberReader reader;
  I2::Metainfo::ReadDocs(body, {"long", "int", "str"}, reader);
  Check(reader.docs * 6 <= body.size(), "more documents than the answer can hold");
}

// ---- carry-forward tuples ------------------------------------------------------

I2::IdxLuceneFSApp& FsApp() {
  static std::unique_ptr<I2::IdxLuceneFSApp> app(
      dynamic_cast<I2::IdxLuceneFSApp*>(I2::CreateIdxLuceneApp(17)));
  return *app;
}

void CarryForwardTuples(const std::string& body) {
  json_spirit::mValue reply;
  if (!json_spirit::read_string(body, reply)) return;
  const json_spirit::mValue* set = KwJson::FindObjectValue(reply, "result-set");
  const json_spirit::mArray* docs = set != nullptr ? KwJson::FindArrayValue(*set, "docs") : nullptr;
  if (docs == nullptr) return;
  I2::Solr::RecordingService solr;
  SolrEngine client(1);
  client.InitForUrl("http://127.0.0.1:1/solr/fsindex_fuzz", 50, false, nullptr, 0, true);
  client.SetUrlExtension("update");
  constexpr uint64_t kJob = 7;
  uint64_t count = 0;
  const CUrError err = FsApp().CarryForwardCIdocs(&client, *docs, kJob, count);
  Check(count <= docs->size(), "more tuples applied than the answer holds");
  if (err.IsError()) return;
  Check(count < docs->size() && KwJson::GetBoolValue((*docs)[count], "EOF"),
        "success without the EOF tuple after the applied ones");
  for (size_t i = 0; i < count; ++i) {
    Check(KwJson::GetUInt64Value((*docs)[i], "SFJobId") == kJob, "a tuple of another job applied");
  }
}

// The streaming reader, fed the answer in three pieces cut where the
// answer's first bytes say, must hand on exactly the elements read_string
// finds in result-set.docs, and fail where read_string fails. An unpaired
// \u surrogate escape, which the streaming reader takes as "?", is left out
// of the comparison.
void StreamedTuples(const std::string& body) {
  std::vector<json_spirit::mValue> handed;
  KwJson::JsonTupleStream stream([&](json_spirit::mValue&& element) {
    handed.push_back(std::move(element));
    return true;
  });
  const size_t cut1 = body.empty() ? 0 : static_cast<uint8_t>(body[0]) % (body.size() + 1);
  const size_t cut2 =
      body.size() < 2 ? cut1 : cut1 + static_cast<uint8_t>(body[1]) % (body.size() - cut1 + 1);
  if (stream.Feed(body.data(), cut1) && stream.Feed(body.data() + cut1, cut2 - cut1) &&
      stream.Feed(body.data() + cut2, body.size() - cut2)) {
    stream.Finish();
  }
  if (body.find("\\u") != std::string::npos) return;
  using Status = KwJson::JsonTupleStream::Status;
  json_spirit::mValue reply;
  if (!json_spirit::read_string(body, reply)) {
    Check(stream.status() == Status::kNotJson || stream.status() == Status::kCutShort,
          "the streaming reader took what read_string refuses");
    return;
  }
  const json_spirit::mValue* set = KwJson::FindObjectValue(reply, "result-set");
  const json_spirit::mArray* docs = set != nullptr ? KwJson::FindArrayValue(*set, "docs") : nullptr;
  // Members named twice are kept once by read_string, every time by the
  // stream: only answers whose frame names each once are compared.
  if (docs == nullptr || reply.size() != 1 || set->size() != 1) return;
  Check(stream.status() == Status::kDone, "the streaming reader refused what read_string reads");
  Check(handed == *docs, "the streaming reader handed on other elements than read_string's");
}

// ---- export lines --------------------------------------------------------------

// The staging file the export lines are read back from, removed at exit.
class StagingFile {
 public:
  StagingFile() {
    char name[] = "/tmp/reply_reader_fuzzer_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    m_path = name;
  }
  ~StagingFile() { std::remove(m_path.c_str()); }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

const std::string& StagingPath() {
  static const StagingFile file;
  return file.path();
}

void ExportLines(const std::string& body) {
  FILE* out = std::fopen(StagingPath().c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(body.data(), 1, body.size(), out);
  std::fclose(out);
  size_t lines = 1;
  for (char c : body) lines += c == '\n' ? 1 : 0;

  IdxKwSearchReqClient client(DM2ContentIndexing::KWSearchReq(), 0);
  client.setStagingFile(StagingPath());
  constexpr unsigned kPage = 5;
  uint64_t total = 0;
  for (bool more = true; more;) {
    DM2ContentIndexing::KWSearchResp page;
    uint64_t pageCount = 0;
    uint64_t totalCount = 0;
    if (client.fetchDocuments(kPage, page, more, pageCount, totalCount).IsError()) break;
    Check(pageCount <= kPage, "a page larger than asked for");
    Check(totalCount == total + pageCount, "the total is not the sum of the pages");
    Check(totalCount <= lines, "more documents than lines");
    total = totalCount;
    if (pageCount == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  SolrStatus(body);
  SelectIds(body);
  MetainfoDocs(body);
  CarryForwardTuples(body);
  StreamedTuples(body);
  ExportLines(body);
  return 0;
}
