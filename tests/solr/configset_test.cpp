// The configsets in solr/configsets, as the running Solr reads them: every
// field the library writes or reads exists under its exact name, with the
// type whose element name the library's readers expect ("str", "int",
// "long", "bool") and docValues where the library sorts, exports or streams.

#include <string>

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
      {kExchangeCollection, "Subject", "string", true},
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

}  // namespace
}  // namespace testing
}  // namespace I2
