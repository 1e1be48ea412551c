// The Exchange field-name tables: which table a deployment kind gets, and
// the names in both schemes.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exchange/idx_exchange_field_mapping.h"

namespace I2 {
namespace {

// Checks the two shared name tables that IdxExchangeFieldMapping::Instance hands out, one for
// standalone deployments and one for all the other kinds tried here. The two helpers fetch them,
// and the tests then compare table pointers, sample names in both schemes, walk the full field
// range for gaps and duplicates, and finally ask for a table from several threads at once.
IdxExchangeFieldMapping* StandAlone() { return IdxExchangeFieldMapping::Instance(SOLR_STANDALONE); }
IdxExchangeFieldMapping* Cloud() { return IdxExchangeFieldMapping::Instance(SOLR_CLOUD); }

TEST(FieldMappingTest, StandaloneHasATableOfItsOwnAndEveryOtherKindTheCloudTable) {
  IdxExchangeFieldMapping* standAlone = StandAlone();
  IdxExchangeFieldMapping* cloud = Cloud();
  ASSERT_NE(nullptr, standAlone);
  ASSERT_NE(nullptr, cloud);
  EXPECT_NE(standAlone, cloud);
  EXPECT_EQ(cloud, IdxExchangeFieldMapping::Instance(SOLR_MULTI_NODE));
  EXPECT_EQ(cloud, IdxExchangeFieldMapping::Instance(SOLR_TYPE_UNKNOWN));
  // A number cast to the enumeration stands for a kind the lookup does not know; it must fall back
  // to the cloud table and not to null.
  EXPECT_EQ(cloud, IdxExchangeFieldMapping::Instance(static_cast<SolrType>(9)));
  EXPECT_EQ(standAlone, StandAlone());
  // The static pointers are read after the Instance calls above, and must lead to the same objects
  // those calls returned.
  EXPECT_EQ(standAlone, IdxExchangeFieldMapping::standAloneMapping);
  EXPECT_EQ(cloud, IdxExchangeFieldMapping::solrCloudMapping);
}

// Fields are given as plain numbers so that a shifted enumeration shows up as a wrong name. The
// last two rows, 76 and -1, lie just outside the named fields on either side and must give an
// empty name.
TEST(FieldMappingTest, NamesPerScheme) {
  struct Case {
    int field;
    const char* standAlone;
    const char* cloud;
  } cases[] = {
      {0, "contentid", "contentid"},     {1, "parentguid", "ParentGUID"},
      {4, "pxn", "PlexaNumber"},         {9, "afid", "AchiveFileId"},
      {24, "conv", "Subject"},           {26, "attname", "Attachment"},
      {30, "mtm", "ReceivedTime"},       {33, "folder", "Folder"},
      {34, "folder_string", "Folder"},   {35, "fromdisp", "FromDisplay"},
      {36, "fmsmtp", "FromSMTP"},        {45, "bcsmtp", "BccSMTP"},
      {48, "bcsmtp_admin", "BccComplianceSMTP"},
      {64, "xheader", "xheader"},        {70, "tm_originalArrivalTime", "tm_originalArrivalTime"},
      {71, "CAState", "CAState"},        {75, "azureretentiontags", "AzureRetentionTags"},
      {76, "", ""},                      {-1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const auto field = static_cast<IDX_EXCHANGE_FIELD>(c.field);
    EXPECT_EQ(c.standAlone, StandAlone()->getFieldName(field));
    EXPECT_EQ(c.cloud, Cloud()->getFieldName(field));
  }
}

TEST(FieldMappingTest, EveryFieldIsNamedOnceInEachSchemeExceptTheCloudFolder) {
  std::set<std::string> sameInBoth;
  std::map<std::string, std::vector<int>> standAloneUses;
  std::map<std::string, std::vector<int>> cloudUses;
  for (int field = 0; field < kIdxExchangeFieldCount; ++field) {
    const auto value = static_cast<IDX_EXCHANGE_FIELD>(field);
    const std::string standAlone = StandAlone()->getFieldName(value);
    const std::string cloud = Cloud()->getFieldName(value);
    EXPECT_FALSE(standAlone.empty()) << field;
    EXPECT_FALSE(cloud.empty()) << field;
    // Numbers are kept as text, so the set sorts them as strings; the expected set does the same.
    if (standAlone == cloud) sameInBoth.insert(std::to_string(field));
    standAloneUses[standAlone].push_back(field);
    cloudUses[cloud].push_back(field);
  }
  const std::set<std::string> expectedSame = {"0",  "64", "65", "66", "67",
                                              "68", "69", "70", "71"};
  EXPECT_EQ(expectedSame, sameInBoth);
  EXPECT_EQ(static_cast<size_t>(kIdxExchangeFieldCount), standAloneUses.size());
  // One name fewer than there are fields, because 33 and 34 are both "Folder" on cloud while
  // standalone keeps "folder" and "folder_string" apart.
  EXPECT_EQ(static_cast<size_t>(kIdxExchangeFieldCount) - 1, cloudUses.size());
  EXPECT_EQ((std::vector<int>{33, 34}), cloudUses["Folder"]);
}

TEST(FieldMappingTest, FirstCallersAtOnceShareOneCompleteTable) {
  std::vector<IdxExchangeFieldMapping*> tables(8, nullptr);
  std::vector<std::string> names(8);
  std::vector<std::thread> workers;
  // Both vectors have their full size before the threads start, so each thread writes only its own
  // slot and no lock is needed.
  for (size_t i = 0; i < tables.size(); ++i) {
    workers.emplace_back([&, i] {
      tables[i] = IdxExchangeFieldMapping::Instance(SOLR_MULTI_NODE);
      // Reading a name at once shows a table handed out before it was filled, which comparing
      // pointers alone would miss.
      names[i] = tables[i]->getFieldName(IDX_EX_AZURERETENTIONTAGS);
    });
  }
  // All threads must be joined before the slots are read, and before the vector of threads is
  // destroyed.
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[0], tables[i]);
    EXPECT_EQ("AzureRetentionTags", names[i]);
  }
}

}  // namespace
}  // namespace I2
