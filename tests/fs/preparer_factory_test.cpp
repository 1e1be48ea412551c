// The file-system application's preparer factories: the class of every
// operation number and the arguments each preparer is made with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "fs/idx_lucene_fs_variants.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/recording_web_server.h"
#include "search/kw_search_request_preparers_fs.h"

namespace I2 {
namespace {

// The class is compared by exact type, so a preparer of a class derived from the expected one
// would fail here. Each number is tried against one Windows application, since the number alone is
// meant to decide the class.
TEST(PreparerFactoryTest, OperationNumbersGiveTheirPreparerClasses) {
  WebServer::RecordingService web;
  IdxLuceneWinFSApp app(1);
  struct Case {
    int32_t op;
    // A type_info object cannot be copied, so each row refers to the one typeid names, which lives
    // until the program ends.
    const std::type_info& type;
  };
  // Several numbers share a class: 4, 5 and 13 all give the all-versions preparer, 3 and 8 the
  // restore one. The last row pins that -1 gives the find preparer too. 15 to 17, 23, 24 and 26
  // have no row, so nothing is stated about them here.
  const Case cases[] = {
      {0, typeid(KwSearchRequestPreparerForFSBrowse)},
      {1, typeid(KwSearchRequestPreparerForFSFind)},
      {2, typeid(KwSearchRequestPreparerForFSFilteredBrowse)},
      {3, typeid(KwSearchRequestPreparerForFSRestore)},
      {4, typeid(KwSearchRequestPreparerForFSViewAllVersions)},
      {5, typeid(KwSearchRequestPreparerForFSViewAllVersions)},
      {6, typeid(KwSearchRequestPreparerForFSFind)},
      {7, typeid(KwSearchRequestPreparerForFSSynthFull)},
      {8, typeid(KwSearchRequestPreparerForFSRestore)},
      {9, typeid(KwSearchRequestPreparerForFSFind)},
      {10, typeid(KwSearchRequestPreparerForFSFind)},
      {11, typeid(KwSearchRequestPreparerForFSFind)},
      {12, typeid(KwSearchRequestPreparerForFSFind)},
      {13, typeid(KwSearchRequestPreparerForFSViewAllVersions)},
      {14, typeid(KwSearchRequestPreparerForFSFind)},
      {18, typeid(KwSearchRequestPreparerForFSFind)},
      {19, typeid(KwSearchRequestPreparerForFSErase)},
      {20, typeid(KwSearchRequestPreparerForFSFind)},
      {21, typeid(KwSearchRequestPreparerForFSFindByGuid)},
      {22, typeid(KwSearchRequestPreparerForFSFind)},
      {25, typeid(KwSearchRequestPreparerForFSFind)},
      {27, typeid(KwSearchRequestPreparerForFSFind)},
      {-1, typeid(KwSearchRequestPreparerForFSFind)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    std::unique_ptr<KwSearchRequestPreparer> preparer =
        app.GetKwSearchRequestPreparer(static_cast<BROWSE_REQ_OPTYPE>(c.op));
    ASSERT_NE(preparer, nullptr);
    // typeid gives the dynamic class only for an expression of a polymorphic class type; applied
    // to the smart pointer it would name the pointer's own type.
    const KwSearchRequestPreparer& made = *preparer;
    EXPECT_EQ(typeid(made), c.type);
  }
}

TEST(PreparerFactoryTest, PreparersCarryTheApplicationsDelimiterCaseRuleAndJob) {
  WebServer::RecordingService web;
  IdxLuceneWinFSApp windows(1);
  IdxLuceneUnixFSApp unix(17);

  std::unique_ptr<KwSearchRequestPreparer> made =
      windows.GetKwSearchRequestPreparer(BROWSE_OP_FIND);
  EXPECT_EQ(made->GetDelimiter(), '\\');
  EXPECT_FALSE(made->IsCaseSensitive());
  // Job information is asked for before any was set, which must give null rather than fail.
  EXPECT_EQ(made->GetJobInfo(), nullptr) << "no job information set yet";

  SolrBrowseJobInfo session("browse-1", "grp", "db");
  unix.SetJobInfoObject(&session);
  // The job information is set before the preparer is made, and the preparer hands back that very
  // object, compared by address.
  made = unix.GetKwSearchRequestPreparer(BROWSE_OP_BROWSE);
  EXPECT_EQ(made->GetDelimiter(), '/');
  EXPECT_TRUE(made->IsCaseSensitive());
  EXPECT_EQ(made->GetJobInfo(), &session);

  // Job information of another kind carries no version filters: none.
  IndexingJobInfo playback(kJobTypeBackup, "job-1", "grp", "db");
  unix.SetJobInfoObject(&playback);
  EXPECT_EQ(unix.GetKwSearchRequestPreparer(BROWSE_OP_FIND)->GetJobInfo(), nullptr);
  // The application holds a plain pointer to a local object, so it is cleared before the test
  // ends.
  unix.SetJobInfoObject(nullptr);
}

TEST(PreparerFactoryTest, FolderSizeAndSizeDistributionSlots) {
  WebServer::RecordingService web;
  IdxLuceneUnixFSApp unix(17);
  SolrBrowseJobInfo session("browse-1", "grp", "db");
  unix.SetJobInfoObject(&session);
  std::unique_ptr<KwSearchRequestPreparer> folderSize =
      unix.GetKwSearchRequestPreparerForBrowseFolderSize();
  std::unique_ptr<KwSearchRequestPreparer> distribution =
      unix.GetKwSearchRequestPreparerForBrowseSizeDistribution();
  // These must be ASSERTs: the lines below dereference both pointers.
  ASSERT_NE(folderSize, nullptr);
  ASSERT_NE(distribution, nullptr);
  const KwSearchRequestPreparer& madeFolderSize = *folderSize;
  const KwSearchRequestPreparer& madeDistribution = *distribution;
  EXPECT_EQ(typeid(madeFolderSize), typeid(KwSearchRequestPreparerForFSFolderSize));
  EXPECT_EQ(typeid(madeDistribution), typeid(KwSearchRequestPreparerForFSSizeDistrib));
  // Both preparers must carry the Unix settings and the session, just as those made from an
  // operation number do.
  for (const KwSearchRequestPreparer* made : {folderSize.get(), distribution.get()}) {
    EXPECT_EQ(made->GetDelimiter(), '/');
    EXPECT_TRUE(made->IsCaseSensitive());
    EXPECT_EQ(made->GetJobInfo(), &session);
  }
  unix.SetJobInfoObject(nullptr);
}

}  // namespace
}  // namespace I2
