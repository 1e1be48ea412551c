// The file-system rule that turns a browse request into an operation number.
#include "browse/browse_req_optype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messages/databrowse.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowsePath;
using databrowse::BrowseReqFlags;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;

// What a case sets; unset flags stay absent from the request.
struct Spec {
  // The rows of the table fill these members by position, so a member added or moved here shifts
  // the values in all of them. The expected operation comes last, which is why each row also
  // spells out the defaults before it.
  const char* name;
  int64_t opType;
  std::vector<uint32_t> options;  // BrowseAdvOptions fields set to 1
  bool restore = false;
  bool synthFullStream = false;
  std::vector<bool> queryCriteria;  // one query per entry: whether it has criteria
  // The path and guid below are used only when this is true; otherwise the request gets no path
  // entry at all.
  bool withPath = false;
  const char* path = "";
  const char* guid = nullptr;  // pathGuid.guid, when set
  BROWSE_REQ_OPTYPE expected;
};

// Builds the request from a case. The header and its flags message are created even when no flag
// is set, while the advanced options appear only if a case names one. A request with no header
// therefore needs the separate test at the end.
BrowseRequest Make(const Spec& spec) {
  BrowseRequest request;
  request.SetInt64(BrowseRequest::kOpType, spec.opType);
  for (uint32_t option : spec.options) {
    request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(option, 1);
  }
  LxMessageBase& flags = request.GetMessage(BrowseRequest::kHeader)
                             .GetMessage(BrowseHeader::kReqInfo)
                             .GetMessage(BrowseReqInfo::kFlags);
  if (spec.restore) flags.SetInt64(BrowseReqFlags::kRestore, 1);
  if (spec.synthFullStream) flags.SetInt64(BrowseReqFlags::kSynthFullStream, 1);
  for (bool criteria : spec.queryCriteria) {
    LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
    // Adds an empty criteria entry: it is the presence of an entry that makes a browse filtered,
    // not its content.
    if (criteria) query.AddToList(databrowse::Query::kCriteria);
  }
  if (spec.withPath) {
    LxMessageBase& path = request.AddToList(BrowseRequest::kPaths);
    path.SetString(BrowsePath::kPath, spec.path);
    // Keeps two situations apart: a null guid leaves the path without a guid message, while an
    // empty one creates the message with empty text. Both are expected to end in a plain find.
    if (spec.guid != nullptr) {
      path.GetMessage(BrowsePath::kPathGuid).SetString(databrowse::PathGuid::kGuid, spec.guid);
    }
  }
  return request;
}

constexpr uint32_t kByGuid = BrowseAdvOptions::kBrowseByObjectGuid;
constexpr uint32_t kTranslate = BrowseAdvOptions::kTranslateLinks;
constexpr uint32_t kRefCopy = BrowseAdvOptions::kReferenceCopy;
constexpr uint32_t kRefCopyMode = BrowseAdvOptions::kRefCopyMode;
constexpr uint32_t kSynthFull = BrowseAdvOptions::kSynthFull;

