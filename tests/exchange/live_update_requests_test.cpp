// Live-update and roll-over requests of the Exchange application: written to
// the backup set's transaction logs (or a new time folder started) on the
// caller's thread and answered on the request's session, the parameter left
// with the caller. (Requests of another class, and none, are refused as
// tests/core/handler_refusal_test.cpp shows for every handler.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/temp_data_root.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/live_update_logs.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_clock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"
#include "support/scoped_debug_level.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using Indexing::IdxLiveUpdateReq;
using Indexing::IdxLiveUpdateResp;
using Indexing::RollOverTLogsISReq;
using Indexing::RollOverTLogsISResp;
using testing::Commands;
using testing::FileNames;
using testing::FreshBackupSetGuid;
using testing::KeysInLog;
using testing::LiveLogsRoot;
using testing::StreamFolder;

// Start of the manual clock, in seconds, so it also names the first time folder a test writes to.
// Answers carry times as 32-bit unsigned values, so it must fit in one.
constexpr int64_t kStart = 1700000000;
// The number is repeated as text in the log lines SessionFailuresAreError22AndTheSessionIsLetGo
// expects ("handle [7301]"), so the two must change together.
constexpr int64_t kSession = 7301;

// A test builds a parameter with LiveUpdate or RollOver, runs it through HandleLiveUpdate or
// HandleRollOver, then takes the answer with LiveUpdateAnswer or RollOverAnswer. Taking empties
// what the session has sent, so an answer left untaken would be counted together with the next
// one.
class ExchangeLiveUpdateTest : public ::testing::Test {
 protected:
  // The database manager is one object for the whole process, so it is reset before and after each
  // test to keep recorded properties from leaking into the next. The members are already built
  // here, so the data root and manual clock are in place.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
  }
  void TearDown() override { IdxLuceneDbManager::Instance()->Reset(); }

  // The GUID goes in as the database group, which names the backup set's log folder. With no keys
  // the loop adds nothing and the request carries no command.
  std::unique_ptr<MsgHandlerParam> LiveUpdate(const std::string& guid, const std::string& stream,
                                              const std::vector<std::string>& keys) {
    auto request = std::make_unique<IdxLiveUpdateReq>();
    request->SetString(IdxLiveUpdateReq::kDbGroup, guid);
    request->SetString(IdxLiveUpdateReq::kStreamName, stream);
    const Indexing::IdxCommandList commands = Commands(keys);
    for (size_t i = 0; i < keys.size(); ++i) {
      request->AddToList(IdxLiveUpdateReq::kCommands,
                         commands.ListAt(Indexing::IdxCommandList::kCommands, i));
    }
    // The unique_ptr gives the request up to the parameter. The parameter also points at m_server,
    // so it must not outlive the fixture; the tests keep it in a local variable.
    return std::make_unique<MsgHandlerParam>(request.release(), kSession, &m_server);
  }
  // Group and name are separate because the properties are looked up with the name as well. Tests
  // that expect an answer pass the GUID for both, matching what RecordJobs stores.
  std::unique_ptr<MsgHandlerParam> RollOver(const std::string& group, const std::string& name) {
    auto request = std::make_unique<RollOverTLogsISReq>();
    request->SetString(RollOverTLogsISReq::kDbGroup, group);
    request->SetString(RollOverTLogsISReq::kDbName, name);
    return std::make_unique<MsgHandlerParam>(request.release(), kSession, &m_server);
  }
  // Database properties of the backup set whose database group and name
  // are both its GUID: no job, or one job with the time (negative: none).
  void RecordJobs(const std::string& guid, bool withJobs, int64_t jobTime) {
    Indexing::DbProps props;
    if (withJobs) {
      LxMessageBase& job = props.AddToList(Indexing::DbProps::kJobs);
      if (jobTime >= 0) job.SetInt64(Indexing::DbJobInfo::kJobTime, jobTime);
      // A second job with time 1 follows the first, so a handler that read the wrong job would
      // answer 1. With jobTime -1 the first job has no time and the expected answer is 0, not 1.
      props.AddToList(Indexing::DbProps::kJobs).SetInt64(Indexing::DbJobInfo::kJobTime, 1);
    }
    ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(guid, guid), props), 0);
  }

  // Runs the handler; the parameter must stay with the caller.
  CUrError Handle(CUrError (IdxExchangeApp::*handler)(MsgHandlerParam*), MsgHandlerParam& param) {
    // A handler that deleted the parameter would lower the count, and one that left a new
    // parameter behind would raise it. The caller's unique_ptr still deletes the parameter
    // afterwards, so a handler's delete would be a second one.
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError result = (m_app.*handler)(&param);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live);
    // Checked after every handled request, so it also covers the refused ones and those with a
    // session fault set.
    EXPECT_EQ(m_server.GetStats(kSession).holds, 0) << "the session is released";
    return result;
  }
  CUrError HandleLiveUpdate(MsgHandlerParam& param) {
    return Handle(&IdxExchangeApp::HandleLiveUpdateReq, param);
  }
  CUrError HandleRollOver(MsgHandlerParam& param) {
    return Handle(&IdxExchangeApp::HandleRollOverTLogReq, param);
  }

  std::vector<std::shared_ptr<const LxMessageBase>> Replies() {
    // Messages are taken, not just read: a second call returns what was sent after the first.
    return m_server.TakeSentMessages(kSession);
  }
  // The one live-update answer sent since the last look.
  int64_t LiveUpdateAnswer() {
    const auto sent = Replies();
    EXPECT_EQ(sent.size(), 1u);
    // EXPECT_EQ does not stop the function, so this return keeps sent[0] from being read when
    // nothing came. -1 matches neither status the tests expect, 0 or 1.
    if (sent.size() != 1) return -1;
    EXPECT_STREQ(sent[0]->GetClassName(), "Indexing::IdxLiveUpdateResp");
    return sent[0]->GetInt64(IdxLiveUpdateResp::kStatus);
  }
  // The one roll-over answer: the job time and the time stamp.
  std::pair<uint32_t, uint32_t> RollOverAnswer() {
    const auto sent = Replies();
    EXPECT_EQ(sent.size(), 1u);
    // Zeros can be a valid answer here, but the size check above has already failed the test by
    // then.
    if (sent.size() != 1) return {0, 0};
    EXPECT_STREQ(sent[0]->GetClassName(), "Indexing::RollOverTLogsISResp");
    return {sent[0]->GetUInt32(RollOverTLogsISResp::kFirstJobTime),
            sent[0]->GetUInt32(RollOverTLogsISResp::kTlogTimestamp)};
  }
  std::vector<std::string> LogFiles(const std::string& guid, int64_t time,
                                    const std::string& stream) const {
    // FileNames sorts, so files[0] and files[1] in the tests are in name order. A folder that was
    // never made gives an empty list.
    return FileNames(StreamFolder(m_root, guid, time, stream));
  }

  testing::TempDataRoot m_root;
  // Must be declared before m_useClock, which refers to it: members are built in this order and
  // destroyed in reverse, so the clock outlives its use.
  Utils::ManualClock m_clock{kStart};
  Utils::ScopedClock m_useClock{m_clock};
  CKwNetworkServer m_server;
  IdxExchangeApp m_app{137};
  ScopedDebugLevel m_level{3};
  EvDebugCapture m_log;
};

