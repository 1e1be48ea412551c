// The version filters of cloud-laptop browse sessions: the metainfo select,
// the archive files kept, and what stops the filling.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "platform/services/archive_manager.h"
#include "platform/services/zentra_call_helper.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using namespace databrowse;

// The group and the first application are written plain and in lower case, the second in braces
// and upper case, so both ways of writing a GUID pass through the select URL.
constexpr const char* kGroup = "7a6b5c4d-0000-4000-8000-0000000000b1";
constexpr const char* kApp1 = "7a6b5c4d-0000-4000-8000-0000000000a1";
constexpr const char* kApp2 = "{7A6B5C4D-0000-4000-8000-0000000000A2}";
constexpr const char* kDb = "db1";
constexpr const char* kBase = "http://solr2:8983/solr/metainfo_2";
// The part of the select that every expected URL shares. It is compared as text, so the order of
// the parameters and of the fields counts, and the route, when there is one, follows it.
constexpr const char* kTail =
    "&sort=IdxArchiveFileCreationTime%20desc"
    "&fl=AchiveFileId,ArchiveFileOffset,ApplicationGUID,IdxArchiveFileCreationTime,JobId"
    "&wt=xml&rows=10000000";

// The defaults describe the plainest session: one application with subclient id 12, no restriction
// by job, copy or time. A test changes only the fields it is about.
struct FilterSpec {
  std::vector<std::pair<std::string, int64_t>> subclients{{kApp1, 12}};
  bool refCopyMode = false;
  bool synthFull = false;
  int64_t copyPrecedence = 0;
  int64_t fromTime = 0;
  int64_t toTime = 0;
  int64_t entityId = 0;
  int64_t entitySubclientId = 0;
  std::vector<std::pair<int64_t, std::string>> flags;
  int64_t filterJobId = 0;
};

// Turns a spec into the request the filling reads. Numbers are written even when they are 0, so a
// test with a default shows how 0 is treated, not how an absent field is.
std::unique_ptr<BrowseRequest> MakeRequest(const FilterSpec& spec) {
  auto request = std::make_unique<BrowseRequest>();
  request->GetMessage(BrowseRequest::kSession).SetString(BrowseSessionRef::kSessionId, "s1");
  LxMessageBase& indexDb = request->GetMessage(BrowseRequest::kHeader)
                               .GetMessage(BrowseHeader::kReqInfo)
                               .GetMessage(BrowseReqInfo::kIndexDb);
  indexDb.SetString(IndexDBInfo::kDbGroup, kGroup);
  indexDb.GetMessage(IndexDBInfo::kDbName).SetString(IndexDBName::kName, kDb);
  for (const auto& subclient : spec.subclients) {
    LxMessageBase& entry = indexDb.AddToList(IndexDBInfo::kSubclients);
    entry.SetString(SubclientInfo::kAppGuid, subclient.first);
    entry.SetInt64(SubclientInfo::kSubclientId, subclient.second);
  }
  LxMessageBase& options = request->GetMessage(BrowseRequest::kAdvOptions);
  options.SetInt64(BrowseAdvOptions::kRefCopyMode, spec.refCopyMode ? 1 : 0);
  options.SetInt64(BrowseAdvOptions::kSynthFull, spec.synthFull ? 1 : 0);
  LxMessageBase& config = request->GetMessage(BrowseRequest::kAdvConfig);
  config.SetInt64(BrowseAdvConfig::kCopyPrecedence, spec.copyPrecedence);
  LxMessageBase& filterSet = config.GetMessage(BrowseAdvConfig::kFilterSet);
  for (const auto& flag : spec.flags) {
    // The archive-file filter comes into being only with the first flag, so a spec without flags
    // gives a request that has none.
    LxMessageBase& entry = filterSet.GetMessage(BrowseFilterSet::kAfileFilter)
                               .AddToList(databrowse::AfileFilter::kAdditionalFlags);
    entry.SetInt64(AdditionalFlag::kFlagType, flag.first);
    entry.SetString(AdditionalFlag::kValue, flag.second);
  }
  filterSet.GetMessage(BrowseFilterSet::kJobFilter).SetInt64(JobFilter::kJobId, spec.filterJobId);
  LxMessageBase& range = request->GetMessage(BrowseRequest::kTimeRange);
  range.SetInt64(TimeRange::kFromTime, spec.fromTime);
  range.SetInt64(TimeRange::kToTime, spec.toTime);
  LxMessageBase& entity = request->GetMessage(BrowseRequest::kEntity);
  entity.SetInt64(KwEntities::GenericEntity::kEntityId, spec.entityId);
  entity.SetInt64(KwEntities::GenericEntity::kSubclientId, spec.entitySubclientId);
  return request;
}

