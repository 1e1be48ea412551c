// The configsets in solr/configsets, as the running Solr reads them: every
// field the library writes or reads exists under its exact name, with the
// type whose element name the library's readers expect ("str", "int",
// "long", "bool") and docValues where the library sorts, exports or streams;
// the Exchange texts people search split into words, those matched whole
// kept whole, and no value refused for its length.

#include <map>
#include <set>
#include <string>

#include "exchange/idx_exchange_field_mapping.h"
#include "solr/local_solr.h"

namespace I2 {
namespace testing {
namespace {

class SolrConfigsetTest : public SolrTest {};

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
// whole ones cut to 10922 characters (one term at most 3 bytes a
// character), the standalone folder's whole copy too.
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
      EXPECT_EQ(text, big.substr(0, 10922));
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
