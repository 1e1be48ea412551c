// The configsets in solr/configsets, as the running Solr reads them: every
// field the library writes or reads exists under its exact name, with the
// type whose element name the library's readers expect ("str", "int",
// "long", "bool") and docValues where the library sorts, exports or streams;
// the Exchange texts people search split into words, those matched whole
// kept whole, and no value refused for its length.

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exchange/idx_exchange_field_mapping.h"
#include "platform/net/http/http_transport.h"
#include "platform/services/solr_xml.h"
#include "solr/local_solr.h"

namespace I2 {
namespace testing {
namespace {

class SolrConfigsetTest : public SolrTest {};

// The most bytes of UTF-8 one Lucene term (and one sorted doc value) holds.
constexpr size_t kTermBytes = 32766;

TEST_F(SolrConfigsetTest, DeclaresEveryFieldTheLibraryNamesWithItsType) {
  const struct {
    const char* collection;
    const char* field;
    const char* type;
    bool docValues;
  } cases[] = {
      {kMetainfo, "contentid", "string", true},
      {kMetainfo, "_version_", "plong", true},
      {kMetainfo, "BackupSetGUID", "string", false},
      {kMetainfo, "ApplicationGUID", "string", false},
      {kMetainfo, "ApplicationId", "pint", false},
      {kMetainfo, "JobId", "plong", false},
      {kMetainfo, "IdxJobType", "pint", false},
      {kMetainfo, "IdxInfoType", "string", false},
      {kMetainfo, "IdxIsJobCommitted", "boolean", false},
      {kMetainfo, "AchiveFileId", "plong", false},
      {kMetainfo, "PlexaNumber", "pint", false},
      {kMetainfo, "ArchiveFileOffset", "plong", false},
      {kMetainfo, "IdxArchiveFileCreationTime", "pint", true},
      {kFsIndex, "contentid", "string", true},
      {kFsIndex, "_version_", "plong", true},
      {kFsIndex, "KWTurboGUID", "string", true},
      {kFsIndex, "ApplicationGUID", "string", true},
      {kFsIndex, "AchiveFileId", "plong", true},
      {kFsIndex, "ArchiveFileOffset", "plong", true},
      {kFsIndex, "JobId", "plong", true},
      {kFsIndex, "ContentIndexingStatus", "pint", true},
      {kExchangeCollection, "BackupJobId", "plong", true},
      {kExchangeCollection, "Subject", "text", false},
      {kExchangeCollection, "DocumentType", "pint", true},
      {kExchangeCollection, "ContentIndexingStatus", "pint", true},
      {kExchangeCollection, "IsStub", "pint", true},
      {kExchangeCollection, "StubAFileOffset", "plong", true},
      {kExchangeCollection, "BackupStartTime", "pdate", true},
      {kExchangeCollection, "StubBackupTime", "pdate", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.collection) + "." + c.field);
    long status = 0;
    const nlohmann::json answer = GetJson(
        solr().CollectionUrl(c.collection) + "/schema/fields/" + c.field + "?showDefaults=true",
        &status);
    ASSERT_EQ(status, 200) << answer.dump();
    const nlohmann::json& field = answer["field"];
    EXPECT_EQ(field.value("type", ""), c.type);
    EXPECT_FALSE(field.value("multiValued", false)) << "a list would answer as <arr>";
    if (c.docValues) {
      EXPECT_TRUE(field.value("docValues", false));
    }
  }
}

// The Exchange fields written as text, by how they are asked.
const IDX_EXCHANGE_FIELD kSearchedTexts[] = {
    IDX_EX_OWNERDISP,    IDX_EX_SUBJECT,      IDX_EX_CONVTOPIC,     IDX_EX_ATTACHMENT,
    IDX_EX_FOLDER,       IDX_EX_FROMDISP,     IDX_EX_FROMSMTP,      IDX_EX_TODISP,
    IDX_EX_TOSMTP,       IDX_EX_CCDISP,       IDX_EX_CCSMTP,        IDX_EX_BCCDISP,
    IDX_EX_BCCSMTP,      IDX_EX_BCCDISP_ADMIN, IDX_EX_BCCSMTP_ADMIN, IDX_EX_JOURNALHEADER,
    IDX_EX_XHEADER,
};
const IDX_EXCHANGE_FIELD kWholeTexts[] = {
    IDX_EX_CONTENTID,     IDX_EX_PARENTGUID,          IDX_EX_DATAGUID,
    IDX_EX_KWTURBOGUID,   IDX_EX_APPGUID,             IDX_EX_LNKS,
    IDX_EX_OWNER,         IDX_EX_OBJECTENTRYID,       IDX_EX_EXCHANGEID,
    IDX_EX_MSGCLASS,      IDX_EX_CATEGORY,            IDX_EX_RETENTIONTAGS,
    IDX_EX_FOLDER_STRING, IDX_EX_FROMGUID,            IDX_EX_TOGUID,
    IDX_EX_CCGUID,        IDX_EX_BCCGUID,             IDX_EX_BCCGUID_ADMIN,
    IDX_EX_CONVINDEX,     IDX_EX_SRCAPPGUID,          IDX_EX_TM_NETWORK,
    IDX_EX_TM_ARCHIVESOURCE, IDX_EX_TM_THREADID,      IDX_EX_TM_MESSAGETYPE,
    IDX_EX_TM_ARCHIVEMESSAGEID, IDX_EX_TM_ORIGINALARRIVALTIME, IDX_EX_PSTNAME,
    IDX_EX_PSTGUID,       IDX_EX_AZURERETENTIONTAGS,
};

// The type of each Exchange text field under both names: whole (string,
// with docValues) where the library or the repair matches it by its whole
// value, words (text) where people search it. The SolrCloud "Folder" is
// both the folder and the repair's whole folder: it stays whole.
std::map<std::string, std::string> ExchangeTextTypes() {
  std::map<std::string, std::string> types;
  for (SolrType kind : {SOLR_STANDALONE, SOLR_CLOUD}) {
    const IdxExchangeFieldMapping* names = IdxExchangeFieldMapping::Instance(kind);
    for (IDX_EXCHANGE_FIELD field : kSearchedTexts) types[names->getFieldName(field)] = "text";
    for (IDX_EXCHANGE_FIELD field : kWholeTexts) types[names->getFieldName(field)] = "string";
  }
  return types;
}

TEST_F(SolrConfigsetTest, ExchangeTextsAreWordsWhereSearchedAndWholeWhereMatched) {
  const std::map<std::string, std::string> types = ExchangeTextTypes();
  for (const auto& [name, type] : types) {
    SCOPED_TRACE(name);
    long status = 0;
    const nlohmann::json answer =
        GetJson(solr().CollectionUrl(kExchangeCollection) + "/schema/fields/" + name +
                    "?showDefaults=true",
                &status);
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["field"].value("type", ""), type);
    EXPECT_EQ(answer["field"].value("docValues", false), type == "string");
  }
}

// One document with a value longer than one term in every Exchange text
// field, under both names, is indexed: the searched texts whole and found by a word, the
// whole ones cut to one term's 32766 bytes, the standalone folder's whole
// copy too.
TEST_F(SolrConfigsetTest, ExchangeTextsOfAnyLengthAreIndexed) {
  const std::string url = solr().CollectionUrl(kExchangeCollection);
  const std::string id = UniqueGuid();
  const std::string big = "first " + std::string(40000, 'w') + " last";
  Fields doc;
  for (const auto& [name, type] : ExchangeTextTypes()) doc[name] = big;
  doc["contentid"] = id;
  doc.erase("folder_string");  // copied from "folder"
  std::string answer;
  ASSERT_TRUE(AddDocuments(url, {doc}, &answer)) << answer.substr(0, 2000);
  const nlohmann::json found = Select(url, "contentid:" + id);
  ASSERT_EQ(found.size(), 1u);
  for (const auto& [name, type] : ExchangeTextTypes()) {
    if (name == "contentid") continue;
    SCOPED_TRACE(name);
    const nlohmann::json& value = found[0][name];
    const std::string text = value.is_array() ? value[0].get<std::string>() : value.get<std::string>();
    if (type == "text") {
      EXPECT_EQ(text, big);
      EXPECT_EQ(Count(url, "contentid:" + id + " AND " + name + ":last"), 1u);
    } else {
      EXPECT_EQ(text, big.substr(0, kTermBytes));
    }
  }
}

std::string Times(const std::string& text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// UTF-8 characters of two, three and four bytes (the last two UTF-16 units).
const std::string kTwoBytes = "\xC3\xA9";             // U+00E9
const std::string kThreeBytes = "\xE2\x82\xAC";      // U+20AC
const std::string kFourBytes = "\xF0\x9F\x98\x80";  // U+1F600

// A whole Exchange value is kept as long as one term holds it, counted in
// bytes whatever its characters; a longer one is kept cut to the longest
// prefix of whole characters that fits. Under both names, and for the
// standalone folder's copy.
TEST_F(SolrConfigsetTest, ExchangeWholeValuesKeepEveryByteOfOneTerm) {
  const std::string hex = Times("0123456789abcdef", 30000 / 16);
  const std::string ascii40k = Times("lnks/", 8000);
  const struct {
    const char* name;
    const char* field;   // written
    const char* readAs;  // read back
    std::string value;
    std::string expected;
  } cases[] = {
      {"conversation index of 30000 bytes", "ConversationIndex", "ConversationIndex", hex, hex},
      {"standalone conversation index", "conv_index", "conv_index", hex, hex},
      {"ASCII link of 20000 bytes", "Lnks", "Lnks", ascii40k.substr(0, 20000),
       ascii40k.substr(0, 20000)},
      {"standalone link", "lnks", "lnks", ascii40k.substr(0, 20000), ascii40k.substr(0, 20000)},
      {"ASCII link of 40000 bytes", "Lnks", "Lnks", ascii40k, ascii40k.substr(0, kTermBytes)},
      {"ASCII class of one term", "MessageClass", "MessageClass",
       ascii40k.substr(0, kTermBytes), ascii40k.substr(0, kTermBytes)},
      {"cloud folder", "Folder", "Folder", ascii40k.substr(0, 20000), ascii40k.substr(0, 20000)},
      {"standalone folder's copy", "folder", "folder_string", ascii40k.substr(0, 20000),
       ascii40k.substr(0, 20000)},
      {"two-byte characters filling one term", "Lnks", "Lnks", Times(kTwoBytes, kTermBytes / 2),
       Times(kTwoBytes, kTermBytes / 2)},
      {"four-byte characters two bytes short of one term", "Lnks", "Lnks",
       Times(kFourBytes, 8191), Times(kFourBytes, 8191)},
      {"four-byte characters two bytes over", "Lnks", "Lnks", Times(kFourBytes, 8192),
       Times(kFourBytes, 8191)},
      {"two-byte character across the bound", "lnks", "lnks",
       std::string(kTermBytes - 1, 'a') + kTwoBytes, std::string(kTermBytes - 1, 'a')},
      {"three-byte character across the bound", "Lnks", "Lnks",
       "a" + Times(kThreeBytes, kTermBytes / 3), "a" + Times(kThreeBytes, kTermBytes / 3 - 1)},
      {"standalone folder's copy of two-byte characters", "folder", "folder_string",
       Times(kTwoBytes, 20000), Times(kTwoBytes, kTermBytes / 2)},
  };
  const std::string url = solr().CollectionUrl(kExchangeCollection);
  const std::string prefix = UniqueGuid();
  std::vector<Fields> docs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    docs.push_back(
        {{"contentid", prefix + "-" + std::to_string(i)}, {cases[i].field, cases[i].value}});
  }
  std::string answer;
  ASSERT_TRUE(AddDocuments(url, docs, &answer)) << answer.substr(0, 2000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const nlohmann::json found = Select(url, "contentid:" + prefix + "-" + std::to_string(i));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0].contains(c.readAs)) << found[0].dump().substr(0, 200);
    const std::string text = found[0][c.readAs].get<std::string>();
    EXPECT_LE(text.size(), kTermBytes);
    EXPECT_EQ(text.size(), c.expected.size()) << "written " << c.value.size() << " bytes";
    EXPECT_TRUE(text == c.expected);
    if (std::string(c.field) != c.readAs) {
      EXPECT_EQ(found[0][c.field], c.value) << "the source";
    }
  }
}

