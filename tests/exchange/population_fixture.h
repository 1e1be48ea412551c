// A document being populated: an Exchange application object on a job of
// a chosen operation type and a database of a chosen deployment kind, a
// fresh Solr document to write into, a manual clock, and every record the
// object files with the GUID repair.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"
#include "tests/exchange/exchange_items.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {

// Keeps what it would file with the GUID repair instead of filing it.
class FilingApp : public ExchangeTestApp {
 public:
  std::vector<std::pair<uint64_t, DocumentInfo>> filed;

 protected:
  void fileForGUIDRepair(uint64_t jobId, DocumentInfo& record) override {
    filed.emplace_back(jobId, record);
  }
};

class PopulationTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kStartTime = 1690000000;
  static constexpr uint32_t kEndTime = 1690003600;
  static constexpr int64_t kNow = 1700000000;

  void SetUp() override {
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    IdxLuceneDbManager::Instance()->Reset();
    m_engine.Init("solr", 8983, 50, false, nullptr, 0, false);
    UseJob(KW_OPTYPE_NONE);
    UseKind(SOLR_STANDALONE);
    m_app.setBackupSetType(1);
  }
  void TearDown() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
  }

  // A new job of the operation type (0: a backup job), attached to the
  // object, with an id of its own unless one is given.
  void UseJob(KWOpType opType, uint64_t jobId = 0) {
    if (jobId == 0) jobId = FreshJobId();
    m_job = std::make_unique<BackupJobInfo>("job" + std::to_string(jobId), "g1", "db1", jobId);
    Indexing::StreamInfo stream;
    stream.SetUInt32(Indexing::StreamInfo::kStartTime, kStartTime);
    stream.SetUInt32(Indexing::StreamInfo::kEndTime, kEndTime);
    m_job->SetPropertiesFromStreamInfo(stream);
    if (opType != KW_OPTYPE_NONE) m_jobs.SetOpType(jobId, opType);
    m_app.SetJobInfoObject(m_job.get());
  }
  void UseKind(SolrType type) {
    DbConfig config;
    config.cloudMode = type == SOLR_CLOUD;
    config.multiNode = type == SOLR_MULTI_NODE;
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", "db1", config);
    m_app.useFieldTable(type);
    NewDocument();
  }
  void NewDocument() { m_doc = m_engine.CreateDocument("d1", SolrEngine::DOC_BY_ID, false); }

  // The fields written so far, name and value, in order.
  std::vector<std::pair<std::string, std::string>> Written() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Solr::Field& f : m_doc->Record().fields) out.emplace_back(f.name, f.value);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Solr::Field& f : m_doc->Record().fields) out.push_back(f.name);
    return out;
  }
  std::vector<std::string> Values(const std::string& name) const {
    std::vector<std::string> out;
    for (const Solr::Field& f : m_doc->Record().fields) {
      if (f.name == name) out.push_back(f.value);
    }
    return out;
  }
  uint64_t JobId() const { return m_job->GetJobId(); }

  Utils::ManualClock m_clock{kNow};
  Utils::ScopedClock m_useClock{m_clock};
  Solr::RecordingService m_solr;
  JobManager::RecordingJobManager m_jobs;
  AppManager::RecordingAppManager m_appMgr;
  EvDebugCapture m_log;
  SolrEngine m_engine{1};
  std::unique_ptr<BackupJobInfo> m_job;
  FilingApp m_app;
  SolrXmlDocument* m_doc = nullptr;
};

}  // namespace I2