// The value of a job-list flag is itself an XML document held in a string, which the filling has
// to parse before it can compare job ids.
std::string JobList(std::vector<int64_t> jobIds) {
  JobInfoList list;
  for (int64_t id : jobIds) list.AddToList(JobInfoList::kJobs).SetInt64(JobInfo::kJobId, id);
  return list.ToXml();
}

// The other values follow from the archive file id, so a test can work them out: Doc(30, 3) has
// creation time 1700000030, offset 30000 and job 3. Without the offset field the record is one the
// filling must drop.
std::string Doc(uint32_t afileId, uint64_t jobId, bool withOffset = true) {
  std::string doc = "<doc><str name=\"ApplicationGUID\">" + std::string(kApp1) +
                    "</str><long name=\"AchiveFileId\">" + std::to_string(afileId) +
                    "</long><int name=\"IdxArchiveFileCreationTime\">" +
                    std::to_string(1700000000 + afileId) + "</int><long name=\"JobId\">" +
                    std::to_string(jobId) + "</long>";
  if (withOffset) {
    doc += "<long name=\"ArchiveFileOffset\">" + std::to_string(afileId * 1000ull) + "</long>";
  }
  return doc + "</doc>";
}

// numFound stays at 3 whatever is put in; tests pass one to four documents and expect the records
// to be read from the documents themselves.
std::string Reply(const std::string& docs) {
  return "<response><result name=\"response\" numFound=\"3\" start=\"0\">" + docs +
         "</result></response>";
}

// The URL for the default spec. Its route is the subclient id, 12, and an exclamation mark, so a
// spec with other subclients would ask for a different URL and find no reply here.
std::string OneAppUrl() {
  return std::string(kBase) + "/select?q=(ApplicationGUID:" + kApp1 +
         ")%20AND%20IdxInfoType:AFILEID" + kTail + "&_route_=12!";
}

std::vector<uint32_t> AfileIds(const std::list<AfileInfo>& afiles) {
  std::vector<uint32_t> ids;
  for (const AfileInfo& a : afiles) ids.push_back(a.afileId);
  return ids;
}

// A file-system application that keeps only committed jobs' archive files.
class CommittedOnlyApp : public IdxLuceneUnixFSApp {
 public:
  CommittedOnlyApp() : IdxLuceneUnixFSApp(17) {}
  // Saying that running jobs are left out must add the committed-jobs condition to the select.
  bool ShouldIncludeRunningJobs(BrowseRequest&) override { return false; }
};

class VersionFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ArchiveManagerTable::Instance().Reset();
    DbConfig config;
    // Selects go to this address because it is registered under the name metainfo in the default
    // database configuration.
    config.collectionUrls["metainfo"] = kBase;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    // Only backup sets known as cloud laptops get version filters; without this line each fill
    // would succeed without sending anything.
    Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
    // The application comes from the factory under number 17, as a caller would get it, and the
    // cast checks that it belongs to the file-system family. The fixture owns it from here.
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(17)));
    ASSERT_NE(m_app, nullptr);
  }
  // The application goes first, while the tables and the manager still hold what it was used with;
  // they are process-wide and are emptied for the next test.
  void TearDown() override {
    m_app.reset();
    Utils::ArchiveManagerTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Fills fresh job information from the reply to the one-application URL.
  CUrError Fill(const FilterSpec& spec, const std::string& reply) {
    m_http.Clear();
    m_http.Reply(OneAppUrl(), 200, reply);
    m_jobInfo = std::make_unique<SolrBrowseJobInfo>("s1", kGroup, kDb);
    std::unique_ptr<BrowseRequest> request = MakeRequest(spec);
    return m_app->FillVersionFilters(*request, m_jobInfo.get());
  }
  std::vector<uint32_t> Kept() const { return AfileIds(m_jobInfo->CopyVersionFilters()); }

  HttpRecorder m_http;
  std::unique_ptr<IdxLuceneFSApp> m_app;
  std::unique_ptr<SolrBrowseJobInfo> m_jobInfo;
};