// An atomic update that leaves the standalone folder alone keeps its copy
// (one value, as the repair matches it); one that sets the folder copies
// the new folder.
TEST_F(SolrConfigsetTest, AnAtomicUpdateKeepsTheFolderCopyInStep) {
  const std::string url = solr().CollectionUrl(kExchangeCollection);
  const std::string id = UniqueGuid();
  const std::string folder = Times("Inbox\\", 3000);  // 18000 bytes
  ASSERT_TRUE(AddDocuments(url, {{{"contentid", id}, {"folder", folder}}}));
  const auto update = [&](const std::string& fields) {
    Http::HttpRequest request;
    request.method = "POST";
    request.url = url + "/atomic?commit=true&wt=xml";
    request.body =
        "<add><doc><field name=\"contentid\">" + id + "</field>" + fields + "</doc></add>";
    request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    request.timeoutMs = 60000;
    const Http::HttpResponse response = Http::SendHttpRequest(request);
    std::vector<Solr::RefusedDocument> refused;
    EXPECT_TRUE(response.Succeeded() && Solr::SolrAnswerOk(response.body) &&
                Solr::ParseRefusedDocuments(response.body, refused) && refused.empty())
        << response.body.substr(0, 2000);
  };
  const auto copyOf = [&]() {
    const nlohmann::json found = Select(url, "contentid:" + id, "folder_string");
    return found.size() == 1 ? found[0]["folder_string"] : nlohmann::json();
  };
  update("<field name=\"importStatus\" update=\"set\">1</field>");
  EXPECT_EQ(copyOf(), folder);
  update("<field name=\"folder\" update=\"set\">Sent Items</field>");
  EXPECT_EQ(copyOf(), "Sent Items");
}

}  // namespace
}  // namespace testing
}  // namespace I2
