// Which preparer the virtual-server, cloud-database, SharePoint and
// OneDrive applications make for each operation the browse processing asks
// for, and that each is made with the application's delimiter, case rule
// and browse job.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "agents/kw_search_request_preparer_cloud_paas.h"
#include "agents/kw_search_request_preparers_onedrive.h"
#include "agents/kw_search_request_preparers_sharepoint.h"
#include "agents/kw_search_request_preparers_vsa.h"
#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {
namespace {

// One value per preparer class the test can tell apart. kOther catches any class KindOf does not
// list; no row expects it, so an unlisted class fails its row.
enum class Kind {
  kVsaBrowse,
  kVsaFind,
  kVsaVersions,
  kCloudPaaS,
  kSpBrowse,
  kSpFind,
  kSpVersions,
  kSpRestore,
  kOdBrowse,
  kOdFind,
  kOdVersions,
  kFsFind,
  kOther
};

// Compares the exact dynamic type, so the order of the checks does not matter. A dynamic_cast
// would also accept derived classes and could report a OneDrive browse preparer as the find
// preparer.
Kind KindOf(const KwSearchRequestPreparer& preparer) {
  const std::type_info& type = typeid(preparer);
  if (type == typeid(KwSearchRequestPreparerForVSABrowse)) return Kind::kVsaBrowse;
  if (type == typeid(KwSearchRequestPreparerForVSAFind)) return Kind::kVsaFind;
  if (type == typeid(KwSearchRequestPreparerForVSAViewAllVersions)) return Kind::kVsaVersions;
  if (type == typeid(KwSearchRequestPreparerForCloudPaaSBrowse)) return Kind::kCloudPaaS;
  if (type == typeid(KwSearchRequestPreparerForSharePointBrowse)) return Kind::kSpBrowse;
  if (type == typeid(KwSearchRequestPreparerForSharePointFind)) return Kind::kSpFind;
  if (type == typeid(KwSearchRequestPreparerForSharePointViewAllVersions))
    return Kind::kSpVersions;
  if (type == typeid(KwSearchRequestPreparerForSharePointRestore)) return Kind::kSpRestore;
  if (type == typeid(KwSearchRequestPreparerForOneDriveBrowse)) return Kind::kOdBrowse;
  if (type == typeid(KwSearchRequestPreparerForOneDriveFind)) return Kind::kOdFind;
  if (type == typeid(KwSearchRequestPreparerForOneDriveViewAllVersions))
    return Kind::kOdVersions;
  if (type == typeid(KwSearchRequestPreparerForFSFind)) return Kind::kFsFind;
  return Kind::kOther;
}

struct FactoryCase {
  unsigned long appType;
  uint32_t opType;
  Kind kind;
};

// Operations without a preparer of their own show each application's fallback: the file-system
// find for 106 and 200115, the SharePoint find for 78, and the OneDrive browse for 200118.
// Operation 13 differs by application: it lists versions for 78 but falls back for 106 and 200118.
// The value 4294967295 is the largest a uint32_t holds and checks an operation far outside the
// others.
const FactoryCase kCases[] = {
    {106, 0, Kind::kVsaBrowse},         {106, 2, Kind::kVsaBrowse},
    {106, 1, Kind::kVsaFind},           {106, 4, Kind::kVsaVersions},
    {106, 3, Kind::kFsFind},            {106, 5, Kind::kFsFind},
    {106, 8, Kind::kFsFind},            {106, 12, Kind::kFsFind},
    {106, 13, Kind::kFsFind},           {106, 19, Kind::kFsFind},
    {106, 21, Kind::kFsFind},           {200115, 0, Kind::kCloudPaaS},
    {200115, 1, Kind::kCloudPaaS},      {200115, 2, Kind::kCloudPaaS},
    {200115, 3, Kind::kFsFind},         {200115, 4, Kind::kFsFind},
    {200115, 4294967295u, Kind::kFsFind},
    {78, 0, Kind::kSpBrowse},           {78, 2, Kind::kSpBrowse},
    {78, 3, Kind::kSpRestore},          {78, 4, Kind::kSpVersions},
    {78, 13, Kind::kSpVersions},        {78, 1, Kind::kSpFind},
    {78, 5, Kind::kSpFind},             {78, 7, Kind::kSpFind},
    {78, 8, Kind::kSpFind},             {78, 12, Kind::kSpFind},
    {78, 19, Kind::kSpFind},            {78, 21, Kind::kSpFind},
    {200118, 1, Kind::kOdFind},         {200118, 4, Kind::kOdVersions},
    {200118, 0, Kind::kOdBrowse},       {200118, 2, Kind::kOdBrowse},
    {200118, 3, Kind::kOdBrowse},       {200118, 5, Kind::kOdBrowse},
    {200118, 8, Kind::kOdBrowse},       {200118, 12, Kind::kOdBrowse},
    {200118, 13, Kind::kOdBrowse},      {200118, 19, Kind::kOdBrowse},
    {200118, 21, Kind::kOdBrowse},
};

// The path separator and case rule of each application's index.
char DelimiterOf(unsigned long appType) { return appType == 200115 ? '/' : '\\'; }
// Of the applications in the table only 200118 compares by case. A new application gets false here
// and a backslash above unless both functions are extended.
bool CaseSensitive(unsigned long appType) { return appType == 200118; }

// Plays each row on an application of its own, so nothing set for one operation carries over to
// the next.
TEST(AgentPreparerFactoryTest, EachOperationGetsItsPreparer) {
  SolrBrowseJobInfo jobInfo("s1", "group", "db");
  for (const FactoryCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.appType) + " operation " + std::to_string(c.opType));
    std::unique_ptr<IdxLuceneApp> made(CreateIdxLuceneApp(c.appType));
    // A borrowed view of the object that made owns. It is null both when the factory returns
    // nothing and when the application is not a file-system one, and the check below stops the
    // test in either case.
    auto* app = dynamic_cast<IdxLuceneFSApp*>(made.get());
    ASSERT_NE(app, nullptr);
    // Has to come before the preparer is requested, because the preparer takes its job from the
    // application.
    app->SetJobInfoObject(&jobInfo);
    const std::unique_ptr<KwSearchRequestPreparer> preparer =
        app->GetKwSearchRequestPreparer(static_cast<BROWSE_REQ_OPTYPE>(c.opType));
    // Cleared before the checks, so the job comparison at the end passes only if the preparer kept
    // the pointer itself instead of asking the application for it.
    app->SetJobInfoObject(nullptr);
    ASSERT_NE(preparer, nullptr);
    EXPECT_EQ(KindOf(*preparer), c.kind);
    EXPECT_EQ(preparer->GetDelimiter(), DelimiterOf(c.appType));
    EXPECT_EQ(preparer->IsCaseSensitive(), CaseSensitive(c.appType));
    EXPECT_EQ(preparer->GetJobInfo(), &jobInfo);
  }
}

}  // namespace
}  // namespace I2