// A route is added only when there is exactly one application, and a negative id is written with
// its sign. With two, the conditions are joined by OR in the order of the request; with none, the
// parentheses stay empty and the select is still sent.
TEST_F(VersionFiltersTest, SelectUrlJoinsTheApplicationsAndRoutesASingleOne) {
  const std::string head = std::string(kBase) + "/select?q=(";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> subclients;
    std::string url;
  } cases[] = {
      {"one", {{kApp1, 12}}, OneAppUrl()},
      {"negative id",
       {{kApp1, -5}},
       head + "ApplicationGUID:" + kApp1 + ")%20AND%20IdxInfoType:AFILEID" + kTail +
           "&_route_=-5!"},
      {"two",
       {{kApp1, 12}, {kApp2, 13}},
       head + "ApplicationGUID:" + kApp1 + "%20OR%20ApplicationGUID:" + kApp2 +
           ")%20AND%20IdxInfoType:AFILEID" + kTail},
      {"none", {}, head + ")%20AND%20IdxInfoType:AFILEID" + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_http.Clear();
    FilterSpec spec;
    spec.subclients = c.subclients;
    SolrBrowseJobInfo jobInfo("s1", kGroup, kDb);
    // The result is left unread: no reply is set up, so the fill fails, but by then the URL under
    // test has been recorded.
    m_app->FillVersionFilters(*MakeRequest(spec), &jobInfo);
    EXPECT_EQ(m_http.Urls(), std::vector<std::string>{c.url});
  }
}

// The extra condition stands after the record type and before the sort, and the route for a single
// application is still added.
TEST_F(VersionFiltersTest, ApplicationsThatKeepRunningJobsOutAskForCommittedOnes) {
  CommittedOnlyApp app;
  SolrBrowseJobInfo jobInfo("s1", kGroup, kDb);
  app.FillVersionFilters(*MakeRequest(FilterSpec()), &jobInfo);
  EXPECT_EQ(m_http.Urls(), std::vector<std::string>{
                               std::string(kBase) + "/select?q=(ApplicationGUID:" + kApp1 +
                               ")%20AND%20IdxInfoType:AFILEID%20AND%20IdxIsJobCommitted:true" +
                               kTail + "&_route_=12!"});
}

TEST_F(VersionFiltersTest, RecordsWithAnOffsetAreKeptInReplyOrder) {
  // The second record has no offset and is dropped, and the element after the documents is passed
  // over without an error. What is left keeps the order of the reply, 30 before 10, and is not
  // sorted again.
  ASSERT_FALSE(Fill(FilterSpec(),
                    Reply(Doc(30, 3) + Doc(20, 2, false) + Doc(10, 1) + "<lst name=\"other\"/>"))
                   .IsError());
  const std::list<AfileInfo> kept = m_jobInfo->CopyVersionFilters();
  ASSERT_EQ(AfileIds(kept), (std::vector<uint32_t>{30, 10}));
  const AfileInfo& first = kept.front();
  EXPECT_EQ(first.offset, 30000u);
  EXPECT_EQ(first.jobId, 3u);
  EXPECT_EQ(first.creationTime, 1700000030u);
  EXPECT_EQ(first.appGuid, kApp1);
  // The select does not ask for these two fields, so they stay 0.
  EXPECT_EQ(first.commCellId, 0u);
  EXPECT_EQ(first.copyId, 0u);
}

