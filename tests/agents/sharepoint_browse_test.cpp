// The SharePoint operation number (the restore flag first, then the
// file-system rule), its running-job rule, the core type of its job marker
// and its collection URL.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agents/idx_sharepoint_app.h"
#include "browse/browse_req_optype.h"
#include "browse/discarding_browse_response_handler.h"
#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowseReqFlags;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;

// Stands for "leave this field out of the request", so a case can tell an absent field from one
// set to 0. No case here can use -1 as a real value.
constexpr int64_t kUnset = -1;

struct OpTypeCase {
  const char* name;
  int64_t opType;
  uint32_t option;  // a BrowseAdvOptions field set to 1, or 0
  int64_t restore;  // the restore flag's value; kUnset leaves it out
  BROWSE_REQ_OPTYPE expected;
};

// Writes only what the case names: an option of 0 leaves the advanced options out, and kUnset
// leaves out the whole header chain down to the flags. A restore value of 0 is still written, so
// "absent" and "present but 0" reach the rule as different requests.
BrowseRequest Make(const OpTypeCase& c) {
  BrowseRequest request;
  request.SetInt64(BrowseRequest::kOpType, c.opType);
  request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "\\site");
  if (c.option != 0) request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(c.option, 1);
  if (c.restore != kUnset) {
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(BrowseHeader::kReqInfo)
        .GetMessage(BrowseReqInfo::kFlags)
        .SetInt64(BrowseReqFlags::kRestore, c.restore);
  }
  return request;
}

// The same operation types appear in both halves of the table, so the flag alone explains the
// change: type 2 gives BROWSE_OP_ALL_VERSIONS with the flag at 0, and BROWSE_OP_RESTORE with it at
// 1 or -7.
TEST(SharePointBrowseTest, TheRestoreFlagMakesARestoreBeforeTheFileSystemRule) {
  const OpTypeCase cases[] = {
      // Without the flag (absent or 0) the file-system rule decides.
      {"browse", 0, 0, kUnset, BROWSE_OP_BROWSE},
      {"find", 1, 0, kUnset, BROWSE_OP_FIND},
      {"all versions", 2, 0, 0, BROWSE_OP_ALL_VERSIONS},
      {"list media", 3, 0, 0, BROWSE_OP_LIST_MEDIA},
      {"erase", 7, 0, kUnset, BROWSE_OP_ERASE},
      {"synthetic full option alone", 1, BrowseAdvOptions::kSynthFull, 0, BROWSE_OP_FIND},
      {"reference copy", 1, BrowseAdvOptions::kReferenceCopy, kUnset, BROWSE_OP_REFERENCE_COPY},
      {"no-op", 27, 0, 0, BROWSE_OP_NOOP},
      // With it set, whatever else the request carries.
      {"restore", 1, 0, 1, BROWSE_OP_RESTORE},
      {"restore of a browse", 0, 0, 1, BROWSE_OP_RESTORE},
      {"all versions restore", 2, 0, 1, BROWSE_OP_RESTORE},
      {"synthetic full", 1, BrowseAdvOptions::kSynthFull, 1, BROWSE_OP_RESTORE},
      {"reference copy restore", 1, BrowseAdvOptions::kReferenceCopy, 1, BROWSE_OP_RESTORE},
      {"erase restore", 7, 0, 1, BROWSE_OP_RESTORE},
      {"list media restore", 3, 0, 1, BROWSE_OP_RESTORE},
      {"statistics restore", 22, 0, 1, BROWSE_OP_RESTORE},
      {"no-op restore", 27, 0, 1, BROWSE_OP_RESTORE},
      {"any non-zero flag", 2, 0, -7, BROWSE_OP_RESTORE},
  };
  IdxSharePointApp app(78);
  SolrBrowseJobInfo jobInfo("session-1", "grp", "db");
  DiscardingBrowseResponseHandler replies;
  for (const OpTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRequest request = Make(c);
    EXPECT_EQ(app.GetBrowseReqOpType(request), c.expected);
    // Only the cases without a set flag are compared with the file-system rule. For type 2 with
    // the flag at 1 the application must answer restore, whatever that rule would give.
    if (c.restore == kUnset || c.restore == 0) {
      EXPECT_EQ(FsBrowseReqOpType(request), c.expected) << "the file-system rule agrees";
    }
    // Browse processing takes the application's number.
    BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
    EXPECT_EQ(processor.GetOpType(), c.expected);
  }
}

// The value 2 counts as well as 1, so the rule is "not zero" and not "equal to 1". Both ways of
// being absent, with and without the surrounding options message, must give false.
TEST(SharePointBrowseTest, RunningJobsCountOnlyWhenTheOptionIsSetAndNotZero) {
  const struct {
    const char* name;
    bool withOptions;  // the request carries the advanced options at all
    int64_t value;     // kUnset: the option is not set
    bool expected;
  } cases[] = {
      {"no advanced options", false, kUnset, false},
      {"option unset", true, kUnset, false},
      {"option 0", true, 0, false},
      {"option 1", true, 1, true},
      {"option 2", true, 2, true},
  };
  IdxSharePointApp app(78);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRequest request;
    if (c.withOptions) {
      LxMessageBase& options = request.GetMessage(BrowseRequest::kAdvOptions);
      // Another option is set so that the options message exists while the running-jobs option may
      // still be missing. Without it the "option unset" case would be hard to tell from "no
      // advanced options".
      options.SetInt64(BrowseAdvOptions::kShowDeleted, 1);
      if (c.value != kUnset) options.SetInt64(BrowseAdvOptions::kIncludeRunningJobs, c.value);
    }
    EXPECT_EQ(app.ShouldIncludeRunningJobs(request), c.expected);
    // In the first case this fails if the call creates the options message while looking for the
    // option.
    EXPECT_EQ(request.FindMessage(BrowseRequest::kAdvOptions) != nullptr, c.withOptions)
        << "the request is only read";
  }
}

TEST(SharePointBrowseTest, TheJobMarkerNamesTheSharePointCore) {
  IdxSharePointApp app(78);
  App::KWCentralIndexItemReq req;
  // The command starts empty, so the call has to add the options message itself before it can
  // store the core type there.
  app.SetCoreTypeForAFileInfoCommand(req);
  const LxMessageBase* options = req.FindMessage(App::KWCentralIndexItemReq::kOptions);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetInt64(App::KWCentralIndexOptions::kCoreType), 4);
}

// Each name is put after its own underscore, so empty names still leave both underscores: "a" and
// "" end in "_a_". A refused name in either position makes the whole result empty, not a shortened
// URL.
TEST(SharePointBrowseTest, CollectionUrlJoinsBothNames) {
  const struct {
    const char* first;
    const char* second;
    const char* expected;
  } cases[] = {
      {"", "", "http://h:1/solr/sharepointindex__"},
      {"site_1", "2", "http://h:1/solr/sharepointindex_site_1_2"},
      {"a", "", "http://h:1/solr/sharepointindex_a_"},
      // A name that could change what the URL addresses forms none.
      {"a/../admin", "", ""},
      {"a", "b?q=*:*", ""},
      {"a", "#", ""},
  };
  IdxSharePointApp app(78);
  for (const auto& c : cases) {
    // These cases have no name of their own, so the two inputs joined by a bar identify the
    // failing one.
    SCOPED_TRACE(std::string(c.first) + "|" + c.second);
    EXPECT_EQ(app.FormSolrSeverURL("h", 1, c.first, c.second), c.expected);
  }
}

}  // namespace
}  // namespace I2
