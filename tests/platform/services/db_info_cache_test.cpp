// The database-information cache answers cloud details from its table, and
// the collection manager records the options a (group, name) question came
// with.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"

namespace {

using I2::Utils::IdxDbInfoCache;

int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

class IdxDbInfoCacheTest : public ::testing::Test {
 protected:
  // The cache is one shared instance, so table, error and recorded questions are cleared on both
  // sides of each test.
  void SetUp() override { cache->Reset(); }
  void TearDown() override { cache->Reset(); }

  IdxDbInfoCache* cache = IdxDbInfoCache::Instance();
  // Starting values that no table entry uses, so a failed call that wrote to its outputs would be
  // noticed.
  std::string name = "kept";
  uint64_t cloudId = 11;
  uint64_t backupsetId = 12;
};

TEST_F(IdxDbInfoCacheTest, DetailsComeFromTheTableByGroupAndName) {
  IdxDbInfoCache::CloudDetails details;
  details.cloudName = "cloud-a";
  details.cloudId = 4;
  // Larger than 32 bits can hold: cut down to 32 bits it would come back as 705032704.
  details.backupsetId = 5000000000ull;
  cache->SetCloudDetails("BS", "DB", details);

  ASSERT_FALSE(cache->GetCloudDetails("BS", "DB", 78, name, cloudId, backupsetId).IsError());
  EXPECT_EQ(name, "cloud-a");
  EXPECT_EQ(cloudId, 4u);
  EXPECT_EQ(backupsetId, 5000000000ull);

  // The key is the pair: the same name under another group is unknown.
  name = "kept";
  EXPECT_EQ(ErrNo(cache->GetCloudDetails("DB", "DB", 78, name, cloudId, backupsetId)), 22);
  EXPECT_EQ(name, "kept");

  // The failed lookup is listed as well, in the order asked.
  const auto questions = cache->Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].dbGroup, "BS");
  EXPECT_EQ(questions[0].dbName, "DB");
  EXPECT_EQ(questions[0].appType, 78u);
  EXPECT_EQ(questions[1].dbGroup, "DB");
}

TEST_F(IdxDbInfoCacheTest, AnErrorSetAnswersEveryQuestionUntilCleared) {
  // With a matching entry in the table, error 61 can only come from SetError and not from a failed
  // lookup.
  cache->SetCloudDetails("BS", "DB", IdxDbInfoCache::CloudDetails{"cloud-a", 1, 2});
  cache->SetError(FXERR(61, "cloud unreachable"));
  EXPECT_EQ(ErrNo(cache->GetCloudDetails("BS", "DB", 78, name, cloudId, backupsetId)), 61);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(cloudId, 11u);
  EXPECT_EQ(backupsetId, 12u);
  EXPECT_EQ(cache->Questions().size(), 1u) << "a failed question is recorded too";

  // Setting success lifts the error but keeps the table, so the same question is answered again
  // without a new entry.
  cache->SetError(CUrError::Success());
  EXPECT_FALSE(cache->GetCloudDetails("BS", "DB", 78, name, cloudId, backupsetId).IsError());
  // Reset also drops the table, so the last question fails with 22 like one for an unknown key.
  cache->Reset();
  EXPECT_TRUE(cache->Questions().empty());
  EXPECT_EQ(ErrNo(cache->GetCloudDetails("BS", "DB", 78, name, cloudId, backupsetId)), 22);
}

TEST(IdxSolrCollectionMgrQuestions, TheFlagAndNumberAreRecordedAsPassed) {
  I2::IdxSolrCollectionMgr* manager = I2::IdxSolrCollectionMgr::Instance();
  // There is no fixture here, so the test clears the shared manager itself.
  manager->Reset();
  manager->SetCollection("BS", "DB", "coll");
  std::string name;
  ASSERT_FALSE(manager->getCollectionName("BS", "DB", 200118, name, true, 7).IsError());
  // Unknown pair, asked with the opposite flag and another number, so the two records cannot be
  // mistaken for each other.
  EXPECT_EQ(ErrNo(manager->getCollectionName("DB", "DB", 139, name, false, 0)), 22);
  const auto questions = manager->Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_TRUE(questions[0].flag);
  EXPECT_EQ(questions[0].number, 7);
  EXPECT_EQ(questions[0].appType, 200118);
  EXPECT_FALSE(questions[1].flag);
  EXPECT_EQ(questions[1].number, 0);
  EXPECT_EQ(questions[1].dbGroup, "DB");
  manager->Reset();
}

}  // namespace
