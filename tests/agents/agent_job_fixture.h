// Backup jobs of the agent applications.
//
// AgentServicesTest: the services a job needs, reset around each test; the
// job's application resolves to a subclient whose id needs 32 bits
// unsigned. AgentJobTest adds the web-server double: the index gateway's
// collects are processed at the first poll, and every request the
// applications send is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"
#include "support/fs_job_files.h"

namespace I2 {
namespace testing {

constexpr const char kStatsOperation[] = "Office365/PopulateIdxStats";
// What the configuration answers for the job's application.
constexpr uint64_t kAgentSubclientId = 2147483648ull;
constexpr uint64_t kAgentClientId = 77;
constexpr const char kAgentCollection[] = "agentcoll_1";

class AgentServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServices();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(7);
    Utils::SubclientIdentity identity;
    identity.subclientId = kAgentSubclientId;
    identity.clientId = kAgentClientId;
    Utils::ConfigObjectTable::Instance().AddSubclient(m_job.appGuid, identity);
  }
  void TearDown() override {
    EvDebug::SetDebugLevel(m_savedLevel);
    Utils::ConfigObjectTable::Instance().Reset();
    ResetServices();
  }

  static void ResetServices() {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    Utils::IdxDbInfoCache::Instance()->Reset();
  }

  // What the index server knows of the job's database: its collection,
  // under its name in both places as well, and its cloud.
  void KnowDatabase() {
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, kAgentCollection);
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbName, m_job.dbName, kAgentCollection);
    Utils::IdxDbInfoCache::Instance()->SetCloudDetails(m_job.dbGroup, m_job.dbName,
                                                       Utils::IdxDbInfoCache::CloudDetails{});
  }

  // A new application object of the type; the job's files and requests
  // name the type from now on.
  std::unique_ptr<IdxLuceneFSApp> MakeApp(unsigned long appType) {
    m_job.appType = static_cast<uint32_t>(appType);
    m_files = FsJobFiles(m_job);
    std::unique_ptr<IdxLuceneFSApp> app(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(appType)));
    EXPECT_NE(app, nullptr) << appType;
    return app;
  }

  // The job's shared playback information, as the database manager keeps it.
  SolrPlaybackJobInfo& JobInfo() {
    SolrPlaybackJobInfo* info = m_files.JobInfo();
    EXPECT_NE(info, nullptr);
    return *info;
  }
  // The job information of a job whose logs are played: its properties
  // come from the stream; the application holds it.
  SolrPlaybackJobInfo& AttachJobInfo(IdxLuceneApp& app) {
    SolrPlaybackJobInfo& info = JobInfo();
    Indexing::StreamInfo stream = m_files.Stream(m_stream);
    info.SetPropertiesFromStreamInfo(stream);
    app.SetJobInfoObject(&info);
    return info;
  }
  // The job-commit file has named the stream with `logs` logs.
  void CommitReceived(int64_t logs) { m_files.CommitReceived({{m_stream, logs}}); }
  // PlayActionLog of log n of the stream, as the playback worker calls it.
  CUrError Play(IdxLuceneFSApp& app, uint32_t n, unsigned int reconTaskId = 0) {
    Indexing::StreamInfo stream = m_files.Stream(m_stream);
    unsigned int counter = 0;
    return app.PlayActionLog(m_files.LogPath(m_stream, n), kSerialId, counter, m_job.jobId,
                             reconTaskId, &stream);
  }
  // The job end, as the job commit calls it.
  CUrError EndJob(IdxLuceneFSApp& app, unsigned int reconTaskId = 0) {
    Indexing::StreamInfo stream = m_files.Stream(m_stream);
    return app.CommitJob(m_files.Identifier(), &stream, reconTaskId, false);
  }

  static constexpr long long kSerialId = 9001;

  TempDataRoot m_data;
  EvDebugCapture m_log;
  FsJobSpec m_job;
  FsJobFiles m_files{m_job};
  FsStreamSpec m_stream;
  int m_savedLevel = 1;
};

class AgentJobTest : public AgentServicesTest {
 protected:
  void SetUp() override {
    AgentServicesTest::SetUp();
    ScriptGateway();
  }

  // Forgets the calls and the script; collects are processed again.
  void ResetWeb() {
    m_web.Clear();
    ScriptGateway();
  }
  void ScriptGateway() {
    App::GenericAsyncResp processed;
    processed.SetInt64(App::GenericAsyncResp::kStatus, 3);
    m_web.Reply(KwWebSrvrClient::kCollectStatus, processed);
  }
  size_t StatsRequests() const { return m_web.Calls(kStatsOperation).size(); }

  WebServer::RecordingService m_web;
};

}  // namespace testing
}  // namespace I2
