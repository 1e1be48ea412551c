// Archive-file aging against the metainfo collection of the local Solr:
// the delete-by-query texts remove the records of exactly the aged archive
// files, whatever form their ids take, and nothing else.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/indexing.h"
#include "solr/fs_app_fixture.h"

namespace I2 {
namespace testing {
namespace {

using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;

// Tests add records, send an aging request, commit, and then compare what Left() still finds. The
// commit matters because Solr shows deletions to searches only after one.
class SolrAgingTest : public FsAppSolrTest {
 protected:
  // Names the backup set and application but lists no archive files. The same empty message serves
  // as input for GetAfileNumList and as the base to which Age adds entries.
  AfileTobackupSetGUID Request() const {
    AfileTobackupSetGUID request;
    request.SetString(AfileTobackupSetGUID::kBackupSetGuid, m_group);
    request.SetString(AfileTobackupSetGUID::kAppGuid, m_appGuid);
    return request;
  }
  // Appends one entry. A flag of 0 asks for the file to be aged, while 1 lists it and leaves its
  // records in place. The id is 64 bits wide so that the unsigned form of a negative 32-bit id
  // fits.
  static void Age(AfileTobackupSetGUID& request, int64_t afileId, int64_t plexa, int64_t flag) {
    LxMessageBase& entry = request.AddToList(AfileTobackupSetGUID::kAgedAfiles);
    entry.SetInt64(AgedAfile::kAfileId, afileId);
    entry.SetInt64(AgedAfile::kDeploymentNumber, plexa);
    entry.SetInt64(AgedAfile::kKeepFlag, flag);
  }
  // The id is prefixed with the backup set's GUID, so short ids such as "a" can be reused for
  // another backup set without overwriting its records.
  Fields Record(const std::string& id, int32_t afileId, int32_t plexa) const {
    return AfileRecord(m_group + "-" + id, m_group, m_appGuid, afileId, plexa);
  }
  // (archive file id, deployment number) of the backup set's records left.
  std::set<std::pair<int64_t, int64_t>> Left() const {
    // Being a set, it merges records that share both numbers and ignores the order in which Solr
    // returns them.
    std::set<std::pair<int64_t, int64_t>> left;
    for (const auto& doc :
         Select(MetainfoUrl(), "BackupSetGUID:" + m_group, "AchiveFileId,PlexaNumber")) {
      left.emplace(doc["AchiveFileId"].get<int64_t>(), doc["PlexaNumber"].get<int64_t>());
    }
    return left;
  }
};

TEST_F(SolrAgingTest, DeletesExactlyTheAgedArchiveFilesIdsInEitherForm) {
  // Records "a" and "e" share archive file id 12 and differ only in deployment number, so a delete
  // that matched on the id alone would remove "e" as well.
  ASSERT_TRUE(AddDocuments(MetainfoUrl(), {Record("a", 12, m_plexa), Record("b", 13, m_plexa),
                                           Record("c", -5, m_plexa), Record("d", 14, m_plexa),
                                           Record("e", 12, m_plexa + 1),
                                           Record("f", -7, -m_plexa)}));
  AfileTobackupSetGUID request = Request();
  Age(request, 12, m_plexa, 0);
  Age(request, 13, m_plexa, 0);
  // 4294967291 is 2^32 - 5, which read as a signed 32-bit number is -5, the id stored in record
  // "c".
  Age(request, 4294967291ll, m_plexa, 0);  // the unsigned form of -5
  Age(request, 14, m_plexa, 1);            // listed, not aged
  Age(request, -7, -m_plexa, 0);           // negative deployment number too
  ASSERT_FALSE(m_app->AgeAfiles(&request).IsError());
  ASSERT_TRUE(Commit(MetainfoUrl()));
  // Two of six records stay: 14, because its flag is 1, and the 12 under the next deployment
  // number, which no entry names.
  EXPECT_EQ(Left(), (std::set<std::pair<int64_t, int64_t>>{{14, m_plexa}, {12, m_plexa + 1}}));
}

TEST_F(SolrAgingTest, TheListingOfABackupSetAgesItsWholeSelfAcrossBatches) {
  // 203 records: two delete texts, one of 201 clauses and one of 2.
  std::vector<Fields> docs;
  for (int32_t i = 0; i < 203; ++i) {
    // Alternates the sign while keeping every id distinct: i = 0 gives 1, i = 1 gives -2, i = 2
    // gives 3, up to 203. Both signs thus occur among the clauses.
    const int32_t afileId = i % 2 == 0 ? i + 1 : -(i + 1);
    docs.push_back(Record(std::to_string(i), afileId, m_plexa));
  }
  ASSERT_TRUE(AddDocuments(MetainfoUrl(), docs));

  AfileTobackupSetGUID listing = Request();
  ASSERT_FALSE(m_app->GetAfileNumList(&listing).IsError());
  // Must hold before the loop, which reads entries 0 to 202 by index.
  ASSERT_EQ(listing.ListSize(AfileTobackupSetGUID::kAgedAfiles), 203u);
  AfileTobackupSetGUID request = Request();
  for (size_t i = 0; i < 203; ++i) {
    const LxMessageBase& entry = listing.ListAt(AfileTobackupSetGUID::kAgedAfiles, i);
    // The listing marks its entries with 1, the flag that leaves records alone. That is why the
    // loop copies each entry into a new request with flag 0 instead of sending the listing back.
    EXPECT_EQ(entry.GetInt64(AgedAfile::kKeepFlag), 1);
    Age(request, entry.GetInt64(AgedAfile::kAfileId), entry.GetInt64(AgedAfile::kDeploymentNumber),
        0);
  }
  ASSERT_FALSE(m_app->AgeAfiles(&request).IsError());
  ASSERT_TRUE(Commit(MetainfoUrl()));
  EXPECT_TRUE(Left().empty());
}

TEST_F(SolrAgingTest, ADeleteSolrRefusesIsError1001AndDeletesNothing) {
  ASSERT_TRUE(AddDocuments(MetainfoUrl(), {Record("a", 12, m_plexa)}));
  DbConfig config;
  // Points the application at a collection that doesn't exist. This comes after the record is
  // added, and the later commit and query still go to the real collection through MetainfoUrl().
  config.collectionUrls["metainfo"] = solr().CollectionUrl("no_such_collection");
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  AfileTobackupSetGUID request = Request();
  Age(request, 12, m_plexa, 0);
  const CUrError err = m_app->AgeAfiles(&request);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001) << err.AsString();
  // Without this commit a delete that had got through would stay invisible, and the next check
  // would pass for the wrong reason.
  ASSERT_TRUE(Commit(MetainfoUrl()));
  EXPECT_EQ(Left(), (std::set<std::pair<int64_t, int64_t>>{{12, m_plexa}}));
}

}  // namespace
}  // namespace testing
}  // namespace I2