// An id of -1 read into 32 unsigned bits is 4294967295. Were it refused or read differently, the
// record would be lost or would not match the unsigned id the archive manager lists.
TEST_F(VersionFiltersTest, ArchiveFileIdsInTheSignedFormAgingWritesAreRead) {
  // Archive file 4294967295 as aging writes it; the archive manager lists
  // the unsigned form.
  const std::string signedDoc =
      "<doc><long name=\"AchiveFileId\">-1</long><long name=\"JobId\">4</long>"
      "<long name=\"ArchiveFileOffset\">7</long></doc>";
  ASSERT_FALSE(Fill(FilterSpec(), Reply(Doc(10, 1) + signedDoc)).IsError());
  EXPECT_EQ(Kept(), (std::vector<uint32_t>{10, 4294967295u}));

  FilterSpec spec;
  spec.copyPrecedence = 2;
  spec.entitySubclientId = 8;
  ArchiveFileId_t listed;
  listed.afileId = 4294967295u;
  // The arguments are the subclient id, the copy precedence, the result code and the list; the
  // first two must equal those of the spec for the list to be found.
  Utils::ArchiveManagerTable::Instance().SetAfileList(8, 2, 0, {listed});
  ASSERT_FALSE(Fill(spec, Reply(Doc(10, 1) + signedDoc)).IsError());
  // Record 10 is dropped because the list lacks it, while the signed record stays, so the
  // comparison is made on the converted id.
  EXPECT_EQ(Kept(), std::vector<uint32_t>{4294967295u});
}

// With a copy precedence set, the archive manager is asked first, and only the records whose ids
// it lists are kept: of 30, 20 and 10, just 20.
TEST_F(VersionFiltersTest, CopyPrecedenceNarrowsToTheArchiveManagersList) {
  FilterSpec spec;
  spec.copyPrecedence = 2;
  spec.entityId = 7;
  spec.entitySubclientId = 8;
  spec.fromTime = 1600000000;
  spec.toTime = 1700000000;
  ArchiveFileId_t listed;
  listed.afileId = 20;
  Utils::ArchiveManagerTable::Instance().SetAfileList(8, 2, 0, {listed});
  const std::string reply = Reply(Doc(30, 3) + Doc(20, 2) + Doc(10, 1));

  ASSERT_FALSE(Fill(spec, reply).IsError());
  EXPECT_EQ(Kept(), std::vector<uint32_t>{20});
  const std::vector<GetAfileListArgs_t> queries =
      Utils::ArchiveManagerTable::Instance().ListQueries();
  // One fill asks once. The values below differ from each other where they can, such as entity 7
  // and subclient 8, so arguments passed in the wrong order would be noticed.
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].entityId, 7u);
  EXPECT_EQ(queries[0].subclientId, 8u);
  EXPECT_EQ(queries[0].listKind, 1u);
  EXPECT_EQ(queries[0].toTime, 1700000000u);
  EXPECT_EQ(queries[0].fromTime, 1600000000u);
  // Only the lowest bit is pinned; the other flags may change without failing this test.
  EXPECT_EQ(queries[0].flags & 1u, 1u);
  EXPECT_EQ(queries[0].copyPrecedence, 2u);
  EXPECT_EQ(queries[0].reserved, 0u);

  // An empty list from the archive manager restricts nothing.
  Utils::ArchiveManagerTable::Instance().SetAfileList(8, 2, 0, {});
  ASSERT_FALSE(Fill(spec, reply).IsError());
  EXPECT_EQ(Kept(), (std::vector<uint32_t>{30, 20, 10}));
}

