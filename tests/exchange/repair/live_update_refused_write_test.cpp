// A live-update request that a full disk refuses: the caller hears the
// error, and nothing of the request stays on disk or in the writer, so
// neither the next request nor a resend carries it into a log.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/live_update_logs.h"
#include "exchange/repair/idx_ex_live_update_handler.h"
#include "platform/base/ur_clock.h"
#include "platform/files/path_utils.h"
#include "platform/message/action_log.h"
#include "platform/runtime/db_manager.h"
#include "support/file_size_cap.h"
#include "support/refusing_file_calls.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using testing::Commands;
using testing::FileNames;
using testing::FreshBackupSetGuid;
using testing::KeysOf;
using testing::StreamFolder;

constexpr int64_t kStart = 1700000000;
const std::string kStream = "stream1";

// The keys of each command list of a log, list by list, after its header.
std::vector<std::vector<std::string>> ListsInLog(const fs::path& path) {
  LxMessageBaseFileHandler reader(path.string());
  std::vector<std::vector<std::string>> lists;
  std::unique_ptr<LxMessageBase> message;
  EXPECT_EQ(reader.GetObjectFromFile(message), 0) << path;
  EXPECT_TRUE(message != nullptr && message->Equals(Indexing::LogHeader())) << path;
  int rc = 0;
  while ((rc = reader.GetObjectFromFile(message)) == 0) lists.push_back(KeysOf(*message));
  EXPECT_EQ(rc, 1) << path << ": " << reader.LastError().AsString();
  return lists;
}

// Every log of the folder, in number order, as the lists it holds.
std::vector<std::vector<std::vector<std::string>>> Logs(const fs::path& folder) {
  std::vector<std::vector<std::vector<std::string>>> logs;
  for (const std::string& name : FileNames(folder)) logs.push_back(ListsInLog(folder / name));
  return logs;
}

std::vector<std::string> Keys(const std::string& prefix, int count) {
  std::vector<std::string> keys;
  for (int i = 1; i <= count; ++i) keys.push_back(prefix + std::to_string(i));
  return keys;
}

// The size of a log holding the header and then the given messages.
uint64_t LogSize(const std::vector<const LxMessageBase*>& messages, const fs::path& scratch) {
  ActionLogWriter writer;
  EXPECT_FALSE(writer.Open(scratch.string()).IsError());
  EXPECT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
  for (const LxMessageBase* message : messages) EXPECT_FALSE(writer.Append(*message).IsError());
  EXPECT_FALSE(writer.Close().IsError());
  return fs::file_size(scratch);
}

class LiveUpdateRefusedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { IdxLuceneDbManager::Instance()->Reset(); }
  void TearDown() override { IdxLuceneDbManager::Instance()->Reset(); }

  CUrError Write(const std::string& guid, const std::vector<std::string>& keys) {
    return Write(*IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(guid, false),
                 keys);
  }
  CUrError Write(IdxExLiveUpdateTlogClient& client, const std::vector<std::string>& keys) {
    Indexing::IdxCommandList commands = Commands(keys);
    return client.addItems(kStream, commands);
  }
  fs::path Folder(const std::string& guid) const {
    return StreamFolder(m_root, guid, kStart, kStream);
  }

  testing::TempDataRoot m_root;
  Utils::ManualClock m_clock{kStart};
  Utils::ScopedClock m_useClock{m_clock};
};

