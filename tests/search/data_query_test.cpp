// Field tables of the find preparer and the conditions a data query's
// criteria become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::FilteredBrowseField;
using DM2ContentIndexing::KWSearchGroup;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::Cond;
using testing::CondsOf;

// Builds browse requests from numbered field, operator and value criteria, runs the find
// preparer's AddFiltersFromDataQuery on them and compares the flattened condition list, order
// included. Range criteria become a pair of inclusive bounds, and kMax, the largest signed 64-bit
// number, is the upper bound expected where a range has none. Further tests cover what the
// preparer keeps for itself instead of turning into conditions, the difference between a null and
// an empty field name, and the tables from field number to filter and sort name that the
// conversion rests on.
const char kMax[] = "9223372036854775807";

// Field and operator are the raw numbers behind FilteredBrowseField and DataOperator. Operators 1
// to 4 are the ranges below, at most, above and at least. An empty value list is a case of its
// own, not a missing criterion.
struct Crit {
  int64_t field;
  int64_t op;
  std::vector<std::string> values;
};

// The conditions are the complete expected list in order, so the DATA_TYPE default has to be
// written out wherever no type criterion suppresses it.
struct QueryCase {
  const char* name;
  std::vector<Crit> criteria;
  std::vector<Cond> conditions;
};

