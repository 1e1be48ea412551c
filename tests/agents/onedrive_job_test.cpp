// A OneDrive backup job from the playback requests the index server sends to
// the job end, through the index gateway on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_job_fixture.h"
#include "platform/base/config_loader.h"
#include "platform/net/msg_handler_param.h"
#include "platform/services/service_settings.h"
#include "support/loopback_gateway.h"

namespace I2 {
namespace {

using Operations = std::vector<std::string>;

constexpr uint32_t kOneDrive = 200118;
const char kStats[] = "Office365/PopulateIdxStats";

class OneDriveJobTest : public testing::AgentServicesTest {
 protected:
  void SetUp() override {
    AgentServicesTest::SetUp();
    // An ended job stays in the process's committed-jobs cache: each run of
    // a test in this process (--gtest_repeat) plays a job of its own.
    static uint64_t runs = 0;
    m_job.jobId += 1000 * runs++;
    EvDebug::SetDebugLevel(4);
    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Set(Services::kWebServerUrlKey, m_gateway.WebServerUrl());
    store.Set(Services::kPollIntervalKey, "10");
    DbConfig config;
    config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    MakeApp(kOneDrive);  // the job's requests name OneDrive
    KnowDatabase();
  }
  void TearDown() override {
    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Clear(Services::kWebServerUrlKey);
    store.Clear(Services::kPollIntervalKey);
    AgentServicesTest::TearDown();
  }

  // Hands the request to a OneDrive object's handler and waits for the work.
  void Send(MsgHandlerParam* request) {
    std::unique_ptr<IdxLuceneApp> handler(CreateIdxLuceneApp(kOneDrive));
    ASSERT_NE(handler, nullptr);
    ASSERT_FALSE(handler->HandlePlayBackReqMsg(request).IsError());
    IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();
  }

  LoopbackGateway m_gateway;
};

TEST_F(OneDriveJobTest, TwoLogsAreCollectedWithStatisticsAfterEachPlaybackAndTheJobIsCached) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 2).IsError());
  std::string commitPath;
  ASSERT_FALSE(m_files.WriteCommitFile({{m_stream, 2}}, commitPath).IsError());

  // The logs of the running job are held back; each playback succeeded.
  Send(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, 1)));
  Send(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, 2)));
  EXPECT_EQ(m_gateway.GatewayOperations(), (Operations{kStats, kStats}));

  // The commit file queues both again: each collected, then the job ends.
  m_gateway.Clear();
  Send(m_files.Request(m_stream, 1, commitPath));
  Operations expected = LoopbackGateway::OneCollect();
  expected.push_back(kStats);
  for (const std::string& op : LoopbackGateway::OneCollect()) expected.push_back(op);
  expected.push_back("InsertNewItems");
  expected.push_back(kStats);
  EXPECT_EQ(m_gateway.GatewayOperations(), expected);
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
