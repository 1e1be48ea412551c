// A live-update request that a full disk refuses: the caller hears the
// error, and nothing of the request stays on disk or in the writer, so
// neither the next request nor a resend carries it into a log.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
#include "support/folder_fault.h"
#include "support/refusing_file_calls.h"
#include "support/wait_until.h"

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

using Lists = std::vector<std::vector<std::string>>;

// What follows a refused request before the next ones.
enum class Then { kSameStream, kIdleClose, kRollOver, kRestart };

// The names of the logs in folder that a live-update backup or a playback
// takes (log names), in number order.
std::vector<std::string> PlayableLogs(const fs::path& folder) {
  std::vector<std::string> logs;
  for (const std::string& name : FileNames(folder)) {
    if (Utils::makeLogfileNumber(name) != 0) logs.push_back(name);
  }
  return logs;
}

// Runs `run` in a child process that ends there; the signal that ended it,
// 0 when it ended by itself (or did not end within a minute: it is killed).
int RunInChild(const std::function<void()>& run) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    run();
    _exit(0);
  }
  int status = 0;
  if (!testing::WaitUntil(std::chrono::minutes(1),
                          [&] { return waitpid(child, &status, WNOHANG) != 0; },
                          std::chrono::milliseconds(10))) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 0;
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
  // Every playable log of the stream in every time folder of the backup
  // set, time by time and number by number, as the lists it holds.
  std::vector<Lists> LogsOf(const std::string& guid) const {
    std::vector<Lists> logs;
    for (const std::string& time : FileNames(testing::LiveLogsRoot(m_root) / guid)) {
      const fs::path stream = testing::LiveLogsRoot(m_root) / guid / time / kStream;
      for (const std::string& name : PlayableLogs(stream)) {
        logs.push_back(ListsInLog(stream / name));
      }
    }
    return logs;
  }
  // Every file under the backup set's folder with the staged name.
  std::vector<std::string> StagedLogs(const std::string& guid) const {
    std::vector<std::string> staged;
    for (const std::string& path : testing::Tree(testing::LiveLogsRoot(m_root) / guid)) {
      if (fs::path(path).filename() == kStagedActionLogName) staged.push_back(path);
    }
    return staged;
  }
  // A client of the backup set as set up at kStart, writing through
  // `calls`, whose stream holds `first` as its first log.
  std::unique_ptr<IdxExLiveUpdateTlogClient> ClientWithFirstLog(
      const std::string& guid, FileCalls& calls, const std::vector<std::string>& first) {
    m_clock.SetSeconds(kStart);
    auto client = std::make_unique<IdxExLiveUpdateTlogClient>(guid, calls);
    EXPECT_FALSE(client->Initialize().IsError());
    EXPECT_FALSE(Write(*client, first).IsError());
    return client;
  }
  // What follows a refusal before the next requests, on a client that
  // writes through `calls`.
  void Follow(Then then, std::unique_ptr<IdxExLiveUpdateTlogClient>& client,
              const std::string& guid, FileCalls& calls) {
    switch (then) {
      case Then::kSameStream:
        break;
      case Then::kIdleClose:
        EXPECT_EQ(client->closeStreamsIdleBefore(kStart + 3600), 0u);
        break;
      case Then::kRollOver:
        m_clock.AdvanceMs(5000);
        ASSERT_FALSE(client->ReInitialize().IsError());
        break;
      case Then::kRestart:
        client.reset();
        m_clock.AdvanceMs(5000);
        client = std::make_unique<IdxExLiveUpdateTlogClient>(guid, calls);
        ASSERT_FALSE(client->Initialize().IsError());
        break;
    }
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

    EXPECT_EQ(Logs(Folder(guid)), (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
  }
}

// A request whose log number could not be made final is refused before
// anything of it is written: a log kept would be played besides the one a
// resend writes.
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

// A request refused at any step of its log (its write at the first byte or
// cut part way, that cut's own cut-back too, the log's sync, its close,
// its naming, or the folder's sync, refused or with no descriptor left to
// open the folder), whether the removal of what it wrote is refused too (a
// file system gone read-only) or not: nothing of it is playable, nothing
// of it stays staged where its removal was allowed, and the resend is
// logged once, whatever follows the refusal: more requests of the stream,
// the stream closed as idle, a roll-over, a restart of the process (the
// client and everything it held gone). What a refused removal left under
// the staged name goes with the next log of the stream or the next set-up.
TEST_F(LiveUpdateRefusedWriteTest, ARefusedRequestLeavesNoPlayableLogWhateverFollows) {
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
    bool cutBackRefused = false;  // the cut of what got through is refused too
    bool noDescriptor = false;    // not refused: made with no descriptor left to open
  } refusals[] = {
      {"write refused", Calls::kWrite, 0},
      {"write cut at 600 bytes", Calls::kWrite, kCut},
      {"write cut at 600 bytes, its cut-back refused", Calls::kWrite, kCut, true},
      {"sync refused", Calls::kFsync, 0},
      {"close refused", Calls::kClose, 0},
      {"naming refused", Calls::kRename, 0},
      {"folder sync refused", Calls::kSyncFolder, 0},
      {"folder cannot be opened for its sync", Calls::kSyncFolder, 0, false, true},
  };
  const std::pair<Then, const char*> thens[] = {{Then::kSameStream, "same stream"},
                                                {Then::kIdleClose, "stream closed as idle"},
                                                {Then::kRollOver, "roll-over"},
                                                {Then::kRestart, "restart"}};
  for (const auto& refusal : refusals) {
    for (const bool unlinkRefused : {false, true}) {
      // Refused at the folder's sync, the log is already named; with every
      // change of the folder refused it cannot be taken back, and says so.
      // Only the stream's next log, which takes its number, replaces it.
      const bool staysNamed = refusal.call == Calls::kSyncFolder && unlinkRefused;
      for (const auto& then : thens) {
        if (staysNamed && then.first != Then::kSameStream) continue;
        SCOPED_TRACE(std::string(refusal.what) + (unlinkRefused ? ", removal refused, " : ", ") +
                     then.second);
        const std::string guid = FreshBackupSetGuid();
        Calls calls;
        auto client = ClientWithFirstLog(guid, calls, a);

        if (refusal.writeRoom > 0) {
          calls.RefuseWritesAfter(refusal.writeRoom, EIO);
        } else if (refusal.noDescriptor) {
          calls.NoDescriptorsDuring(refusal.call);
        } else {
          calls.Refuse(refusal.call, EIO);
        }
        if (refusal.cutBackRefused) calls.Refuse(Calls::kFtruncate, EIO);
        if (unlinkRefused) calls.Refuse(Calls::kUnlink, EROFS);
        const CUrError refused = Write(*client, b);
        ASSERT_TRUE(refused.IsError()) << "answered written";
        EXPECT_EQ(FXErrorUtil::GetErrNo(refused), refusal.noDescriptor ? EMFILE : EIO)
            << refused.AsString();
        if (!unlinkRefused) {
          EXPECT_EQ(StagedLogs(guid), std::vector<std::string>{});
        }
        const fs::path second = Folder(guid) / Utils::makeLogfileName(2);
        if (staysNamed) {
          EXPECT_NE(refused.AsString().find("[" + second.string() + "]"), std::string::npos)
              << refused.AsString();
          EXPECT_NE(refused.AsString().find("stays under its name"), std::string::npos)
              << refused.AsString();
        } else {
          EXPECT_EQ(PlayableLogs(Folder(guid)),
                    std::vector<std::string>{Utils::makeLogfileName(1)});
        }
        calls.AllowAll();
        Follow(then.first, client, guid, calls);
        ASSERT_FALSE(Write(*client, c).IsError());
        ASSERT_FALSE(Write(*client, b).IsError());

        EXPECT_EQ(LogsOf(guid), (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
        EXPECT_EQ(StagedLogs(guid), std::vector<std::string>{});
      }
    }
  }
}

// A process killed while it writes a request's log (the server stopped,
// the memory killer), before each call the log's writing
// makes (each of its writes, kept short, its sync, its close, its naming
// and the folder's sync) and after the last: every log under a log name
// reads to its end, and once the process is started again the resend is
// logged once, or twice when the crash came only after the log was named
// (the request was whole, its answer was not sent). The set-up of the
// started process removes what the killed one left staged.
TEST_F(LiveUpdateRefusedWriteTest, ARequestCutOffByACrashLeavesNoTornLog) {
  using Calls = testing::RefusingFileCalls;
  const std::vector<std::string> a = {"a1"};
  const std::vector<std::string> b = Keys("b_with_a_longer_key_", 20);
  const std::vector<std::string> c = {"c1"};
  constexpr size_t kWriteBytes = 256;
  const char* const names[] = {"write",  "sync",   "truncate", "seek",
                               "removal", "close", "naming",   "folder sync"};

  // The calls b's request makes, in order.
  std::vector<Calls::Call> made;
  {
    Calls calls;
    calls.SplitWrites(kWriteBytes);
    IdxExLiveUpdateTlogClient client(FreshBackupSetGuid(), calls);
    ASSERT_FALSE(client.Initialize().IsError());
    ASSERT_FALSE(Write(client, a).IsError());
    calls.After([&](Calls::Call call) { made.push_back(call); });
    ASSERT_FALSE(Write(client, b).IsError());
  }
  ASSERT_GE(std::count(made.begin(), made.end(), Calls::kWrite), 3);
  const size_t named = static_cast<size_t>(
      std::find(made.begin(), made.end(), Calls::kRename) - made.begin());
  ASSERT_LT(named, made.size());

  for (size_t at = 0; at <= made.size(); ++at) {
    const bool after = at == made.size();
    const size_t call = after ? at - 1 : at;
    SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " call " +
                 std::to_string(call + 1) + " of " + std::to_string(made.size()) + " (" +
                 names[made[call]] + ")");
    const std::string guid = FreshBackupSetGuid();
    {
      Calls calls;
      calls.SplitWrites(kWriteBytes);
      const auto client = ClientWithFirstLog(guid, calls, a);
      size_t seen = 0;
      auto kill = [&](size_t when) {
        return [&seen, when](Calls::Call) {
          if (seen++ == when) raise(SIGKILL);
        };
      };
      if (after) {
        calls.After(kill(call));
      } else {
        calls.Before(kill(call));
      }
      ASSERT_EQ(RunInChild([&] { Write(*client, b); }), SIGKILL);
    }
    // Started again.
    m_clock.AdvanceMs(5000);
    IdxExLiveUpdateTlogClient client(guid);
    ASSERT_FALSE(client.Initialize().IsError());
    EXPECT_EQ(StagedLogs(guid), std::vector<std::string>{});
    ASSERT_FALSE(Write(client, c).IsError());
    ASSERT_FALSE(Write(client, b).IsError());
    const bool whole = call > named || (call == named && after);
    EXPECT_EQ(LogsOf(guid), whole ? (std::vector<Lists>{Lists{a}, Lists{b}, Lists{c}, Lists{b}})
                                  : (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
  }
}

// The system's own calls refused for real under a live client, no stand-in
// between: the stream folder made append-only (its entries can be made,
// not renamed or removed), or the backup set's folder remounted read-only
// between two requests or between the log's close and its naming. Nothing
// of the refused request is playable; once the folder takes changes again
// the resend is logged once, in the same stream or after a restart.
TEST_F(LiveUpdateRefusedWriteTest, TheSystemsOwnRefusalsLeaveNoPlayableLog) {
  using Calls = testing::RefusingFileCalls;
  const std::vector<std::string> a = {"a1"};
  const std::vector<std::string> b = Keys("b", 20);
  const std::vector<std::string> c = {"c1"};
  enum class Fault { kAppendOnly, kReadOnlyBefore, kReadOnlyAtNaming };
  const struct {
    const char* what;
    Fault fault;
    int error;
  } faults[] = {
      {"stream folder append-only", Fault::kAppendOnly, EPERM},
      {"remounted read-only before the request", Fault::kReadOnlyBefore, EROFS},
      {"remounted read-only before the naming", Fault::kReadOnlyAtNaming, EROFS},
  };
  for (const auto& fault : faults) {
    for (const Then then : {Then::kSameStream, Then::kRestart}) {
      SCOPED_TRACE(std::string(fault.what) +
                   (then == Then::kSameStream ? ", same stream" : ", restart"));
      const std::string guid = FreshBackupSetGuid();
      // Passes every call to the system; only watches for the naming.
      Calls calls;
      auto client = ClientWithFirstLog(guid, calls, a);
      const fs::path backupSet = testing::LiveLogsRoot(m_root) / guid;
      std::unique_ptr<testing::FolderFault> held;
      if (fault.fault == Fault::kAppendOnly) {
        held = testing::FolderFault::AppendOnly(Folder(guid));
      } else {
        held = testing::FolderFault::BindMount(backupSet);
        if (held != nullptr && fault.fault == Fault::kReadOnlyBefore) held->ReadOnly(true);
        if (held != nullptr && fault.fault == Fault::kReadOnlyAtNaming) {
          testing::FolderFault* mount = held.get();
          calls.Before([mount](Calls::Call call) {
            if (call == Calls::kRename) mount->ReadOnly(true);
          });
        }
      }
      // A right the test lacks fails it, naming the right; what the file
      // system here cannot do is no fault of the code.
      if (held != nullptr && held->rightMissing()) {
        ADD_FAILURE() << held->why();
        continue;
      }
      if (held == nullptr || !held->ok()) {
        GTEST_SKIP() << "the file system here cannot: " << fault.what << ": "
                     << (held ? held->why() : "no fault");
      }
      const CUrError refused = Write(*client, b);
      ASSERT_TRUE(refused.IsError());
      EXPECT_EQ(FXErrorUtil::GetErrNo(refused), fault.error) << refused.AsString();
      EXPECT_EQ(PlayableLogs(Folder(guid)), std::vector<std::string>{Utils::makeLogfileName(1)});
      calls.Before(nullptr);
      held.reset();
      Follow(then, client, guid, calls);
      ASSERT_FALSE(Write(*client, c).IsError());
      ASSERT_FALSE(Write(*client, b).IsError());
      EXPECT_EQ(LogsOf(guid), (std::vector<Lists>{Lists{a}, Lists{c}, Lists{b}}));
      EXPECT_EQ(StagedLogs(guid), std::vector<std::string>{});
    }
  }
}

// The descriptors the process has open.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                           fs::directory_iterator()));
}

// A request is answered written only once its log's name is on disk: the
// stream folder itself (not a folder above it) is synced after the log
// gets its name, within the request. And a request keeps no descriptor
// open, not even the folder's it synced: many requests leave the process
// with the descriptors it had.
TEST_F(LiveUpdateRefusedWriteTest, ARequestSyncsItsFolderOnceTheLogIsNamedAndKeepsNoDescriptor) {
  using Calls = testing::RefusingFileCalls;
  const std::string guid = FreshBackupSetGuid();
  Calls calls;  // refuses nothing; records the calls made
  const auto client = ClientWithFirstLog(guid, calls, {"a1"});
  const fs::path folder = fs::canonical(Folder(guid));
  constexpr uint32_t kLastLog = 60;
  const size_t descriptors = OpenDescriptors();
  std::vector<std::string> unsynced;  // logs named without the folder's sync after
  for (uint32_t log = 2; log <= kLastLog; ++log) {
    const size_t from = calls.CallsMade().size();
    ASSERT_FALSE(Write(*client, {"k" + std::to_string(log)}).IsError()) << "log " << log;
    const std::vector<Calls::Made> made(calls.CallsMade().begin() + static_cast<long>(from),
                                        calls.CallsMade().end());
    const std::string name = (folder / Utils::makeLogfileName(log)).string();
    const auto named = std::find_if(made.begin(), made.end(), [&](const Calls::Made& m) {
      return m.call == Calls::kRename && fs::weakly_canonical(m.path) == name;
    });
    ASSERT_NE(named - made.begin(), made.end() - made.begin()) << "not named: " << name;
    const bool synced = std::any_of(named, made.end(), [&](const Calls::Made& m) {
      return m.call == Calls::kFsync && m.path == folder.string();
    });
    if (!synced) unsynced.push_back(name);
  }
  EXPECT_EQ(unsynced, std::vector<std::string>{}) << "named, then no sync of " << folder;
  EXPECT_EQ(OpenDescriptors(), descriptors) << "after " << kLastLog - 1 << " requests";
}

// A backup set's set-up, roll-over or restart removes what refused writes
// left staged in its own stream folders, and nothing of another backup
// set's: that one's request, whose log is staged while it is being named,
// is written all the same.
TEST_F(LiveUpdateRefusedWriteTest, ASweepOfOneBackupSetLeavesAnotherBackupSetsStagedLog) {
  using Calls = testing::RefusingFileCalls;
  const std::vector<std::string> a = {"a1"};
  const std::vector<std::string> b = Keys("b", 5);
  for (const Then sweep : {Then::kRollOver, Then::kRestart}) {
    SCOPED_TRACE(sweep == Then::kRollOver ? "roll-over" : "set-up after a restart");
    const std::string written = FreshBackupSetGuid(), swept = FreshBackupSetGuid();
    Calls writtenCalls, sweptCalls;
    auto writer = ClientWithFirstLog(written, writtenCalls, a);
    auto sweeper = ClientWithFirstLog(swept, sweptCalls, a);
    // What a refused write of the swept backup set left.
    const fs::path stale = Folder(swept) / kStagedActionLogName;
    std::ofstream(stale) << "refused";
    ASSERT_EQ(StagedLogs(swept), std::vector<std::string>{stale.string()});

    bool done = false;
    writtenCalls.Before([&](Calls::Call call) {
      if (call != Calls::kRename || done) return;
      done = true;
      EXPECT_EQ(StagedLogs(written).size(), 1u);
      Follow(sweep, sweeper, swept, sweptCalls);
    });
    const CUrError request = Write(*writer, b);
    writtenCalls.Before(nullptr);
    ASSERT_TRUE(done);
    EXPECT_FALSE(request.IsError()) << request.AsString();
    EXPECT_EQ(LogsOf(written), (std::vector<Lists>{Lists{a}, Lists{b}}));
    EXPECT_EQ(StagedLogs(swept), std::vector<std::string>{}) << "the sweep removed nothing";
  }
}

}  // namespace
}  // namespace I2
