// A OneDrive backup job from the playback requests the index server sends to
// the job end, through the index gateway on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/service_settings.h"
#include "platform/services/zentra_call_helper.h"
#include "support/fs_job_files.h"
#include "support/loopback_gateway.h"

namespace I2 {
namespace {

using Operations = std::vector<std::string>;

constexpr uint32_t kOneDrive = 200118;
const char kStats[] = "Office365/PopulateIdxStats";

Operations OneCollect() {
  return {"SubmitCollectRequest", "GetCollectStatus", "GetCollectStatus", "DeleteCollectResponse"};
}

class OneDriveJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServices();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(4);
    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Set(Services::kWebServerUrlKey, m_gateway.WebServerUrl());
    store.Set(Services::kPollIntervalKey, "10");
    DbConfig config;
    config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    // What the index server knows of the database (as the host names it).
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, "odcoll");
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbName, m_job.dbName, "odcoll");
    Utils::IdxDbInfoCache::Instance()->SetCloudDetails(m_job.dbGroup, m_job.dbName,
                                                       Utils::IdxDbInfoCache::CloudDetails{});
    Utils::SubclientIdentity identity;
    identity.subclientId = 321;
    identity.clientId = 9;
    Utils::ConfigObjectTable::Instance().AddSubclient(m_job.appGuid, identity);
  }
  void TearDown() override {
    EvDebug::SetDebugLevel(m_savedLevel);
    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Clear(Services::kWebServerUrlKey);
    store.Clear(Services::kPollIntervalKey);
    Utils::ConfigObjectTable::Instance().Reset();
    ResetServices();
  }
  static void ResetServices() {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    Utils::IdxDbInfoCache::Instance()->Reset();
  }

  // Hands the request to a OneDrive object's handler and waits for the work.
  void Send(MsgHandlerParam* request) {
    std::unique_ptr<IdxLuceneApp> handler(CreateIdxLuceneApp(kOneDrive));
    ASSERT_NE(handler, nullptr);
    ASSERT_FALSE(handler->HandlePlayBackReqMsg(request).IsError());
    IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();
  }
  Operations GatewayOperations() const {
    Operations operations;
    for (const std::string& op : m_gateway.Operations()) {
      if (op != "select") operations.push_back(op);
    }
    return operations;
  }

  testing::TempDataRoot m_data;
  LoopbackGateway m_gateway;
  EvDebugCapture m_log;
  FsJobSpec m_job = [] {
    FsJobSpec job;
    job.appType = kOneDrive;
    return job;
  }();
  FsJobFiles m_files{m_job};
  FsStreamSpec m_stream;
  int m_savedLevel = 1;
};

TEST_F(OneDriveJobTest, TwoLogsAreCollectedWithStatisticsAfterEachPlaybackAndTheJobIsCached) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 2).IsError());
  std::string commitPath;
  ASSERT_FALSE(m_files.WriteCommitFile({{m_stream, 2}}, commitPath).IsError());

  // The logs of the running job are held back; each playback succeeded.
  Send(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, 1)));
  Send(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, 2)));
  EXPECT_EQ(GatewayOperations(), (Operations{kStats, kStats}));

  // The commit file queues both again: each collected, then the job ends.
  m_gateway.Clear();
  Send(m_files.Request(m_stream, 1, commitPath));
  Operations expected = OneCollect();
  expected.push_back(kStats);
  for (const std::string& op : OneCollect()) expected.push_back(op);
  expected.push_back("InsertNewItems");
  expected.push_back(kStats);
  EXPECT_EQ(GatewayOperations(), expected);
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest"),
            (std::vector<std::string>{m_files.LogPath(m_stream, 1), m_files.LogPath(m_stream, 2)}));
  EXPECT_EQ(m_gateway.Count("select"), 0u) << "the committed check asks no collection";
  EXPECT_EQ(m_log.Count("PopulateIdxStats API failed"), 0u);

  const std::vector<JobEndReport> reports = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].jobId, m_job.jobId);
  EXPECT_FALSE(reports[0].failed);
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(kOneDrive));
  EXPECT_TRUE(app->isJobCommitted(m_job.jobId, m_job.dbGroup, m_job.dbName));

  // A log of the committed job sent again is skipped before it is read.
  m_gateway.Clear();
  Send(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, 1)));
  EXPECT_TRUE(m_gateway.Operations().empty());
  EXPECT_EQ(m_log.Count("Log file already played back [" + m_files.LogPath(m_stream, 1) +
                        "] so skipping it."),
            1u);
  EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobEndReports().size(), 1u);
}

}  // namespace
}  // namespace I2
