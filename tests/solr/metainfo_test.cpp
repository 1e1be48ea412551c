// The metainfo questions of the file-system family against the local
// Solr: the exact select URLs run, and the answers come from records
// indexed for each test.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/temp_data_root.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "solr/fs_app_fixture.h"

namespace I2 {
namespace testing {
namespace {

using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;

constexpr const char* kDb = "db1";

// What JobRecord varies between records: the values become the fields JobId, IdxJobType and
// IdxIsJobCommitted.
struct Job {
  uint64_t jobId;
  uint32_t jobType;
  bool committed;
};

class SolrMetainfoTest : public FsAppSolrTest {
 protected:
  // One AFILEID record of a job of the test's backup set.
  Fields JobRecord(const std::string& appGuid, const Job& job, int32_t afileId) const {
    // The id joins the backup set and the archive file number, "<m_group>-3" for file 3, so each
    // record of a test takes a number of its own.
    Fields record = AfileRecord(m_group + "-" + std::to_string(afileId), m_group, appGuid,
                                afileId, m_plexa);
    record["JobId"] = std::to_string(job.jobId);
    record["IdxJobType"] = std::to_string(job.jobType);
    record["IdxIsJobCommitted"] = job.committed ? "true" : "false";
    // The application id that ACloudLaptopBackupSetNamesItsApplication expects back as 77.
    record["ApplicationId"] = "77";
    return record;
  }
  // Gathers the listed numbers in a set, so the order of Solr's answer does not matter; a number
  // listed twice would not show either. The numbers are signed, as one test lists file -2. Each
  // entry's deployment number is checked on the way.
  std::set<int64_t> ListedAfiles(const AfileTobackupSetGUID& request) const {
    std::set<int64_t> ids;
    for (size_t i = 0; i < request.ListSize(AfileTobackupSetGUID::kAgedAfiles); ++i) {
      const LxMessageBase& entry = request.ListAt(AfileTobackupSetGUID::kAgedAfiles, i);
      EXPECT_EQ(entry.GetInt64(AgedAfile::kDeploymentNumber), m_plexa);
      ids.insert(entry.GetInt64(AgedAfile::kAfileId));
    }
    return ids;
  }
};

TEST_F(SolrMetainfoTest, JobQuestionsAreAnsweredFromTheCommittedRecords) {
  // One record per job: 100 and 102 are committed, 101 is not, and only 100 has type 8.
  const Job optimisable{100, 8, true};
  const Job running{101, 2, false};
  const Job plain{102, 1, true};
  ASSERT_TRUE(AddDocuments(MetainfoUrl(),
                           {JobRecord(m_appGuid, optimisable, 1), JobRecord(m_appGuid, running, 2),
                            JobRecord(m_appGuid, plain, 3)}));
  EXPECT_TRUE(m_app->isJobCommitted(100, m_group, kDb));
  EXPECT_TRUE(m_app->isJobCommitted(102, m_group, kDb));
  EXPECT_FALSE(m_app->isJobCommitted(101, m_group, kDb)) << "not committed yet";
  // A job without a record gets the same answer as one that is not committed, so false does not
  // tell the two apart.
  EXPECT_FALSE(m_app->isJobCommitted(103, m_group, kDb)) << "no record";
  // Job 100 was reported as committed just above, so the false that follows can only come from
  // this flag.
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(m_group, true);
  EXPECT_FALSE(m_app->isJobCommitted(100, m_group, kDb)) << "cloud laptops are never asked";
  // The flag outlives the call that set it; it is put back so that the questions below are asked
  // of an ordinary backup set.
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(m_group, false);

  // Another committed job of type bit 8 makes job 101's synthetic full
  // optimisable; job 100 itself has only job 102 (type 1) beside it.
  EXPECT_TRUE(m_app->CanOptimizeSynthfullPlayback(m_group, kDb, m_appGuid, 101));
  EXPECT_FALSE(m_app->CanOptimizeSynthfullPlayback(m_group, kDb, m_appGuid, 100));
  // Job 100 belongs to m_appGuid, so it does not count for another application.
  EXPECT_FALSE(m_app->CanOptimizeSynthfullPlayback(m_group, kDb, UniqueGuid(), 101));
}

TEST_F(SolrMetainfoTest, ArchiveFilesOfABackupSetAreListedWithTheApplicationFilterWhenAsked) {
  const std::string otherApp = UniqueGuid();
  const Job job{7, 0, true};
  // Files 1 and -2 belong to the test's application and file 3 to another one, all in the same
  // backup set.
  ASSERT_TRUE(AddDocuments(MetainfoUrl(),
                           {JobRecord(m_appGuid, job, 1), JobRecord(m_appGuid, job, -2),
                            JobRecord(otherApp, job, 3)}));
  AfileTobackupSetGUID all;
  all.SetString(AfileTobackupSetGUID::kBackupSetGuid, m_group);
  // The request names the application here too, yet file 3 is still listed: the name alone does
  // not filter until the set is marked as needing it.
  all.SetString(AfileTobackupSetGUID::kAppGuid, m_appGuid);
  ASSERT_FALSE(m_app->GetAfileNumList(&all).IsError());
  EXPECT_EQ(ListedAfiles(all), (std::set<int64_t>{1, -2, 3}));

  Utils::ZentraCallHelper::Instance()->SetAppGuidFilterNeeded(m_group, true);
  // A fresh request, so that entries of the first answer cannot be mistaken for entries of the
  // second.
  AfileTobackupSetGUID mine;
  mine.SetString(AfileTobackupSetGUID::kBackupSetGuid, m_group);
  mine.SetString(AfileTobackupSetGUID::kAppGuid, m_appGuid);
  ASSERT_FALSE(m_app->GetAfileNumList(&mine).IsError());
  EXPECT_EQ(ListedAfiles(mine), (std::set<int64_t>{1, -2}));
}

TEST_F(SolrMetainfoTest, ACloudLaptopBackupSetNamesItsApplication) {
  ASSERT_TRUE(AddDocuments(MetainfoUrl(), {JobRecord(m_appGuid, Job{5, 0, true}, 1)}));
  std::string appGuid = "unchanged";
  uint64_t appId = 0;
  ASSERT_FALSE(
      m_app->GetSubclientInfoForCloudLaptopBackupset(m_group, kDb, appGuid, appId).IsError());
  EXPECT_EQ(appGuid, m_appGuid);
  EXPECT_EQ(appId, 77u);

  // A backup set without records is no error: both outputs keep what the caller put in, here
  // "unchanged" and 9. A caller therefore has to initialise them and cannot learn from the result
  // alone that nothing was found.
  std::string none = "unchanged";
  uint64_t noId = 9;
  ASSERT_FALSE(
      m_app->GetSubclientInfoForCloudLaptopBackupset(UniqueGuid(), kDb, none, noId).IsError());
  EXPECT_EQ(none, "unchanged");
  EXPECT_EQ(noId, 9u);
}

TEST_F(SolrMetainfoTest, TheApplicationOfABackupSetComesFromItsDatabaseProperties) {
  TempDataRoot root;
  Utils::SubclientIdentity identity;
  // The subclient id differs from the client id, so the answer shows which of the two is returned.
  identity.subclientId = 4321;
  identity.clientId = 5;
  Utils::ConfigObjectTable::Instance().AddSubclient(m_appGuid, identity);
  Indexing::DbProps props;
  // The first job names an application that was not added to the subclient table and the second
  // names m_appGuid, so 4321 has to come from the second entry.
  props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, UniqueGuid());
  props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, m_appGuid);
  // The database has to exist before the question is put; this test adds no record to Solr.
  ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(m_group, m_group), props), 0);
  uint64_t appId = 0;
  ASSERT_FALSE(m_app->GetAppIdFromBackupsetGuid(appId, m_group).IsError());
  EXPECT_EQ(appId, 4321u);
}