// Result 1 means that there are no archive files and gives 61; another failure, here 5, gives 22.
// Both texts name the precedence and the time range, and both stop the fill before a request goes
// out, although a reply stands ready.
TEST_F(VersionFiltersTest, ArchiveManagerFailuresStopBeforeTheSelect) {
  FilterSpec spec;
  spec.copyPrecedence = 3;
  spec.entitySubclientId = 8;
  spec.fromTime = 100;
  spec.toTime = 200;
  const struct {
    int result;
    int errNo;
    std::string text;
  } cases[] = {
      {1, 61, "No Data Archive files present for copy precedence [3] from [100] to [200]"},
      {5, 22, "Failed to get Archive files for copy precedence [3] from [100] to [200]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Utils::ArchiveManagerTable::Instance().SetAfileList(8, 3, c.result, {});
    const CUrError err = Fill(spec, Reply(Doc(10, 1)));
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
    EXPECT_TRUE(m_http.Requests().empty());
    EXPECT_TRUE(Kept().empty());
  }
}

TEST_F(VersionFiltersTest, JobListOfASyntheticFullOutranksTheJobFilter) {
  // Each archive file id is ten times its job id, so the expected lists can be read as jobs: 50
  // and 70 stand for jobs 5 and 7.
  const std::string reply = Reply(Doc(50, 5) + Doc(60, 6) + Doc(70, 7) + Doc(90, 9));
  const struct {
    const char* name;
    bool synthFull;
    std::vector<std::pair<int64_t, std::string>> flags;
    int64_t filterJobId;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"job list", true, {{3, "ignored"}, {9, JobList({5, 7})}}, 9, {50, 70}},
      {"two job lists add up", true, {{9, JobList({5})}, {9, JobList({7, 9})}}, 6, {50, 70, 90}},
      {"not a synthetic full", false, {{9, JobList({5, 7})}}, 9, {90}},
      {"no job list, job filter", true, {}, 6, {60}},
      {"no job list, no job filter", true, {}, 0, {50, 60, 70, 90}},
      {"negative job filter", false, {}, -1, {50, 60, 70, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSpec spec;
    spec.synthFull = c.synthFull;
    spec.flags = c.flags;
    spec.filterJobId = c.filterJobId;
    ASSERT_FALSE(Fill(spec, reply).IsError());
    EXPECT_EQ(Kept(), c.kept);
  }
}

TEST_F(VersionFiltersTest, JobIdsBeyond32BitsAreReadAndMatchedWhole) {
  // 4294967296 cut to 32 bits would be job 0, 4294967297 job 1.
  constexpr uint64_t kWide = 4294967296ull;
  // Records 10 and 50 are there to catch a cut id. With 32 bits the job list for 4294967296 would
  // match job 0 and keep 50, and the filter for 4294967297 would match job 1 and keep 10.
  const std::string reply = Reply(Doc(10, 1) + Doc(40, kWide) + Doc(41, kWide + 1) + Doc(50, 0));
  const struct {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> flags;
    int64_t filterJobId;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"no restriction", {}, 0, {10, 40, 41, 50}},
      {"job list", {{9, JobList({static_cast<int64_t>(kWide)})}}, 0, {40}},
      {"job filter", {}, static_cast<int64_t>(kWide + 1), {41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSpec spec;
    // Needed for the job-list case, as the list counts only in a synthetic full; the other two
    // cases have no list, so it changes nothing for them.
    spec.synthFull = true;
    spec.flags = c.flags;
    spec.filterJobId = c.filterJobId;
    ASSERT_FALSE(Fill(spec, reply).IsError());
    EXPECT_EQ(Kept(), c.kept);
  }
  ASSERT_FALSE(Fill(FilterSpec(), reply).IsError());
  const std::list<AfileInfo> kept = m_jobInfo->CopyVersionFilters();
  // The second record kept is archive file 40, whose job id must be stored whole and not merely
  // compared whole.
  EXPECT_EQ(std::next(kept.begin())->jobId, kWide);
}

TEST_F(VersionFiltersTest, JobListThatCannotBeReadIsError22) {
  FilterSpec spec;
  spec.synthFull = true;
  // The XML is well formed, but the job id is not a number. Going on without the list would keep
  // records of jobs nobody asked for, so the fill fails and keeps nothing, even though the reply
  // holds a readable record.
  spec.flags = {{9, "<databrowse.JobInfoList><jobs jobId=\"x\"/></databrowse.JobInfoList>"}};
  const CUrError err = Fill(spec, Reply(Doc(50, 5)));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_TRUE(Kept().empty());
}

TEST_F(VersionFiltersTest, FetchAndReplyFailures) {
  // No answer.
  m_http.Clear();
  m_jobInfo = std::make_unique<SolrBrowseJobInfo>("s1", kGroup, kDb);
  CUrError err = m_app->FillVersionFilters(*MakeRequest(FilterSpec()), m_jobInfo.get());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // The text is compared letter for letter, its spelling included, and ret [-1] is what a request
  // without any answer reports.
  EXPECT_EQ(FXErrorUtil::GetMessage(err),
            "Failed to fech from url [" + OneAppUrl() + "], ret [-1]");

  // An empty reply fills nothing.
  EXPECT_FALSE(Fill(FilterSpec(), "").IsError());
  EXPECT_TRUE(Kept().empty());

  // An unreadable document keeps the records read before it.
  const std::string bad =
      Reply(Doc(10, 1) + "<doc><long name=\"JobId\">x</long></doc>" + Doc(20, 2));
  // Record 10 stays, the document with a job id that is not a number stops the reading, and record
  // 20 after it is never reached. A caller that sees the error may therefore find the list partly
  // filled.
  err = Fill(FilterSpec(), bad);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err),
            "Failed to parse response from url [" + OneAppUrl() + "], response [" + bad + "]");
  EXPECT_EQ(Kept(), std::vector<uint32_t>{10});

  // Three ways a reply can be unreadable: not XML at all, a response without a result, and a field
  // without a name. None of them leaves a record behind.
  for (const std::string& reply :
       {std::string("not xml"), std::string("<response/>"), Reply("<doc><long>1</long></doc>")}) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Fill(FilterSpec(), reply)), 22);
    EXPECT_TRUE(Kept().empty());
  }
}

