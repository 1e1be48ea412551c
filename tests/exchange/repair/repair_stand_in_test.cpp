// The repair work not offered yet: one seam, answering 1001 unless a test
// installs its own.

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "core/app_info.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "exchange/repair/idx_exchange_online_correction.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "support/recording_repair.h"

namespace I2 {
namespace {

// Checks the repair calls that go through a replaceable seam. Operations() wraps three calls as a
// name, a recorded kind and a callable, and two tests walk that table in order, so a new or moved
// row shifts the indexes read from Calls(). With no RecordingRepair alive the calls answer error
// 1001; while one is alive it records them and hands back the scripted error. The flush of a
// live-update batch with nothing played into it is checked apart from the table.
struct Operation {
  const char* name;
  RecordingRepair::Kind kind;
  std::function<CUrError()> call;
};

std::vector<Operation> Operations() {
  return {
      {"correction", RecordingRepair::kCorrectItem,
       [] {
         Indexing::IdxItem item;
         std::string stream = "s1";
         return IdxExchangeOnlineCorrection().autoCorrectDocumentForExchangeOnline(&item, 7, stream);
       }},
      {"correction done", RecordingRepair::kCorrectionDone,
       [] { return IdxExchangeOnlineCorrection().autoCorrectDocumentNotifyDone(7); }},
      {"live-update item", RecordingRepair::kPlayLiveUpdateItem,
       [] {
         IdxExLiveUpdatePlayBackHandler batch;
         App::KWCentralIndexItem item;
         AppInfo app;
         std::list<KwEntities::GenericEntity> entities;
         return batch.playLiveUpdateCmd(&item, "s1", 3, app, true, entities);
       }},
  };
}

TEST(RepairStandInTest, OperationsNotOfferedYetAnswer1001) {
  for (const Operation& op : Operations()) {
    const CUrError err = op.call();
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err)) << op.name;
    EXPECT_EQ("Exchange repair operation not available", FXErrorUtil::GetMessage(err)) << op.name;
  }
}

TEST(RepairStandInTest, AnInstalledStandInIsCalledAndItsAnswerPassedOn) {
  RecordingRepair repair;
  for (const Operation& op : Operations()) {
    // One scripted error answers one call: the first call gets 8001 and the second, with nothing
    // scripted, succeeds. Two calls for each of three rows make the six records checked below,
    // with the rows starting at indexes 0, 2 and 4.
    repair.Script(op.kind, FXERR(8001, "skipped"));
    EXPECT_EQ(8001, FXErrorUtil::GetErrNo(op.call())) << op.name;
    EXPECT_FALSE(op.call().IsError()) << op.name;
  }
  const auto calls = repair.Calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ(7ul, calls[0].jobId);
  EXPECT_EQ("s1", calls[0].streamId);
  EXPECT_EQ(RecordingRepair::kCorrectionDone, calls[2].kind);
  EXPECT_EQ(3, calls[4].recoveryPointId);
  EXPECT_TRUE(calls[4].cloudOrMultiNode);
}

TEST(RepairStandInTest, AnEmptyLiveUpdateBatchFlushesAsSuccess) {
  IdxExLiveUpdatePlayBackHandler batch;
  EXPECT_FALSE(batch.flushDocuments().IsError());
}

}  // namespace
}  // namespace I2