// The version filters of a cloud-laptop browse of one subclient: the select
// carries "_route_=<subclient id>!", so only the shard of that routing key
// answers, and the records come newest first.
class SolrVersionFiltersTest : public SolrMetainfoTest {
 protected:
  static constexpr int64_t kSubclientId = 12;

  // Names the same session, group and database as the SolrBrowseJobInfo the test fills, and
  // exactly one subclient, which is the case that gets routed.
  std::unique_ptr<databrowse::BrowseRequest> Request() const {
    using namespace databrowse;
    auto request = std::make_unique<BrowseRequest>();
    request->GetMessage(BrowseRequest::kSession).SetString(BrowseSessionRef::kSessionId, "s1");
    LxMessageBase& indexDb = request->GetMessage(BrowseRequest::kHeader)
                                 .GetMessage(BrowseHeader::kReqInfo)
                                 .GetMessage(BrowseReqInfo::kIndexDb);
    indexDb.SetString(IndexDBInfo::kDbGroup, m_group);
    indexDb.GetMessage(IndexDBInfo::kDbName).SetString(IndexDBName::kName, kDb);
    LxMessageBase& subclient = indexDb.AddToList(IndexDBInfo::kSubclients);
    subclient.SetString(SubclientInfo::kAppGuid, m_appGuid);
    subclient.SetInt64(SubclientInfo::kSubclientId, kSubclientId);
    return request;
  }
  // The id starts with the routing key, as in "12!<m_group>-1", and that prefix picks the shard.
  Fields Routed(const std::string& route, int32_t afileId, uint32_t created) const {
    Fields record = AfileRecord(route + "!" + m_group + "-" + std::to_string(afileId), m_group,
                                m_appGuid, afileId, m_plexa);
    // Derived from the file number, 3000 for file 3, so that an offset paired with the wrong file
    // would show.
    record["ArchiveFileOffset"] = std::to_string(afileId * 1000);
    record["IdxArchiveFileCreationTime"] = std::to_string(created);
    record["JobId"] = "9";
    return record;
  }
};

