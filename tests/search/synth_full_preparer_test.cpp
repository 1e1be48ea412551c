// The synthetic-full preparer: the retention rules read first, the cutoff in
// place of the request's deleted-time and data-query conditions, the whole
// index searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/job_info_browse.h"
#include "platform/services/retention_util.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchReq;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::CondsOf;
using testing::FileGroups;
using testing::Params;
using testing::SetDbGroup;
using testing::SetToTime;

// Every test starts from the same browse request and differs only in what RetentionUtil is told to
// answer. That answer is static state shared by the whole process, not part of the fixture.
class SynthFullPreparerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before as well as after keeps rules, errors and recorded queries of an earlier
    // test out of this one; the check for exactly one query depends on it.
    Utils::ZentraCallHelper::Instance()->Reset();
    RetentionUtil::Reset();
    SetDbGroup(request, "grp");
    // The upper half is set to 5 on purpose: the full value is 21474838180, and a preparer that
    // passed it on whole would fail the check for 1700.
    SetToTime(request, (int64_t{5} << 32) | 1700);
    AddPath(request, "/home/u");
    // Gives the request a data query, so that the missing DATA_TYPE condition is checked on a
    // request that has one.
    AddDataQuery(request);
  }
  void TearDown() override {
    RetentionUtil::Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
  }

  // Reads the first file group even when others follow. SoleFileGroupConds would return nothing
  // here, because the cutoff test expects two groups.
  std::vector<Cond> Conditions(const KWSearchReq& search) {
    auto groups = FileGroups(search);
    return groups.empty() ? std::vector<Cond>() : CondsOf(*groups[0]);
  }
  static bool HasField(const std::vector<Cond>& conds, const std::string& field) {
    return std::any_of(conds.begin(), conds.end(), [&](const Cond& c) { return c.field == field; });
  }

  BrowseRequest request;
  // Handed to the preparers by address. As a fixture member it outlives the preparers, which are
  // local to the test bodies.
  SolrBrowseJobInfo jobInfo{"browse-1", "grp", "db"};
};

TEST_F(SynthFullPreparerTest, CutoffReplacesDeletedTimeAndDataQueryConditions) {
  // The rules must be set before the prepare call, which reads them. The version count 3 differs
  // from the 1 seen when no rules are set, so the check proves that these rules arrived.
  FSRetentionRules rules;
  rules.deletedItemRetentionTime = 1234;
  rules.maxVersionsPerItem = 3;
  RetentionUtil::SetRules(rules);
  KwSearchRequestPreparerForFSSynthFull preparer('/', true, &jobInfo);
  KWSearchReq search;
  ASSERT_FALSE(preparer.PrepareKWSearchRequest(search, request).IsError());
  EXPECT_EQ(preparer.GetRetentionRules().maxVersionsPerItem, 3u);
  ASSERT_EQ(RetentionUtil::Queries().size(), 1u);
  EXPECT_EQ(RetentionUtil::Queries()[0].time, 1700u);  // low 32 bits of the end time

  std::vector<Cond> conds = Conditions(search);
  EXPECT_NE(std::find(conds.begin(), conds.end(), Cond{"IdxViewId", 0, {"default", "SmartContent"}}),
            conds.end());
  // Gathers all conditions on the field instead of finding the first, so a leftover condition next
  // to the cutoff would make the comparison fail.
  std::vector<Cond> deleted;
  for (const Cond& c : conds)
    if (c.field == "DATE_DELETED") deleted.push_back(c);
  EXPECT_EQ(deleted, (std::vector<Cond>{{"DATE_DELETED", 4, {"0", "1234"}}}));
  EXPECT_FALSE(HasField(conds, "DATA_TYPE"));
  auto groups = FileGroups(search);
  // Has to stop the test on a mismatch, since the next line indexes the second group.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(CondsOf(*groups[1]).empty()) << "the whole index is searched";
  bool listed = false;
  for (const auto& p : Params(search))
    if (p.first == "RESPONSE_FIELD_LIST")
      listed = p.second.find("SIZEINKB") != std::string::npos &&
               p.second.find("IdxFlags,SIZE_ON_DISK,KW_OBJECT_GUID") != std::string::npos;
  EXPECT_TRUE(listed);
}

// No rules are set after the reset, so there is no cutoff to write. The version count then reads
// 1.
TEST_F(SynthFullPreparerTest, NoCutoffNoDeletedCondition) {
  KwSearchRequestPreparerForFSSynthFull preparer('/', true, &jobInfo);
  KWSearchReq search;
  ASSERT_FALSE(preparer.PrepareKWSearchRequest(search, request).IsError());
  EXPECT_FALSE(HasField(Conditions(search), "DATE_DELETED"));
  EXPECT_EQ(preparer.GetRetentionRules().maxVersionsPerItem, 1u);
}

// The number 5 set here must come back unchanged from the prepare call, and the search must be
// left without any file group.
TEST_F(SynthFullPreparerTest, RulesThatCannotBeReadPrepareNothing) {
  RetentionUtil::SetError(FXERR(5, "no rules"));
  KwSearchRequestPreparerForFSSynthFull preparer('/', true, &jobInfo);
  KWSearchReq search;
  CUrError err = preparer.PrepareKWSearchRequest(search, request);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 5);
  EXPECT_TRUE(FileGroups(search).empty());
}

}  // namespace
}  // namespace I2
