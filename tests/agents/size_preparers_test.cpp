// Which agent applications measure folders: the cloud-database, OneDrive,
// SharePoint and virtual-server applications have no folder-size and no
// size-distribution preparer, so their browses run no extra searches even
// with folder sizes switched on; the others keep the file-system ones.
#include <gtest/gtest.h>

#include <memory>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {
namespace {

TEST(AgentSizePreparersTest, OnlyAgentsOnTheFileSystemFactoriesMeasureFolders) {
  const struct {
    const char* name;
    unsigned long appType;
    bool measures;
  } cases[] = {
      {"cloud database", 200115, false}, {"OneDrive", 200118, false},
      {"SharePoint", 78, false},         {"virtual server", 106, false},
      {"virtual machine", 200108, true}, {"Azure AD", 139, true},
      {"Dynamics 365", 200127, true},    {"Teams", 200128, true},
      {"Unix file system", 17, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<IdxLuceneApp> created(CreateIdxLuceneApp(c.appType));
    auto* app = dynamic_cast<IdxLuceneFSApp*>(created.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetKwSearchRequestPreparerForBrowseFolderSize() != nullptr, c.measures);
    EXPECT_EQ(app->GetKwSearchRequestPreparerForBrowseSizeDistribution() != nullptr, c.measures);
  }
}

}  // namespace
}  // namespace I2