// A criterion on field 38 replaces the default DATA_TYPE condition {1, 4}, even when its value is
// unknown or missing; without one the default comes last. Of several values in one type criterion
// the first decides, in any case: {"FILE", "folder"} gives 1.
TEST(DataQueryTest, CriteriaBecomeConditions) {
  // Exclusive bounds are turned into inclusive ones: below 100 ends at 99, above 5 starts at 6,
  // below 0 stays at 0, and above 18446744073709551615 wraps round to 0. Inclusive bounds keep
  // their text, so " 5" keeps its blank. Two neighbouring ranges on one field share a condition,
  // the later one winning on the same side: below 20, then at most 30, gives 0 to 30. A third
  // range, or one after another field, starts a new condition.
  const std::vector<QueryCase> cases = {
      {"no criteria: the type default", {}, {{"DATA_TYPE", 0, {"1", "4"}}}},
      {"folder, any case", {{38, 0, {"Folder"}}}, {{"DATA_TYPE", 0, {"4"}}}},
      {"file", {{38, 0, {"FILE", "folder"}}}, {{"DATA_TYPE", 0, {"1"}}}},
      {"another type gives no value", {{38, 0, {"link"}}}, {{"DATA_TYPE", 0, {}}}},
      {"a type without value still counts as typed", {{38, 0, {}}}, {{"DATA_TYPE", 0, {}}}},
      {"two types",
       {{38, 0, {"file"}}, {38, 0, {"folder"}}},
       {{"DATA_TYPE", 0, {"1"}}, {"DATA_TYPE", 0, {"4"}}}},
      {"below 100",
       {{2, 1, {"100"}}},
       {{"SIZEINKB", 0, {"0", "99"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"below 0", {{2, 1, {"0"}}}, {{"SIZEINKB", 0, {"0", "0"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"at most 100",
       {{2, 2, {"100"}}},
       {{"SIZEINKB", 0, {"0", "100"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"above 5", {{2, 3, {"5"}}}, {{"SIZEINKB", 0, {"6", kMax}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"at least 5",
       {{2, 4, {" 5"}}},
       {{"SIZEINKB", 0, {" 5", kMax}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"below a text",
       {{2, 1, {"abc"}}},
       {{"SIZEINKB", 0, {"0", "0"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"above the largest number wraps",
       {{2, 3, {"18446744073709551615"}}},
       {{"SIZEINKB", 0, {"0", kMax}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"a range without value is open",
       {{2, 1, {}}},
       {{"SIZEINKB", 0, {"0", kMax}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"above then below merge",
       {{1, 3, {"10"}}, {1, 1, {"20"}}},
       {{"MODIFIEDTIME", 0, {"11", "19"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"at least then at most merge",
       {{1, 4, {"10"}}, {1, 2, {"20"}}},
       {{"MODIFIEDTIME", 0, {"10", "20"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"the second of one side wins",
       {{1, 1, {"20"}}, {1, 2, {"30"}}},
       {{"MODIFIEDTIME", 0, {"0", "30"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"another field between: no merge",
       {{1, 4, {"10"}}, {0, 0, {"a"}}, {1, 2, {"20"}}},
       {{"MODIFIEDTIME", 0, {"10", kMax}},
        {"FILE_NAME", 0, {"a"}},
        {"MODIFIEDTIME", 0, {"0", "20"}},
        {"DATA_TYPE", 0, {"1", "4"}}}},
      {"a third range stands alone",
       {{1, 4, {"1"}}, {1, 2, {"2"}}, {1, 2, {"3"}}},
       {{"MODIFIEDTIME", 0, {"1", "2"}},
        {"MODIFIEDTIME", 0, {"0", "3"}},
        {"DATA_TYPE", 0, {"1", "4"}}}},
      {"plain match keeps every value, operator 0",
       {{26, 13, {"txt", "doc"}}, {20, 0, {"bob"}}},
       {{"EXT_NAME", 0, {"txt", "doc"}}, {"OWNER", 0, {"bob"}}, {"DATA_TYPE", 0, {"1", "4"}}}},
      {"subclient criteria are skipped",
       {{145, 0, {"1"}}, {38, 0, {"file"}}},
       {{"DATA_TYPE", 0, {"1"}}}},
      {"keyword and status give no condition",
       {{30, 0, {"x"}}, {101, 0, {"1"}}},
       {{"DATA_TYPE", 0, {"1", "4"}}}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRequest request;
    LxMessageBase& query = AddDataQuery(request);
    for (const Crit& crit : c.criteria) AddCriterion(query, crit.field, crit.op, crit.values);
    // A new preparer per row, since it keeps keyword and status values from the criteria it has
    // read.
    KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
    KWSearchGroup group;
    // A failed assertion here ends the whole test, while a mismatch in the conditions below lets
    // the remaining rows run.
    ASSERT_FALSE(preparer.AddFiltersFromDataQuery(group, request).IsError());
    EXPECT_EQ(CondsOf(group), c.conditions);
  }
}

// A later status criterion replaces the values of an earlier one rather than adding to them: {"1",
// "2"} followed by {"3"} leaves {"3"}.
TEST(DataQueryTest, KeywordAndStatusValuesAreKeptByThePreparer) {
  BrowseRequest request;
  LxMessageBase& query = AddDataQuery(request);
  AddCriterion(query, 101, 0, {"1", "2"});
  AddCriterion(query, 101, 0, {"3"});
  AddCriterion(query, 30, 0, {});  // no value: the keyword stays
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  KWSearchGroup group;
  ASSERT_FALSE(preparer.AddFiltersFromDataQuery(group, request).IsError());
  EXPECT_EQ(preparer.GetCiEeStatusValues(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(preparer.GetKeyword(), "*");
}

TEST(DataQueryTest, OnlyTheFirstDataQueryCountsAndNoneGivesNothing) {
  BrowseRequest request;
  // The second argument makes this a query of another kind, so its criterion must not be picked
  // up.
  AddCriterion(AddDataQuery(request, 2), 0, 0, {"top"});
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  KWSearchGroup group;
  ASSERT_FALSE(preparer.AddFiltersFromDataQuery(group, request).IsError());
  // Not even the DATA_TYPE default is added when the request has no data query.
  EXPECT_TRUE(CondsOf(group).empty());

  // The group is still empty at this point, so it can be used again without mixing the results of
  // the two calls.
  AddCriterion(AddDataQuery(request), 0, 0, {"first"});
  AddCriterion(AddDataQuery(request), 0, 0, {"second"});
  ASSERT_FALSE(preparer.AddFiltersFromDataQuery(group, request).IsError());
  EXPECT_EQ(CondsOf(group),
            (std::vector<Cond>{{"FILE_NAME", 0, {"first"}}, {"DATA_TYPE", 0, {"1", "4"}}}));
}

// Field 3 has a null name, which ends the conversion at that criterion. What was added before it
// stays in the group, while the size criterion after it and the DATA_TYPE default are not reached.
TEST(DataQueryTest, AFieldWithoutNameStopsTheQueryWithError22) {
  EvDebugCapture log;
  BrowseRequest request;
  LxMessageBase& query = AddDataQuery(request);
  AddCriterion(query, 0, 0, {"a"});
  AddCriterion(query, 3, 0, {"b"});
  AddCriterion(query, 2, 0, {"c"});
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  KWSearchGroup group;
  CUrError err = preparer.AddFiltersFromDataQuery(group, request);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Failed to convert filter field 3");
  EXPECT_TRUE(log.Contains("Received unknown filter field 3"));
  EXPECT_EQ(CondsOf(group), (std::vector<Cond>{{"FILE_NAME", 0, {"a"}}}));
}

// Gives field 0 an empty name and leaves the other fields to the base class, to show that the
// conversion goes through the virtual lookup and treats an empty name differently from a null one.
class EmptyNamePreparer : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
  const char* ConvertFilterEnumToDm2FieldValue(FilteredBrowseField field) override {
    return field == 0 ? ""
                      : KwSearchRequestPreparerForFSFind::ConvertFilterEnumToDm2FieldValue(field);
  }
};

// An empty name drops just its own criterion, without an error; the next criterion and the type
// default still follow.
TEST(DataQueryTest, AnEmptyNameSkipsTheCriterion) {
  BrowseRequest request;
  LxMessageBase& query = AddDataQuery(request);
  AddCriterion(query, 0, 0, {"a"});
  AddCriterion(query, 26, 0, {"txt"});
  EmptyNamePreparer preparer('\\', false, nullptr);
  KWSearchGroup group;
  ASSERT_FALSE(preparer.AddFiltersFromDataQuery(group, request).IsError());
  EXPECT_EQ(CondsOf(group),
            (std::vector<Cond>{{"EXT_NAME", 0, {"txt"}}, {"DATA_TYPE", 0, {"1", "4"}}}));
}

struct TableRow {
  int32_t number;
  const char* filter;  // null: none
  const char* sort;
};

// Several numbers share a name (0 and 30, 1 and 12, 26 and 51), and the filter and sort names of
// one number may differ, as OWNER and username do for 20. Some numbers can be sorted by but not
// filtered on, such as 31, or the reverse, such as 78.
TEST(FieldTableTest, FilterAndSortNames) {
  const std::vector<TableRow> rows = {
      {0, "FILE_NAME", "FILE_NAME_STRING"},
      {1, "MODIFIEDTIME", "MODIFIEDTIME"},
      {2, "SIZEINKB", "SIZEINKB"},
      {3, nullptr, nullptr},
      {12, "MODIFIEDTIME", "MODIFIEDTIME"},
      {16, "FILE_FOLDER", "FolderName_sort"},
      {18, "FILE_ACCESSED_TIME", "FILE_ACCESSED_TIME"},
      {19, "FILE_CREATED_TIME", "FILE_CREATED_TIME"},
      {20, "OWNER", "username"},
      {21, "groupname", "groupname"},
      {26, "EXT_NAME", "EXT_NAME"},
      {30, "FILE_NAME", "FILE_NAME_STRING"},
      {31, nullptr, "AFILEID"},
      {32, nullptr, "AFILEOFFSET"},
      {38, "DATA_TYPE", "DATA_TYPE"},
      {51, "EXT_NAME", "EXT_NAME"},
      {65, "tags", "tag"},
      {70, "Mountpoint", "mountpoint"},
      {78, "KW_OBJECT_GUID", nullptr},
      {80, "CI_URL", "Url_sort"},
      {93, "FILE_CHANGE_TIME", "FILE_CHANGE_TIME"},
      {94, "CI_STATUS", nullptr},
      {100, "EE_STATUS", nullptr},
      {119, "CM_STATUS", nullptr},
      {145, "APPID", nullptr},
      {146, nullptr, nullptr},
      {-1, nullptr, nullptr},
  };
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.number);
    const char* filter = preparer.ConvertFilterEnumToDm2FieldValue(FilteredBrowseField{row.number});
    const char* sort = preparer.ConvertSortEnumToDm2FieldValue(FilteredBrowseField{row.number});
    // Whether a name exists is compared first and the texts only when both sides have one, so a
    // missing name is reported once.
    EXPECT_EQ(filter == nullptr, row.filter == nullptr);
    EXPECT_EQ(sort == nullptr, row.sort == nullptr);
    if (filter != nullptr && row.filter != nullptr) {
      EXPECT_STREQ(filter, row.filter);
    }
    if (sort != nullptr && row.sort != nullptr) {
      EXPECT_STREQ(sort, row.sort);
    }
  }
}

TEST(FieldTableTest, RangeOperatorsAndBounds) {
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  // The loop runs past both ends of the range operators, so 0 and 5 are checked as the nearest
  // numbers that must be refused.
  for (int32_t op = -1; op <= 14; ++op)
    EXPECT_EQ(preparer.IsRangeOperator(databrowse::DataOperator{op}), op >= 1 && op <= 4) << op;
  // An exclusive bound goes through a number and loses its leading zeros, 007 becoming 7 and then
  // 6; an inclusive one is handed back as written.
  EXPECT_EQ(adjustBoundary("007", databrowse::DataOperator{1}), "6");
  EXPECT_EQ(adjustBoundary("007", databrowse::DataOperator{2}), "007");
}

}  // namespace
}  // namespace I2