TEST_F(ExchangeLiveUpdateTest, EachLiveUpdateIsOneLogOfItsStreamAndIsAnswered1) {
  const std::string guid = FreshBackupSetGuid();
  auto first = LiveUpdate(guid, "stream1", {"k1", "k2", "k3"});
  ASSERT_FALSE(HandleLiveUpdate(*first).IsError());
  EXPECT_EQ(LiveUpdateAnswer(), 1);
  std::vector<std::string> files = LogFiles(guid, kStart, "stream1");
  ASSERT_EQ(files.size(), 1u);
  const fs::path folder = StreamFolder(m_root, guid, kStart, "stream1");
  EXPECT_EQ(KeysInLog(folder / files[0]), (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_TRUE(m_log.Contains("Received LiveUpdateReq[<"));

  // The clock has not moved, so the second request lands in the same time folder but in a file of
  // its own.
  auto second = LiveUpdate(guid, "stream1", {"k4"});
  ASSERT_FALSE(HandleLiveUpdate(*second).IsError());
  EXPECT_EQ(LiveUpdateAnswer(), 1);
  files = LogFiles(guid, kStart, "stream1");
  ASSERT_EQ(files.size(), 2u);
  // Reading files[1] as the newer log also checks that a later log's name sorts after an earlier
  // one's, even within the same second.
  EXPECT_EQ(KeysInLog(folder / files[1]), std::vector<std::string>{"k4"});
  // One release for each of the two handled requests.
  EXPECT_EQ(m_server.GetStats(kSession).releases, 2u);
}

TEST_F(ExchangeLiveUpdateTest, AnEmptyCommandListIsWrittenLikeAnyOther) {
  const std::string guid = FreshBackupSetGuid();
  auto param = LiveUpdate(guid, "stream1", {});
  ASSERT_FALSE(HandleLiveUpdate(*param).IsError());
  EXPECT_EQ(LiveUpdateAnswer(), 1);
  const std::vector<std::string> files = LogFiles(guid, kStart, "stream1");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(KeysInLog(StreamFolder(m_root, guid, kStart, "stream1") / files[0]).empty());
}

TEST_F(ExchangeLiveUpdateTest, CommandsThatCannotBeWrittenAreAnswered0) {
  const std::string guid = FreshBackupSetGuid();
  const fs::path timeFolder = LiveLogsRoot(m_root) / guid / std::to_string(kStart);
  fs::create_directories(timeFolder.parent_path());
  // A plain file now has the name the time folder needs, so the folder cannot be made. The parent
  // is created first because ofstream makes no folders, and the temporary stream closes the file
  // at the end of this statement.
  std::ofstream(timeFolder.string()) << "in the way";

  auto param = LiveUpdate(guid, "stream1", {"k1"});
  // A failed write is reported to the requester as status 0; the handler's own result tells
  // whether the answer could be delivered.
  EXPECT_FALSE(HandleLiveUpdate(*param).IsError()) << "the answer went out";
  EXPECT_EQ(LiveUpdateAnswer(), 0);
  EXPECT_TRUE(m_log.Contains("addItems failed with error["));
}

TEST_F(ExchangeLiveUpdateTest, NamesThatAreNotPlainFolderNamesAreAnswered0AndMakeNothing) {
  // Tree is also empty for a folder that does not exist, so the outside folder is made first to
  // let the last check look into a real one.
  fs::create_directories(m_root.outside());
  struct Case {
    std::string guid;
    std::string stream;
  } cases[] = {{"../x", "stream1"}, {"a/b", "stream1"}, {"", "stream1"},
               {FreshBackupSetGuid(), "../x"}, {FreshBackupSetGuid(), "a/b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guid + " " + c.stream);
    auto param = LiveUpdate(c.guid, c.stream, {"k1"});
    EXPECT_FALSE(HandleLiveUpdate(*param).IsError());
    EXPECT_EQ(LiveUpdateAnswer(), 0);
  }
  // The whole root must be empty, so a valid GUID with a bad stream name must not leave even its
  // backup-set folder behind.
  EXPECT_TRUE(testing::Tree(m_root.root()).empty());
  EXPECT_TRUE(testing::Tree(m_root.outside()).empty());
}

TEST_F(ExchangeLiveUpdateTest, WithoutALiveLogsRootNothingIsWrittenAnywhere) {
  // A relative path resolves against the process's working directory, so that is where stray files
  // would appear. The stream name is used by no other test here, which ties a find to this one.
  const fs::path workingDir = fs::current_path();
  Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, "relative/root");
  auto param = LiveUpdate(FreshBackupSetGuid(), "stream-unrooted", {"k1"});
  EXPECT_FALSE(HandleLiveUpdate(*param).IsError());
  EXPECT_EQ(LiveUpdateAnswer(), 0);
  EXPECT_FALSE(fs::exists(workingDir / "stream-unrooted"));
  EXPECT_FALSE(fs::exists(workingDir / "relative"));
  EXPECT_TRUE(testing::Tree(m_root.root()).empty());
}

TEST_F(ExchangeLiveUpdateTest, ARollOverAnswersTheJobTimeAndStartsANewTimeFolder) {
  const std::string guid = FreshBackupSetGuid();
  // The roll-over reads the job time from these properties; without them it would end in a read
  // error and send no answer.
  RecordJobs(guid, true, 1699999000);
  auto write = LiveUpdate(guid, "stream1", {"before"});
  ASSERT_FALSE(HandleLiveUpdate(*write).IsError());
  // Drops the live update's answer, so that RollOverAnswer below finds exactly one message.
  Replies();

  m_clock.AdvanceMs(7000);
  auto rollOver = RollOver(guid, guid);
  ASSERT_FALSE(HandleRollOver(*rollOver).IsError());
  // The job time comes from the recorded properties and the stamp from the clock: 7000 ms after
  // kStart is 1700000007.
  EXPECT_EQ(RollOverAnswer(), std::make_pair(1699999000u, static_cast<uint32_t>(kStart + 7)));
  EXPECT_TRUE(m_log.Contains("Received RollOver live update request[<"));
  EXPECT_TRUE(m_log.Contains("RollOverTime dbName[" + guid + "] timeStamp[" +
                             std::to_string(kStart + 7) + "]"));

  // The clock stays put after the roll-over. The old folder must keep its single log while this
  // one goes to the folder named by the answered stamp.
  auto later = LiveUpdate(guid, "stream1", {"after"});
  ASSERT_FALSE(HandleLiveUpdate(*later).IsError());
  EXPECT_EQ(LogFiles(guid, kStart, "stream1").size(), 1u);
  const std::vector<std::string> moved = LogFiles(guid, kStart + 7, "stream1");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(KeysInLog(StreamFolder(m_root, guid, kStart + 7, "stream1") / moved[0]),
            std::vector<std::string>{"after"});
}

// A roll-over refused because the backup set's folder was made a link out
// of the live-log area: answered all the same, with the job time and the
// time stamp of the last time folder the client set up (0 for a client the
// roll-over itself made), never the refused folder's; the refusal is
// logged, and so is what was answered.
TEST_F(ExchangeLiveUpdateTest, ARefusedRollOverAnswersTheTimeStampItHadAndIsLogged) {
  const struct {
    const char* name;
    bool writtenBefore;  // the client exists, with a time folder
    uint32_t answered;
  } cases[] = {{"client with a time folder", true, static_cast<uint32_t>(kStart)},
               {"client made by the roll-over", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case moved the clock on by 7 seconds. Without setting it back, the second case
    // would start at kStart + 7.
    m_clock.SetSeconds(kStart);
    const std::string guid = FreshBackupSetGuid();
    RecordJobs(guid, true, 1699999000);
    const fs::path folder = LiveLogsRoot(m_root) / guid;
    if (c.writtenBefore) {
      auto write = LiveUpdate(guid, "stream1", {"before"});
      ASSERT_FALSE(HandleLiveUpdate(*write).IsError());
      ASSERT_EQ(LiveUpdateAnswer(), 1);
    }
    fs::remove_all(m_root.outside());
    const fs::path target = m_root.outside() / "target";
    fs::create_directories(target);
    // With a client, the real folder is moved out and linked back, so its path still leads to the
    // same logs but outside the live-log area. Without one there is nothing to move, and the next
    // lines make an empty target and the link's parent folder.
    if (fs::exists(folder)) fs::rename(folder, target / "moved");
    fs::create_directories(target / "moved");
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(target / "moved", folder);
    // Taken just before the roll-over and compared afterwards, to show that nothing was created
    // through the link.
    const std::vector<std::string> outside = testing::Tree(m_root.outside());
    m_clock.AdvanceMs(7000);

    // Clears what the earlier live update logged, so the count and the absence checked below
    // concern the roll-over alone.
    m_log.Clear();
    auto rollOver = RollOver(guid, guid);
    ASSERT_FALSE(HandleRollOver(*rollOver).IsError()) << "answered";
    EXPECT_EQ(RollOverAnswer(), std::make_pair(1699999000u, c.answered));
    EXPECT_EQ(m_log.Count("of the live-update logs of backup set[" + guid + "] refused"), 1u);
    EXPECT_TRUE(m_log.Contains("RollOverTime dbName[" + guid + "] timeStamp[" +
                               std::to_string(c.answered) + "] kept: roll-over refused"));
    EXPECT_FALSE(m_log.Contains("timeStamp[" + std::to_string(kStart + 7) + "]"));
    EXPECT_EQ(testing::Tree(m_root.outside()), outside);
    // Removing a symbolic link leaves its target alone; the next case clears the outside folder
    // itself.
    fs::remove(folder);
  }
}

TEST_F(ExchangeLiveUpdateTest, RollOversInARowGiveTimeStampsThatNeverGoBack) {
  const std::string guid = FreshBackupSetGuid();
  RecordJobs(guid, true, 5);
  uint32_t previous = 0;
  // The steps add up to 0, 400, 1100, 1100 and 2100 ms, so the stamps are kStart, kStart, kStart +
  // 1, kStart + 1 and kStart + 2. Two roll-overs within one second therefore share a stamp, which
  // is why the check is "not less" rather than "greater".
  for (int64_t stepMs : {0, 400, 700, 0, 1000}) {
    m_clock.AdvanceMs(stepMs);
    auto rollOver = RollOver(guid, guid);
    ASSERT_FALSE(HandleRollOver(*rollOver).IsError());
    const uint32_t stamp = RollOverAnswer().second;
    EXPECT_GE(stamp, previous);
    EXPECT_EQ(stamp, static_cast<uint32_t>(m_clock.NowSeconds()));
    previous = stamp;
  }
}

TEST_F(ExchangeLiveUpdateTest, TheJobTimeIs0WithoutAJobOrWithoutATime) {
  struct Case {
    const char* name;
    bool withJobs;
    int64_t jobTime;
    uint32_t answered;
  } cases[] = {{"no job", false, 0, 0},
               {"first job without time", true, -1, 0},
               {"first job with time", true, 1700000040, 1700000040}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string guid = FreshBackupSetGuid();
    RecordJobs(guid, c.withJobs, c.jobTime);
    auto rollOver = RollOver(guid, guid);
    ASSERT_FALSE(HandleRollOver(*rollOver).IsError());
    EXPECT_EQ(RollOverAnswer().first, c.answered);
  }
}

TEST_F(ExchangeLiveUpdateTest, ARollOverWithoutReadablePropertiesIsTheReadErrorUnanswered) {
  fs::create_directories(m_root.outside());
  // RecordJobs is not called, so the fresh GUID has no properties to read; the other two are not
  // plain names.
  for (const std::string& name : {FreshBackupSetGuid(), std::string("../x"), std::string("a/b")}) {
    SCOPED_TRACE(name);
    auto rollOver = RollOver(FreshBackupSetGuid(), name);
    const CUrError result = HandleRollOver(*rollOver);
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
    // Unlike a live update that cannot be written, which is answered 0, this failure reaches the
    // caller as the handler's result and the requester gets no message.
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(m_server.GetStats(kSession).acquires, 0u) << "the session is not touched";
  }
  EXPECT_TRUE(testing::Tree(LiveLogsRoot(m_root)).empty());
  EXPECT_TRUE(testing::Tree(m_root.outside()).empty());
}

TEST_F(ExchangeLiveUpdateTest, SessionFailuresAreError22AndTheSessionIsLetGo) {
  struct Case {
    const char* name;
    KwSessionFault fault;
    // Messages expected to have gone out: 1 for the release fault, because the answer is sent
    // before the session is released, and 0 for the others.
    size_t sent;
    const char* text;  // in the log
    bool textInError;  // else the error is the session's own
  } cases[] = {
      {"acquire fails", KwSessionFault::kAcquireFails, 0,
       "Failed to acquire session from handle [7301], err [", true},
      {"send times out", KwSessionFault::kSendTimesOut, 0,
       "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[", true},
      {"send fails", KwSessionFault::kSendFails, 0, "TimedOut:[false]", true},
      {"release fails", KwSessionFault::kReleaseFails, 1,
       "Failed to Release session for handle[7301], err[", false},
  };
  const std::string guid = FreshBackupSetGuid();
  RecordJobs(guid, true, 1);
  for (const Case& c : cases) {
    // Both handlers must report a session fault in the same way, so each fault is tried with a
    // live update and then with a roll-over on the same backup set.
    for (bool rollOver : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rollOver ? " (roll-over)" : " (live update)"));
      ASSERT_FALSE(m_server.SetFault(kSession, c.fault).IsError());
      // The same texts are expected from both handlers, so the log is emptied to keep the first
      // one's line from satisfying the second one's check.
      m_log.Clear();
      auto param = rollOver ? RollOver(guid, guid) : LiveUpdate(guid, "stream1", {"k"});
      const CUrError result = rollOver ? HandleRollOver(*param) : HandleLiveUpdate(*param);
      EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
      EXPECT_EQ(FXErrorUtil::GetMessage(result).find(c.text) != std::string::npos,
                c.textInError)
          << FXErrorUtil::GetMessage(result);
      EXPECT_TRUE(m_log.Contains(c.text));
      EXPECT_EQ(Replies().size(), c.sent);
      ASSERT_FALSE(m_server.SetFault(kSession, KwSessionFault::kNone).IsError());
    }
  }
  // Four faults with one live update each make four logs, so a failed session does not undo the
  // write. The clock never moves, so the roll-overs in between leave the stream in the kStart
  // folder.
  EXPECT_EQ(LogFiles(guid, kStart, "stream1").size(), 4u) << "written before the answer";
}

TEST_F(ExchangeLiveUpdateTest, ALateAnswerSaysSoInItsError) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(m_server.SetFault(kSession, KwSessionFault::kSendTimesOut).IsError());
  auto param = LiveUpdate(guid, "stream1", {"k"});
  const CUrError result = HandleLiveUpdate(*param);
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
  // The flag separates a timeout from a plain send failure, whose error says "TimedOut:[false]".
  EXPECT_NE(FXErrorUtil::GetMessage(result).find("TimedOut:[true]"), std::string::npos);
  // The session was acquired before the send failed, so it must still be released, exactly once.
  EXPECT_EQ(m_server.GetStats(kSession).releases, 1u);
}

}  // namespace
}  // namespace I2
