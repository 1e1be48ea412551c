// The cloud-database, OneDrive, file-level virtual-server and SharePoint
// applications keep their browse jobs free of archive-file version
// filters, even for a backup set whose file-system browse jobs get them.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/databrowse.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using namespace databrowse;

constexpr const char* kGroup = "5e4d3c2b-0000-4000-8000-0000000000c1";
constexpr const char* kApp = "5e4d3c2b-0000-4000-8000-0000000000c2";
constexpr const char* kDb = "db1";
constexpr const char* kMetainfo = "http://solr3:8983/solr/metainfo_3";

BrowseRequest MakeRequest() {
  BrowseRequest request;
  request.GetMessage(BrowseRequest::kSession).SetString(BrowseSessionRef::kSessionId, "s1");
  LxMessageBase& indexDb = request.GetMessage(BrowseRequest::kHeader)
                               .GetMessage(BrowseHeader::kReqInfo)
                               .GetMessage(BrowseReqInfo::kIndexDb);
  indexDb.SetString(IndexDBInfo::kDbGroup, kGroup);
  indexDb.GetMessage(IndexDBInfo::kDbName).SetString(IndexDBName::kName, kDb);
  LxMessageBase& subclient = indexDb.AddToList(IndexDBInfo::kSubclients);
  subclient.SetString(SubclientInfo::kAppGuid, kApp);
  subclient.SetInt64(SubclientInfo::kSubclientId, 4);
  request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(BrowseAdvOptions::kIncludeRunningJobs, 1);
  return request;
}

// One archive-file record with its valid offset, as the metainfo select
// answers it.
std::string Reply() {
  return std::string("<response><result name=\"response\" numFound=\"1\" start=\"0\">") +
         "<doc><str name=\"ApplicationGUID\">" + kApp +
         "</str><long name=\"AchiveFileId\">31</long>"
         "<int name=\"IdxArchiveFileCreationTime\">1700000031</int>"
         "<long name=\"JobId\">3</long><long name=\"ArchiveFileOffset\">31000</long></doc>"
         "</result></response>";
}

// A cloud-laptop backup set whose metainfo collection holds one archive
// file: what makes the file-system application fill version filters.
class AgentVersionFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    DbConfig config;
    config.collectionUrls["metainfo"] = kMetainfo;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
    Http::HttpResponse answer;
    answer.status = 200;
    answer.body = Reply();
    m_http.SetDefault(answer);
  }
  void TearDown() override {
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Fills fresh job information through the application of appType; the
  // archive file ids it was given.
  std::list<uint32_t> Fill(unsigned long appType, CUrError& err) {
    std::unique_ptr<IdxLuceneApp> made(CreateIdxLuceneApp(appType));
    auto* app = dynamic_cast<IdxLuceneFSApp*>(made.get());
    EXPECT_NE(app, nullptr);
    std::list<uint32_t> ids;
    if (app == nullptr) return ids;
    SolrBrowseJobInfo jobInfo("s1", kGroup, kDb);
    BrowseRequest request = MakeRequest();
    err = app->FillVersionFilters(request, &jobInfo);
    for (const AfileInfo& afile : jobInfo.CopyVersionFilters()) ids.push_back(afile.afileId);
    return ids;
  }

  HttpRecorder m_http;
};

TEST_F(AgentVersionFiltersTest, TheFileSystemApplicationFillsThem) {
  CUrError err;
  EXPECT_EQ(Fill(17, err), std::list<uint32_t>{31});
  EXPECT_FALSE(err.IsError());
  EXPECT_FALSE(m_http.Requests().empty());
}

TEST_F(AgentVersionFiltersTest, TheseAgentsSucceedAndFillNothing) {
  const struct {
    const char* name;
    unsigned long appType;
  } cases[] = {
      {"cloud database", 200115},
      {"OneDrive", 200118},
      {"virtual server", 106},
      {"SharePoint", 78},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_http.Clear();
    CUrError err = FXERR(1001, "not filled");
    EXPECT_TRUE(Fill(c.appType, err).empty());
    EXPECT_FALSE(err.IsError());
    EXPECT_TRUE(m_http.Requests().empty()) << "nothing is asked of the metainfo collection";
  }
}

}  // namespace
}  // namespace I2