TEST_F(SolrVersionFiltersTest, ASingleSubclientIsRoutedToItsShard) {
  // The routing under test belongs to cloud laptops, so the set is marked as one before the
  // browse.
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(m_group, true);
  const std::string mine = std::to_string(kSubclientId);
  const std::string other = RouteOnAnotherShard(MetainfoUrl(), mine, m_group + "-probe");
  ASSERT_FALSE(other.empty());
  // By creation time the order is 4, 2, 3, 1, which is neither the order of adding nor that of the
  // numbers. File 4 is the newest but sits on the other shard: without the route it would head the
  // list.
  ASSERT_TRUE(AddDocuments(MetainfoUrl(), {Routed(mine, 1, 1700000100), Routed(mine, 2, 1700000300),
                                           Routed(mine, 3, 1700000200),
                                           Routed(other, 4, 1700000400)}));
  // Counted without a route, so all four records are known to be there, and file 4 can be missing
  // below only because of the route. The probes carry no BackupSetGUID and do not count.
  ASSERT_EQ(Count(MetainfoUrl(), "BackupSetGUID:" + m_group + " AND IdxInfoType:AFILEID"), 4u);

  SolrBrowseJobInfo jobInfo("s1", m_group, kDb);
  auto request = Request();
  ASSERT_FALSE(m_app->FillVersionFilters(*request, &jobInfo).IsError());
  std::vector<uint32_t> afiles;
  std::vector<uint64_t> offsets;
  // Both vectors are filled in one pass, so equal positions belong to the same file.
  for (const AfileInfo& afile : jobInfo.CopyVersionFilters()) {
    afiles.push_back(afile.afileId);
    offsets.push_back(afile.offset);
    EXPECT_EQ(afile.appGuid, m_appGuid);
    EXPECT_EQ(afile.jobId, 9u);
  }
  EXPECT_EQ(afiles, (std::vector<uint32_t>{2, 3, 1})) << "newest first, shard of route 12 only";
  EXPECT_EQ(offsets, (std::vector<uint64_t>{2000, 3000, 1000}));
}

}  // namespace
}  // namespace testing
}  // namespace I2
