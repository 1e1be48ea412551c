// A file-system application whose database manager names the local Solr's
// collections: "metainfo" for the metainfo core type and "fsindex" for the
// file-system index, on the first node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/zentra_call_helper.h"
#include "solr/local_solr.h"

namespace I2 {
namespace testing {

class FsAppSolrTest : public SolrTest {
 protected:
  static constexpr unsigned long kUnixFs = 17;

  void SetUp() override {
    SolrTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    DbConfig config;
    config.solrBaseUrl = solr().nodes().front();
    config.collectionUrls["metainfo"] = MetainfoUrl();
    config.collectionUrls["fsindex"] = FsIndexUrl();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(kUnixFs)));
    ASSERT_NE(m_app, nullptr);
    m_group = UniqueGuid();
    m_appGuid = UniqueGuid();
    m_plexa = UniqueNumber();
  }
  void TearDown() override {
    m_app.reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  std::string MetainfoUrl() const { return solr().CollectionUrl(kMetainfo); }
  std::string FsIndexUrl() const { return solr().CollectionUrl(kFsIndex); }

  // One AFILEID record of the metainfo collection, as the index gateway
  // writes it: numbers in decimal, 32-bit ids in their signed form.
  static Fields AfileRecord(const std::string& id, const std::string& backupSet,
                            const std::string& appGuid, int32_t afileId, int32_t plexa) {
    return Fields{{"contentid", id},
                  {"BackupSetGUID", backupSet},
                  {"ApplicationGUID", appGuid},
                  {"IdxInfoType", "AFILEID"},
                  {"AchiveFileId", std::to_string(afileId)},
                  {"PlexaNumber", std::to_string(plexa)}};
  }

  std::unique_ptr<IdxLuceneFSApp> m_app;
  // A backup set, an application and a deployment number of the test's own.
  std::string m_group;
  std::string m_appGuid;
  int32_t m_plexa = 0;
};

}  // namespace testing
}  // namespace I2