TEST_F(VersionFiltersTest, NothingIsAskedForReferenceCopiesAndOtherBackupSets) {
  FilterSpec refCopy;
  refCopy.refCopyMode = true;
  EXPECT_FALSE(Fill(refCopy, Reply(Doc(10, 1))).IsError());
  // The copy mode is looked at before the backup set: in reference-copy mode the cloud-laptop
  // question is not even asked.
  EXPECT_EQ(Utils::ZentraCallHelper::Instance()->CallCount("IsCloudLaptop"), 0u);

  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, false);
  EXPECT_FALSE(Fill(FilterSpec(), Reply(Doc(10, 1))).IsError());
  // The count is 1 and not 2, as the question came only from the second fill.
  EXPECT_EQ(Utils::ZentraCallHelper::Instance()->CallCount("IsCloudLaptop"), 1u);
  EXPECT_TRUE(m_http.Requests().empty());
  EXPECT_TRUE(Kept().empty());

  // Other backup sets need no job information either.
  EXPECT_FALSE(m_app->FillVersionFilters(*MakeRequest(FilterSpec()), nullptr).IsError());
}

TEST_F(VersionFiltersTest, QuestionAndLookupFailuresArePassedOn) {
  // The error number of the question comes back as it is, 1003, and not as the 22 used for the
  // filling's own failures.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop", FXERR(1003, "down"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(Fill(FilterSpec(), Reply(Doc(10, 1)))), 1003);
  // The question must succeed again, or the next fill would stop at it and never reach the lookup
  // of the Solr server.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop", CUrError::Success());

  IdxLuceneDbManager::Instance()->SetFailure("GetSolrSrvr", 22);
  EXPECT_EQ(FXErrorUtil::GetErrNo(Fill(FilterSpec(), Reply(Doc(10, 1)))), 22);
  IdxLuceneDbManager::Instance()->ClearFailures();

  // For a cloud laptop the job information is required, and its absence is found before a request
  // is sent.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->FillVersionFilters(*MakeRequest(FilterSpec()), nullptr)),
            22);
  EXPECT_TRUE(m_http.Requests().empty());
}

TEST_F(VersionFiltersTest, ApplicationGuidsThatAreNotGuidsAreRefusedWithoutARequest) {
  // These texts would change the query if they were put into the URL: the first closes the
  // parenthesis and adds a condition that matches everything, the second brings a rows parameter
  // of its own.
  for (const char* crafted : {"x)%20OR%20(*:*", "a&rows=1", ""}) {
    SCOPED_TRACE(crafted);
    FilterSpec spec;
    // The valid application comes first, so the test also shows that one bad GUID refuses the
    // whole request instead of being left out of it.
    spec.subclients = {{kApp1, 12}, {crafted, 13}};
    EXPECT_EQ(FXErrorUtil::GetErrNo(Fill(spec, Reply(Doc(10, 1)))), 22);
    EXPECT_TRUE(m_http.Requests().empty());
    EXPECT_TRUE(Kept().empty());
  }
}

}  // namespace
}  // namespace I2
