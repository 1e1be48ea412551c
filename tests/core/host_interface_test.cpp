// The index server calls application objects through its interface class
// IdxApp: every operation it declares must reach the application's own, and
// the application's dispatch table must keep the server's slot order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/idx_lucene_app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_records.h"
#include "platform/runtime/work_items.h"
#include "recording_app.h"

namespace I2 {
namespace {

// Records the name of each interface operation it is called through.
class InterfaceProbeApp : public testing::RecordingApp {
 public:
  // Names in call order. The test empties it before each call, so it then holds what that one call
  // reached.
  std::vector<std::string> calls;

// Takes a whole declarator, name and parameter list together; commas are allowed because they
// stand inside the parameter list's own parentheses. The override keyword makes the build fail if
// a signature drifts from the virtual function it is meant to replace. The recorded name is
// __func__, the bare function name without class or parameters, for example "CloseDb".
#define IDX_PROBE(signature) \
  CUrError signature override {   \
    calls.push_back(__func__);    \
    return CUrError::Success();   \
  }
  // The 25 operations stand in the same order as in the call table and in InterfaceSlots below; an
  // operation added to the interface needs an entry in all three.
  IDX_PROBE(HandlePlayBackReqMsg(MsgHandlerParam*))
  IDX_PROBE(HandleBrowseReqMsg(MsgHandlerParam*))
  IDX_PROBE(HandleDataAgingReqMsg(MsgHandlerParam*))
  IDX_PROBE(ProcessIdxPruningRequestMsg(MsgHandlerParam*))
  IDX_PROBE(HandleFailJobMsg(MsgHandlerParam*))
  IDX_PROBE(HandleCompactReqMsg(MsgHandlerParam*))
  IDX_PROBE(HandleLockDbReqMsg(MsgHandlerParam*))
  IDX_PROBE(HandleLiveUpdateReq(MsgHandlerParam*))
  IDX_PROBE(HandleValidateDbReqMsg(MsgHandlerParam*))
  IDX_PROBE(GetAfileNumList(Indexing::AfileTobackupSetGUID*))
  IDX_PROBE(ValidateReqwithDb(Utils::data_req&))
  IDX_PROBE(AgeAfiles(Indexing::AfileTobackupSetGUID*))
  IDX_PROBE(OpenDb(const db_params_t&, DBMODE))
  IDX_PROBE(CreateDb(const std::string&, const std::string&))
  IDX_PROBE(CloseDb())
  IDX_PROBE(IsDbCorrupt(const db_params_t&, bool, bool))
  IDX_PROBE(ProcessIdxReconstructionReq(MsgHandlerParam*))
  IDX_PROBE(CheckAndUpgradeDb(db_params_t&, unsigned int))
  IDX_PROBE(GetLastFullJobTime(std::set<BinGuidStr_t>&, const unsigned int&, unsigned long&,
                               const db_params_t&, bool))
  IDX_PROBE(ProcessIdxSubclientDeleteReq(DM2ContentIndexing::SubClientIdxServerInfo&))
  IDX_PROBE(HandleSearchReqMsg(MsgHandlerParam*))
  IDX_PROBE(HandleDataValidationReq(MsgHandlerParam*))
  IDX_PROBE(HandleHardCommitReq(MsgHandlerParam*))
  IDX_PROBE(HandleRollOverTLogReq(MsgHandlerParam*))
  IDX_PROBE(GetFirstCommitedFullJobStartTime(unsigned int&))
#undef IDX_PROBE
};

// Each call is made on an IdxApp reference, so it reaches the probe only by virtual dispatch, with
// the parameter types the interface declares.
TEST(HostInterfaceTest, EachCallThroughTheInterfaceReachesItsOperation) {
  // These arguments only have to exist and bind to the parameters. The probe's bodies read none of
  // them, which is also why the message handlers can be given a null pointer.
  Indexing::AfileTobackupSetGUID afiles;
  Utils::data_req dataReq;
  db_params_t params("g", "n");
  std::set<BinGuidStr_t> guids;
  unsigned int appType = 17;
  unsigned long time = 0;
  unsigned int startTime = 0;
  DM2ContentIndexing::SubClientIdxServerInfo subclient;

  // The name must be spelled exactly as the function, since it is compared with the probe's
  // __func__.
  struct Call {
    const char* name;
    std::function<CUrError(IdxApp&)> call;
  };
  // The lambdas that capture do so by reference, so the table may be used only while the locals
  // above are alive.
  const Call calls[] = {
      {"HandlePlayBackReqMsg", [](IdxApp& a) { return a.HandlePlayBackReqMsg(nullptr); }},
      {"HandleBrowseReqMsg", [](IdxApp& a) { return a.HandleBrowseReqMsg(nullptr); }},
      {"HandleDataAgingReqMsg", [](IdxApp& a) { return a.HandleDataAgingReqMsg(nullptr); }},
      {"ProcessIdxPruningRequestMsg",
       [](IdxApp& a) { return a.ProcessIdxPruningRequestMsg(nullptr); }},
      {"HandleFailJobMsg", [](IdxApp& a) { return a.HandleFailJobMsg(nullptr); }},
      {"HandleCompactReqMsg", [](IdxApp& a) { return a.HandleCompactReqMsg(nullptr); }},
      {"HandleLockDbReqMsg", [](IdxApp& a) { return a.HandleLockDbReqMsg(nullptr); }},
      {"HandleLiveUpdateReq", [](IdxApp& a) { return a.HandleLiveUpdateReq(nullptr); }},
      {"HandleValidateDbReqMsg", [](IdxApp& a) { return a.HandleValidateDbReqMsg(nullptr); }},
      {"GetAfileNumList", [&](IdxApp& a) { return a.GetAfileNumList(&afiles); }},
      {"ValidateReqwithDb", [&](IdxApp& a) { return a.ValidateReqwithDb(dataReq); }},
      {"AgeAfiles", [&](IdxApp& a) { return a.AgeAfiles(&afiles); }},
      {"OpenDb", [&](IdxApp& a) { return a.OpenDb(params, DBMODE_DEFAULT); }},
      {"CreateDb", [](IdxApp& a) { return a.CreateDb("g", "n"); }},
      {"CloseDb", [](IdxApp& a) { return a.CloseDb(); }},
      {"IsDbCorrupt", [&](IdxApp& a) { return a.IsDbCorrupt(params, false, true); }},
      {"ProcessIdxReconstructionReq",
       [](IdxApp& a) { return a.ProcessIdxReconstructionReq(nullptr); }},
      {"CheckAndUpgradeDb", [&](IdxApp& a) { return a.CheckAndUpgradeDb(params, 3); }},
      {"GetLastFullJobTime",
       [&](IdxApp& a) { return a.GetLastFullJobTime(guids, appType, time, params, false); }},
      {"ProcessIdxSubclientDeleteReq",
       [&](IdxApp& a) { return a.ProcessIdxSubclientDeleteReq(subclient); }},
      {"HandleSearchReqMsg", [](IdxApp& a) { return a.HandleSearchReqMsg(nullptr); }},
      {"HandleDataValidationReq", [](IdxApp& a) { return a.HandleDataValidationReq(nullptr); }},
      {"HandleHardCommitReq", [](IdxApp& a) { return a.HandleHardCommitReq(nullptr); }},
      {"HandleRollOverTLogReq", [](IdxApp& a) { return a.HandleRollOverTLogReq(nullptr); }},
      {"GetFirstCommitedFullJobStartTime",
       [&](IdxApp& a) { return a.GetFirstCommitedFullJobStartTime(startTime); }},
  };
  auto probe = std::make_unique<InterfaceProbeApp>();
  // Kept because the recorded calls cannot be reached through IdxApp. It does not own the probe
  // and dangles once the app pointer is reset.
  InterfaceProbeApp* seen = probe.get();
  // Ownership passes to a pointer to the interface, so the deletion at the end goes through
  // IdxApp's destructor.
  std::unique_ptr<IdxApp> app(probe.release());
  for (const Call& c : calls) {
    seen->calls.clear();
    EXPECT_FALSE(c.call(*app).IsError()) << c.name;
    // Comparing the whole vector catches a call that reached nothing, the wrong operation, or a
    // second operation besides its own.
    EXPECT_EQ(seen->calls, std::vector<std::string>{c.name});
  }
  // Deleting through the interface runs the application's destructor, whose
  // close of the database is the application's own (the base flush).
  app.reset();
}

#if defined(__x86_64__) && defined(__GXX_ABI_VERSION)

// The dispatch-table slot of a virtual member function. Under the Itanium
// C++ ABI of x86-64 a pointer to a virtual member holds 1 plus the slot's
// byte offset in the table.
template <typename Member>
long Slot(Member member) {
  // The copy below takes sizeof(rep) bytes, so the member pointer must be exactly the two words
  // that rep holds.
  static_assert(sizeof(Member) == 2 * sizeof(void*), "Itanium member pointer");
  struct {
    uintptr_t ptr;
    // The adjustment of the object pointer; it is copied only to match the layout and plays no
    // part in the slot.
    ptrdiff_t adjust;
  } rep;
  // Copying the bytes avoids reading the member pointer through an unrelated type, which the
  // aliasing rules forbid.
  std::memcpy(&rep, &member, sizeof(rep));
  // For a function that is not virtual the word is its address, which is even. The result -1
  // equals no expected slot, so an operation that stopped being virtual fails the comparison.
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  // With 8-byte table entries, slot 3 lies at byte offset 24 and is held as 25; (25 - 1) / 8 gives
  // 3 again.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// The destructor takes two slots (complete and deleting) after IsDbCorrupt.
constexpr long kSlotsOfTheDestructor = 2;
// The sixteen operations up to IsDbCorrupt take slots 0 to 15 and the destructor takes 16 and 17,
// so ProcessIdxReconstructionReq has slot 18.
constexpr long kFirstSlotAfterTheDestructor = 16 + kSlotsOfTheDestructor;

// Taking the address by name needs the name to be unambiguous in App: an overload of one of these
// operations there would stop the build until a cast picks one.
template <typename App>
std::vector<long> InterfaceSlots() {
  // The order here is the expected slot order. The destructor is missing because C++ does not
  // allow its address to be taken.
  return {
      Slot(&App::HandlePlayBackReqMsg),
      Slot(&App::HandleBrowseReqMsg),
      Slot(&App::HandleDataAgingReqMsg),
      Slot(&App::ProcessIdxPruningRequestMsg),
      Slot(&App::HandleFailJobMsg),
      Slot(&App::HandleCompactReqMsg),
      Slot(&App::HandleLockDbReqMsg),
      Slot(&App::HandleLiveUpdateReq),
      Slot(&App::HandleValidateDbReqMsg),
      Slot(&App::GetAfileNumList),
      Slot(&App::ValidateReqwithDb),
      Slot(&App::AgeAfiles),
      Slot(&App::OpenDb),
      Slot(&App::CreateDb),
      Slot(&App::CloseDb),
      Slot(&App::IsDbCorrupt),
      Slot(&App::ProcessIdxReconstructionReq),
      Slot(&App::CheckAndUpgradeDb),
      Slot(&App::GetLastFullJobTime),
      Slot(&App::ProcessIdxSubclientDeleteReq),
      Slot(&App::HandleSearchReqMsg),
      Slot(&App::HandleDataValidationReq),
      Slot(&App::HandleHardCommitReq),
      Slot(&App::HandleRollOverTLogReq),
      Slot(&App::GetFirstCommitedFullJobStartTime),
  };
}

// Slots 0, 1, ... in order, with the destructor's two left out.
std::vector<long> ConsecutiveSlots(size_t count) {
  std::vector<long> out;
  // The loop ends on the number of slots collected, not on the slot number, which runs two ahead
  // after the gap: 25 entries are 0 to 15 and then 18 to 26.
  for (long slot = 0; out.size() < count; ++slot) {
    // The jump comes before the push, so 18 is stored in this turn and neither 16 nor 17 is.
    if (slot == 16) slot = kFirstSlotAfterTheDestructor;
    out.push_back(slot);
  }
  return out;
}

// An override keeps the slot of the function it replaces. A virtual function that only hides an
// interface operation, because its parameters differ, gets a later slot of its own and fails here.
TEST(HostInterfaceTest, ApplicationsKeepTheServersSlotOrder) {
  const std::vector<long> expected = ConsecutiveSlots(25);
  EXPECT_EQ(InterfaceSlots<IdxApp>(), expected);
  EXPECT_EQ(InterfaceSlots<IdxLuceneApp>(), expected);
  EXPECT_EQ(InterfaceSlots<testing::RecordingApp>(), expected);

  // The application class's own operations follow the server's.
  using A = IdxLuceneApp;
  // The casts pick one overload each, as the bare name would be ambiguous. Overloads have separate
  // slots, so their order counts too.
  const std::vector<long> own = {
      Slot(&A::PlayCommand),
      Slot(&A::isJobCommitted),
      Slot(&A::InitializeSolrEngine),
      Slot(static_cast<CUrError (A::*)(IndexingJobInfo*)>(&A::SubmitCommitChunk)),
      Slot(static_cast<CUrError (A::*)(std::string, IndexingJobInfo*)>(&A::SubmitCommitChunk)),
      Slot(static_cast<CUrError (A::*)(Indexing::PlayBackReq*)>(&A::SubmitCommitChunk)),
      Slot(static_cast<CUrError (A::*)(const std::string&, long long, unsigned int&,
                                       unsigned long, unsigned int, Indexing::StreamInfo*)>(
          &A::PlayActionLog)),
      Slot(static_cast<CUrError (A::*)(Indexing::StreamInfo&, LxMessageBaseFileHandler&,
                                       unsigned long&, unsigned long long&)>(&A::PlayActionLog)),
      Slot(&A::ProcessJobCommit),
      Slot(static_cast<CUrError (A::*)(const std::string&, Indexing::StreamInfo*, unsigned int,
                                       bool)>(&A::CommitJob)),
      Slot(static_cast<CUrError (A::*)()>(&A::CommitJob)),
      Slot(&A::FlushDocuments),
      Slot(&A::CleanupLogs),
      Slot(&A::ProcessBrowseReq),
      Slot(&A::ProcessLiveUpdateReq),
      Slot(&A::FillVersionFilters),
      Slot(&A::onPlayBackSuccess),
      Slot(&A::ProcessNoOpBrowseReq),
      Slot(&A::ShouldCleanupLogsAfterPlayback),
      Slot(&A::FormJobDbLogDirPath),
      Slot(&A::ShouldSkipPlayback),
  };
  std::vector<long> ownExpected;
  for (size_t i = 0; i < own.size(); ++i) {
    // The 9 are the interface operations after the destructor, slots 18 to 26. The first of the
    // application's own is therefore 18 + 9 + 0 = 27, and the last of the 21 is 47. A virtual
    // function inserted among them shifts all that follow.
    ownExpected.push_back(kFirstSlotAfterTheDestructor + 9 + static_cast<long>(i));
  }
  EXPECT_EQ(own, ownExpected);
}

#endif

}  // namespace
}  // namespace I2