// Request a is written; the disk fills; request b is refused; space comes
// back; request c is written, then b is sent again. The logs hold a, c and
// b, each once, whatever part of b's log the disk had room for.
TEST_F(LiveUpdateRefusedWriteTest, ARequestRefusedByAFullDiskIsWrittenOnlyWhenSentAgain) {
  const std::vector<std::string> a = {"a1"};
  const std::vector<std::string> b = Keys("b0_", 20);
  const std::vector<std::string> c = {"c1"};
  const fs::path scratch = m_root.root() / "scratch.log";
  const Indexing::IdxCommandList bList = Commands(b);
  const uint64_t header = LogSize({}, scratch);
  const uint64_t whole = LogSize({&bList}, scratch);
  ASSERT_GT(whole, header + 200);

  struct Case {
    const char* what;
    uint64_t room;  // bytes b's log may reach
  };
  const std::vector<Case> cases = {
      {"no room at all", 0},
      {"room for the magic only", 8},
      {"room inside the log header", 8 + (header - 8) / 2},
      {"room for the log header only", header},
      {"room for half the commands", header + (whole - header) / 2},
      {"room for all but the last byte", whole - 1},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(std::string(c_.what) + ", " + std::to_string(c_.room) + " of " +
                 std::to_string(whole) + " bytes");
    const std::string guid = FreshBackupSetGuid();
    ASSERT_FALSE(Write(guid, a).IsError());
    {
      testing::FileSizeCap cap(static_cast<rlim_t>(c_.room));
      ASSERT_TRUE(cap.ok());
      const CUrError refused = Write(guid, b);
      ASSERT_TRUE(refused.IsError());
      EXPECT_EQ(FXErrorUtil::GetErrNo(refused), EFBIG) << refused.AsString();
      EXPECT_NE(FXErrorUtil::GetMessage(refused).find("Cannot write to action log"),
                std::string::npos)
          << refused.AsString();
    }
    // Nothing of b is on disk while the caller holds the refusal.
    EXPECT_EQ(FileNames(Folder(guid)).size(), 1u);
    ASSERT_FALSE(Write(guid, c).IsError());
    ASSERT_FALSE(Write(guid, b).IsError());

    using Lists = std::vector<std::vector<std::string>>;
    EXPECT_EQ(Logs(Folder(guid)), (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
  }
}

// A request whose log was written but whose close or number could not be
// made final is refused too, and its log goes: a log kept would be played
// besides the one a resend writes.
TEST_F(LiveUpdateRefusedWriteTest, ARequestRefusedAfterItsLogWasWrittenLeavesNoLog) {
  const std::string guid = FreshBackupSetGuid();
  // The folder's last log number is taken up to the one before the last,
  // so the next log's number cannot be moved past.
  const std::string last = Utils::makeLogfileName(UINT32_MAX - 1);
  fs::create_directories(Folder(guid));
  {
    ActionLogWriter writer;
    ASSERT_FALSE(writer.Open((Folder(guid) / last).string()).IsError());
    ASSERT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
    ASSERT_FALSE(writer.Close().IsError());
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const CUrError refused = Write(guid, {"x1"});
    ASSERT_TRUE(refused.IsError());
    EXPECT_EQ(FileNames(Folder(guid)), std::vector<std::string>{last});
  }
}

// A request refused at its write (at the first byte, or cut part way), its
// sync or its close, whose log then cannot be removed either (a file system
// gone read-only): the error names the log left, and the stream takes no
// request while it stays. Once it can be removed it goes before anything
// else is written, so the resend is logged once, also when the stream was
// closed as idle or the backup set rolled over in between. The same
// refusals with the removal let through leave no log at all.
TEST_F(LiveUpdateRefusedWriteTest, ARefusedLogThatCannotBeRemovedNeverLiesBesideTheResend) {
  using Calls = testing::RefusingFileCalls;
  const std::vector<std::string> a = {"a1"};
  const std::vector<std::string> b = Keys("b_with_a_longer_key_", 20);
  const std::vector<std::string> c = {"c1"};
  const Indexing::IdxCommandList bList = Commands(b);
  constexpr uint64_t kCut = 600;
  ASSERT_GT(LogSize({&bList}, m_root.root() / "scratch.log"), kCut + 100);

  const struct {
    const char* what;
    Calls::Call call;
    uint64_t writeRoom;  // bytes let through before the write is refused
  } refusals[] = {
      {"write refused", Calls::kWrite, 0},
      {"write cut at 600 bytes", Calls::kWrite, kCut},
      {"sync refused", Calls::kFsync, 0},
      {"close refused", Calls::kClose, 0},
  };
  enum class Then { kSameStream, kIdleClose, kRollOver };
  const std::pair<Then, const char*> thens[] = {{Then::kSameStream, "same stream"},
                                                {Then::kIdleClose, "stream closed as idle"},
                                                {Then::kRollOver, "roll-over"}};
  using Lists = std::vector<std::vector<std::string>>;
  for (const auto& refusal : refusals) {
    for (const bool unlinkRefused : {false, true}) {
      for (const auto& then : thens) {
        SCOPED_TRACE(std::string(refusal.what) + (unlinkRefused ? ", removal refused, " : ", ") +
                     then.second);
        m_clock.SetSeconds(kStart);
        const std::string guid = FreshBackupSetGuid();
        Calls calls;
        IdxExLiveUpdateTlogClient client(guid, calls);
        ASSERT_FALSE(client.Initialize().IsError());
        ASSERT_FALSE(Write(client, a).IsError());

        if (refusal.writeRoom > 0) {
          calls.RefuseWritesAfter(refusal.writeRoom, EIO);
        } else {
          calls.Refuse(refusal.call, EIO);
        }
        if (unlinkRefused) calls.Refuse(Calls::kUnlink, EROFS);
        const CUrError refused = Write(client, b);
        ASSERT_TRUE(refused.IsError());
        EXPECT_EQ(FXErrorUtil::GetErrNo(refused), EIO) << refused.AsString();
        calls.Allow(refusal.call);
        const fs::path left = Folder(guid) / Utils::makeLogfileName(2);
        if (unlinkRefused) {
          ASSERT_TRUE(fs::exists(left));
          EXPECT_NE(refused.AsString().find("[" + left.string() + "] could not be removed"),
                    std::string::npos)
              << refused.AsString();
          // While it stays, nothing of the stream is written.
          const CUrError held = Write(client, c);
          EXPECT_EQ(FXErrorUtil::GetErrNo(held), EROFS) << held.AsString();
          EXPECT_NE(held.AsString().find("[" + left.string() + "]"), std::string::npos)
              << held.AsString();
          EXPECT_EQ(FileNames(Folder(guid)).size(), 2u);
        } else {
          EXPECT_EQ(FileNames(Folder(guid)).size(), 1u);
        }

        if (then.first == Then::kIdleClose) {
          // A client holding a log to remove is not one to let go.
          EXPECT_EQ(client.closeStreamsIdleBefore(kStart + 3600), unlinkRefused ? 1u : 0u);
        } else if (then.first == Then::kRollOver) {
          m_clock.AdvanceMs(5000);
          ASSERT_FALSE(client.ReInitialize().IsError());
        }
        calls.AllowAll();
        ASSERT_FALSE(Write(client, c).IsError());
        ASSERT_FALSE(Write(client, b).IsError());

        std::vector<Lists> logs = Logs(Folder(guid));
        if (then.first == Then::kRollOver) {
          for (const Lists& log : Logs(StreamFolder(m_root, guid, kStart + 5, kStream))) {
            logs.push_back(log);
          }
        }
        EXPECT_EQ(logs, (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
      }
    }
  }
}

}  // namespace
}  // namespace I2
