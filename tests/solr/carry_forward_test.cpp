// The carry-forward of content-indexed documents against the local Solr:
// the exact streaming inner join runs on the file-system index, and the
// atomic "set" updates swap the archive locations and job ids of exactly
// the joined documents.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "solr/fs_app_fixture.h"

namespace I2 {
namespace testing {
namespace {

// One indexed document in short form. Copies with the same item are candidates for the join; the
// job id and contentIndexed then decide which side of it a copy can stand on.
struct Copy {
  std::string id;
  std::string item;  // KWTurboGUID
  uint64_t afileId;
  uint64_t offset;
  uint64_t jobId;
  int contentIndexed;
};

// The three values that the carry-forward exchanges as a unit. Comparing them together catches a
// document that received only some of them.
struct Location {
  uint64_t afileId;
  uint64_t offset;
  uint64_t jobId;
  bool operator==(const Location& o) const {
    return afileId == o.afileId && offset == o.offset && jobId == o.jobId;
  }
};

std::ostream& operator<<(std::ostream& out, const Location& l) {
  return out << "{" << l.afileId << "," << l.offset << "," << l.jobId << "}";
}

class SolrCarryForwardTest : public FsAppSolrTest {
 protected:
  // The job passed to CarryForwardCIdocs. Documents with this job id are the fresh copies whose
  // locations go to the content-indexed ones.
  static constexpr uint64_t kJob = 20;

  void SetUp() override {
    FsAppSolrTest::SetUp();
    // Both the document id and the item GUID carry this prefix, so items called "item1" in
    // different tests neither join nor overwrite each other in the shared index.
    m_prefix = UniqueGuid() + "-";
  }

  // Every number is sent as text; the index's field types turn them back into numbers, which is
  // how Locations reads them.
  Fields Doc(const Copy& c, const std::string& appGuid) const {
    return Fields{{"contentid", m_prefix + c.id},
                  {"KWTurboGUID", m_prefix + c.item},
                  {"ApplicationGUID", appGuid},
                  {"AchiveFileId", std::to_string(c.afileId)},
                  {"ArchiveFileOffset", std::to_string(c.offset)},
                  {"JobId", std::to_string(c.jobId)},
                  {"ContentIndexingStatus", std::to_string(c.contentIndexed)}};
  }
  // Reads back what the index holds for one application, keyed by the short ids used in the tests.
  // Updates show up only after a commit.
  std::map<std::string, Location> Locations(const std::string& appGuid) const {
    std::map<std::string, Location> locations;
    for (const auto& doc : Select(FsIndexUrl(), "ApplicationGUID:" + appGuid,
                                  "contentid,AchiveFileId,ArchiveFileOffset,JobId")) {
      // Cuts the prefix off again, so the document stored under m_prefix + "ci1" is found as
      // "ci1". This relies on each document of the application having been built by Doc.
      locations[doc["contentid"].get<std::string>().substr(m_prefix.size())] =
          Location{doc["AchiveFileId"].get<uint64_t>(), doc["ArchiveFileOffset"].get<uint64_t>(),
                   doc["JobId"].get<uint64_t>()};
    }
    return locations;
  }