// Rows that match more than one rule fix the order of the rules. For example, operation type 0
// with the object guid option and the restore flag is a find, not a restore, and type 18 with the
// reference copy option is still an erase. Moving a rule in the function can break these rows even
// if each rule alone is right.
TEST(FsBrowseReqOpTypeTest, FirstMatchingRuleWins) {
  // With restore and synthetic full both set, type 2 gives the all-versions restore and type 1 the
  // synthetic full. With no flags, options or criteria, type 0 is a browse, while 1 and 4 fall
  // through to a find. In the last row, 2^32 + 2 is 4294967298, whose low 32 bits are 2, so it
  // counts as all versions.
  const Spec cases[] = {
      {"stats", 22, {}, false, false, {}, false, "", nullptr, BROWSE_OP_CLOUD_LAPTOP_STATS},
      {"stats beats translate",
       22,
       {kTranslate},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_CLOUD_LAPTOP_STATS},
      {"find by object guid", 0, {kByGuid}, true, false, {}, false, "", nullptr, BROWSE_OP_FIND},
      {"object guid beats translate",
       0,
       {kByGuid, kTranslate},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_FIND},
      {"object guid beats reference copy",
       0,
       {kByGuid, kRefCopy},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_FIND},
      {"object guid needs opType 0",
       4,
       {kByGuid},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_FIND},
      {"versions with media",
       6,
       {},
       true,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_ALL_VERSIONS_MEDIA},
      {"no-op", 27, {}, false, false, {}, false, "", nullptr, BROWSE_OP_NOOP},
      {"translate",
       5,
       {kTranslate},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_TRANSLATE_VIEW_LINKS},
      {"translate beats restore",
       0,
       {kTranslate},
       true,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_TRANSLATE_VIEW_LINKS},
      {"erase 7", 7, {}, true, false, {}, false, "", nullptr, BROWSE_OP_ERASE},
      {"erase 13", 13, {}, false, false, {}, false, "", nullptr, BROWSE_OP_ERASE},
      {"erase 18", 18, {kRefCopy}, false, false, {}, false, "", nullptr, BROWSE_OP_ERASE},
      {"list media", 3, {}, true, false, {}, false, "", nullptr, BROWSE_OP_LIST_MEDIA},
      {"reference copy",
       1,
       {kRefCopy},
       true,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_REFERENCE_COPY},
      {"reference copy mode",
       0,
       {kRefCopyMode},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_REFERENCE_COPY},
      {"synthetic-full stream",
       1,
       {},
       true,
       true,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_SYNTH_FULL_STREAM},
      {"all-versions restore",
       2,
       {kSynthFull},
       true,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_ALL_VERSIONS_RESTORE},
      {"synthetic full",
       1,
       {kSynthFull},
       true,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_SYNTHETIC_FULL},
      {"restore", 0, {}, true, false, {true}, false, "", nullptr, BROWSE_OP_RESTORE},
      {"all versions", 2, {}, false, false, {}, false, "", nullptr, BROWSE_OP_ALL_VERSIONS},
      {"filtered browse, last query",
       0,
       {},
       false,
       false,
       {false, false, true},
       false,
       "",
       nullptr,
       BROWSE_OP_FILTERED_BROWSE},
      {"browse without queries", 0, {}, false, false, {}, false, "", nullptr, BROWSE_OP_BROWSE},
      {"browse, queries without criteria",
       0,
       {},
       false,
       false,
       {false},
       false,
       "",
       nullptr,
       BROWSE_OP_BROWSE},
      {"find by guid", 4, {}, false, false, {}, true, "", "{1234}", BROWSE_OP_FIND_BY_GUID},
      {"path text wins over guid", 4, {}, false, false, {}, true, "\\a", "{1234}", BROWSE_OP_FIND},
      {"empty guid", 4, {}, false, false, {}, true, "", "", BROWSE_OP_FIND},
      {"no pathGuid", 1, {}, false, false, {}, true, "", nullptr, BROWSE_OP_FIND},
      {"no paths: the root", 1, {}, false, false, {}, false, "", nullptr, BROWSE_OP_FIND},
      {"opType compared as 32 bits",
       (int64_t{1} << 32) | 2,
       {},
       false,
       false,
       {},
       false,
       "",
       nullptr,
       BROWSE_OP_ALL_VERSIONS},
  };
  for (const Spec& spec : cases) {
    // Each case gets its own request, and a mismatch is reported under the case's name without
    // stopping the remaining ones.
    EXPECT_EQ(spec.expected, FsBrowseReqOpType(Make(spec))) << spec.name;
  }
}

TEST(FsBrowseReqOpTypeTest, AbsentPartsReadAsZeroAndAreNotCreated) {
  BrowseRequest request;
  // Type 9 matches none of the rules, so the function has to look at the options, flags and paths
  // before it settles on a find.
  request.SetInt64(BrowseRequest::kOpType, 9);
  EXPECT_EQ(BROWSE_OP_FIND, FsBrowseReqOpType(request));
  // Checked after the call, on the same request: reading a missing part must not leave an empty
  // one behind, or later code that tests for presence would see a part the caller never sent.
  EXPECT_FALSE(request.isSet(BrowseRequest::kAdvOptions));
  EXPECT_FALSE(request.isSet(BrowseRequest::kHeader));
  EXPECT_FALSE(request.isSet(BrowseRequest::kPaths));
}

}  // namespace
}  // namespace I2
