// Work items: defaults, argument order and what deleting an item deletes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/runtime/idx_app.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/work_items.h"
#include "support/counting_app.h"

namespace I2 {
namespace {


// The caller owns the result until it hands it to a work item, which then deletes it along with
// itself.
MsgHandlerParam* NewRequest() {
  return new MsgHandlerParam(new Indexing::PlayBackReq(), 0, nullptr);
}

TEST(WorkItemsTest, ConsistencyRequestDefaults) {
  db_consistenty_req_t req;
  EXPECT_TRUE(req.checkDb);
  EXPECT_TRUE(req.stepFlag);
  EXPECT_FALSE(req.isPlayback || req.isLiveUpdate || req.isBrowse || req.isPartial ||
               req.forceCheck || req.skipCheck || req.checkPointsLoaded);
  EXPECT_EQ(0u, req.jobType);
  EXPECT_EQ(0u, req.jobId);
  EXPECT_EQ(nullptr, req.app);
  EXPECT_EQ(0, req.recoveryPoint);
  EXPECT_TRUE(req.subclientIds.empty() && req.mailboxEntities.empty() && req.checkPoints.empty());
}

// The defaults form an inverted range, with fromTime above toTime, so no time lies within it until
// they are set.
TEST(WorkItemsTest, DataRequestTimeBoundsAreTheExtremes) {
  Utils::data_req data;
  EXPECT_EQ(INT64_MAX, data.fromTime);
  EXPECT_EQ(INT64_MIN, data.toTime);
  EXPECT_FALSE(data.validateJobs || data.includeRunningJobs || data.validated);
}

TEST(WorkItemsTest, CheckParamTakesGroupFirstAndKeepsNameFirst) {
  // Compared as a difference, so requests alive elsewhere in the program do not affect the result.
  const int64_t before = MsgHandlerParam::LiveCount();
  {
    // Group and name are both strings, so swapping them would still compile; the distinct values
    // make a swap show.
    DbConsistencyCheckParam item("group", "name", nullptr, NewRequest(), 77);
    EXPECT_EQ("name", item.dbName);
    EXPECT_EQ("group", item.dbGroup);
    EXPECT_EQ(77, item.serialId);
    EXPECT_EQ(0u, item.stepCookie);
  }
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
}

TEST(WorkItemsTest, DeletingACheckParamDeletesRequestAndApp) {
  const int64_t before = MsgHandlerParam::LiveCount();
  auto* item = new DbConsistencyCheckParam("g", "n", nullptr, NewRequest(), 1);
  // The app is handed over by plain assignment, and from then on the item deletes it.
  item->consistencyReq.app = new CountingApp();
  EXPECT_EQ(1, CountingApp::live.load());
  delete item;
  EXPECT_EQ(0, CountingApp::live.load());
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
}

TEST(WorkItemsTest, ItemWithTakenRequestDeletesOnlyItself) {
  MsgHandlerParam* request = NewRequest();
  const int64_t withRequest = MsgHandlerParam::LiveCount();
  auto* item = new DbConsistencyCheckParam("g", "n", nullptr, request, 1);
  // Clearing the pointer takes the request back from the item. Without this, the delete at the end
  // would be the second one for the same object.
  item->request = nullptr;
  delete item;
  EXPECT_EQ(withRequest, MsgHandlerParam::LiveCount());
  delete request;

  // Items without a request must be deletable too, since a handler may have taken it.
  delete new DbConsistencyCheckParam("g", "n", nullptr, nullptr, 1);
  delete new PlayBackMsgParam(nullptr, 1, "");
}

TEST(WorkItemsTest, PlayBackParamOwnsItsRequest) {
  const int64_t before = MsgHandlerParam::LiveCount();
  {
    PlayBackMsgParam item(NewRequest(), 9, "label");
    EXPECT_EQ(9, item.serialId);
    EXPECT_EQ("label", item.text);
    EXPECT_EQ(before + 1, MsgHandlerParam::LiveCount());
  }
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
}

}  // namespace
}  // namespace I2