  std::string m_prefix;
};

TEST_F(SolrCarryForwardTest, JoinedDocumentsSwapLocationsAndNothingElseChanges) {
  // A second application gets a content-indexed copy of the same item1, to show that the join is
  // limited to the application asked for.
  const std::string otherApp = UniqueGuid();
  ASSERT_TRUE(AddDocuments(
      FsIndexUrl(),
      {
          Doc({"ci1", "item1", 100, 5, 1, 1}, m_appGuid),   // content-indexed copy of item1
          Doc({"sf1", "item1", 200, 0, kJob, 0}, m_appGuid),  // job 20's copy, offset 0
          Doc({"ci2", "item2", 110, 7, 3, 1}, m_appGuid),
          Doc({"sf2", "item2", 210, 8, kJob, 0}, m_appGuid),
          Doc({"old3", "item3", 120, 9, 4, 0}, m_appGuid),  // not content-indexed
          Doc({"sf3", "item3", 220, 1, kJob, 0}, m_appGuid),
          Doc({"ci4", "item4", 130, 2, 5, 1}, m_appGuid),  // no copy in job 20
      }));
  ASSERT_TRUE(AddDocuments(FsIndexUrl(), {Doc({"x1", "item1", 300, 3, 2, 1}, otherApp)}));

  ASSERT_FALSE(m_app->CarryForwardCIdocs("db1", m_appGuid, kJob).IsError());
  ASSERT_TRUE(Commit(FsIndexUrl()));
  // Only items 1 and 2 have both a content-indexed copy and one from job 20, so only they swap:
  // ci1 goes from {100,5,1} to {200,0,20} and sf1 the other way. The offset 0 must travel like any
  // other value. Item 3 stays because old3 is not content-indexed, item 4 because it has no
  // partner.
  EXPECT_EQ(Locations(m_appGuid), (std::map<std::string, Location>{
                                      {"ci1", {200, 0, kJob}},
                                      {"sf1", {100, 5, 1}},
                                      {"ci2", {210, 8, kJob}},
                                      {"sf2", {110, 7, 3}},
                                      {"old3", {120, 9, 4}},
                                      {"sf3", {220, 1, kJob}},
                                      {"ci4", {130, 2, 5}},
                                  }));
  EXPECT_EQ(Locations(otherApp), (std::map<std::string, Location>{{"x1", {300, 3, 2}}}));

  // The atomic updates keep the fields they do not name.
  const auto docs = Select(FsIndexUrl(), "contentid:\"" + m_prefix + "ci1\"",
                           "KWTurboGUID,ContentIndexingStatus");
  ASSERT_EQ(docs.size(), 1u);
  // The update names the location and job id only. Had it replaced the whole document, the item
  // GUID and the indexing status would be gone.
  EXPECT_EQ(docs[0]["KWTurboGUID"], m_prefix + "item1");
  EXPECT_EQ(docs[0]["ContentIndexingStatus"], 1);
}

// The join yields one tuple for each content-indexed copy, here ciA with sf and ciB with sf. Both
// copies take {200,3,20}, while sf is written twice.
TEST_F(SolrCarryForwardTest, SeveralContentIndexedCopiesOfAnItemEachTakeTheJobsLocation) {
  ASSERT_TRUE(AddDocuments(FsIndexUrl(), {Doc({"ciA", "item", 100, 1, 1, 1}, m_appGuid),
                                          Doc({"ciB", "item", 101, 2, 2, 1}, m_appGuid),
                                          Doc({"sf", "item", 200, 3, kJob, 0}, m_appGuid)}));
  ASSERT_FALSE(m_app->CarryForwardCIdocs("db1", m_appGuid, kJob).IsError());
  ASSERT_TRUE(Commit(FsIndexUrl()));
  const auto locations = Locations(m_appGuid);
  EXPECT_EQ(locations.at("ciA"), (Location{200, 3, kJob}));
  EXPECT_EQ(locations.at("ciB"), (Location{200, 3, kJob}));
  // Job 20's copy ends with the values of whichever tuple came last.
  const Location sf = locations.at("sf");
  // The order of the tuples is not fixed, so either complete location is accepted. A mixture such
  // as {100,2,1} still fails.
  EXPECT_TRUE(sf == (Location{100, 1, 1}) || sf == (Location{101, 2, 2})) << sf;
}

TEST_F(SolrCarryForwardTest, AJoinSolrCannotRunIsAnErrorAndChangesNothing) {
  // The documents go to the real index before the configuration changes, and they would join if
  // the stream ran there.
  ASSERT_TRUE(AddDocuments(FsIndexUrl(), {Doc({"ci", "item", 100, 1, 1, 1}, m_appGuid),
                                          Doc({"sf", "item", 200, 3, kJob, 0}, m_appGuid)}));
  // The metainfo collection lacks KWTurboGUID: Solr answers the stream
  // with an exception tuple.
  DbConfig config;
  // Only the application's idea of the file-system index is redirected; the commit and the final
  // read still use FsIndexUrl().
  config.collectionUrls["fsindex"] = MetainfoUrl();
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  const CUrError err = m_app->CarryForwardCIdocs("db1", m_appGuid, kJob);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001) << err.AsString();
  // Makes any update that was sent by mistake visible, so that the unchanged location of "ci"
  // means something.
  ASSERT_TRUE(Commit(FsIndexUrl()));
  EXPECT_EQ(Locations(m_appGuid).at("ci"), (Location{100, 1, 1}));
}

}  // namespace
}  // namespace testing
}  // namespace I2
