// The live-update transaction logs: time folders named by the platform
// clock, one log file per request and stream, roll-overs into new time
// folders, names confined to the live-logs root, and the check whether a
// backup set holds logs that no backup has protected yet.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_data_root.h"
#include "exchange/live_update_logs.h"
#include "exchange/repair/idx_ex_live_update_handler.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_clock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using testing::Commands;
using testing::FileNames;
using testing::FreshBackupSetGuid;
using testing::KeysInLog;
using testing::LiveLogsRoot;
using testing::StreamFolder;

// Drives the live-update log clients through their process-wide handler and checks the folders and
// files they leave on disk. A test takes a backup set guid, writes lists of keys per stream and
// reads the logs back from the live-logs root, below guid, time and stream. Time comes from a
// manual clock starting at kStart, so the name of a time folder can be stated exactly: 5000 ms
// later it is kStart + 5. The handler outlives a single test, which is why the guids are fresh
// ones. Two derived fixtures reuse this setup for letting go of idle streams and for the
// protection check.
constexpr int64_t kStart = 1700000000;

class LiveUpdateTlogTest : public ::testing::Test {
 protected:
  // The database manager is one instance for the whole process, so it is reset on both sides of a
  // test; what RecordJobs creates is not meant to reach the next one.
  void SetUp() override { IdxLuceneDbManager::Instance()->Reset(); }
  void TearDown() override { IdxLuceneDbManager::Instance()->Reset(); }

  // Passing true rolls the backup set's client over to a time folder named by the current clock
  // and returns that same client. Asking also counts as use, which puts off the moment an idle
  // client is forgotten.
  std::shared_ptr<IdxExLiveUpdateTlogClient> Client(const std::string& guid,
                                                    bool reinitialize = false) {
    return IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(guid, reinitialize);
  }
  // Asks the handler anew for every write, as a request would, so a client that was forgotten in
  // between is made again here. The temporary shared pointer holds the client until addItems has
  // returned.
  CUrError Write(const std::string& guid, const std::string& stream,
                 const std::vector<std::string>& keys) {
    Indexing::IdxCommandList commands = Commands(keys);
    return Client(guid)->addItems(stream, commands);
  }
  // Levels from the top are live-logs root, guid, time and stream, so three parent_path() steps
  // from the result lead back to the root.
  fs::path Stream(const std::string& guid, int64_t time, const std::string& stream) const {
    return StreamFolder(m_root, guid, time, stream);
  }

  // Members are built in this order and destroyed in reverse: the scoped clock is installed over a
  // finished manual clock and gone before that clock is.
  testing::TempDataRoot m_root;
  Utils::ManualClock m_clock{kStart};
  Utils::ScopedClock m_useClock{m_clock};
};

TEST_F(LiveUpdateTlogTest, TheFirstRequestMakesTheTimeAndStreamFoldersAndOneLog) {
  const std::string guid = FreshBackupSetGuid();
  // The capture has to exist before the write whose log line is checked below.
  EvDebugCapture log;
  ASSERT_FALSE(Write(guid, "stream1", {"a", "b", "c"}).IsError());

  EXPECT_EQ(Client(guid)->getTLogTimeStamp(), kStart);
  const fs::path folder = Stream(guid, kStart, "stream1");
  const std::vector<std::string> files = FileNames(folder);
  // Asserted rather than expected, because files[0] is read next and an empty list would be
  // indexed past its end.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(KeysInLog(folder / files[0]), (std::vector<std::string>{"a", "b", "c"}));
  // The text is matched literally, spelling included. The count is the number of commands in the
  // request and the path is the full path of the log file just made.
  EXPECT_TRUE(log.Contains("Added live update commands count[3] to transcation log[" +
                           (folder / files[0]).string() + "]"));
}

TEST_F(LiveUpdateTlogTest, EveryRequestWritesALogFileOfItsOwn) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"a"}).IsError());
  m_clock.AdvanceMs(3000);  // the time folder stays the one first named
  ASSERT_FALSE(Write(guid, "stream1", {"b", "c"}).IsError());
  ASSERT_FALSE(Write(guid, "stream2", {"d"}).IsError());
  // A request without commands succeeds and still makes a log file. That is why stream1 ends with
  // three files, the last of them holding no keys.
  ASSERT_FALSE(Write(guid, "stream1", {}).IsError());

  const fs::path first = Stream(guid, kStart, "stream1");
  // The checks by index rely on FileNames listing the logs in the order in which they were
  // written.
  const std::vector<std::string> files = FileNames(first);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(KeysInLog(first / files[0]), std::vector<std::string>{"a"});
  EXPECT_EQ(KeysInLog(first / files[1]), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(KeysInLog(first / files[2]), std::vector<std::string>{});
  const fs::path second = Stream(guid, kStart, "stream2");
  // stream2 has its own folder in the same time folder, so its request does not count among the
  // logs of stream1.
  ASSERT_EQ(FileNames(second).size(), 1u);
  EXPECT_EQ(KeysInLog(second / FileNames(second)[0]), std::vector<std::string>{"d"});
}

TEST_F(LiveUpdateTlogTest, ARollOverMovesLaterRequestsToANewTimeFolder) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"old"}).IsError());
  m_clock.AdvanceMs(5000);
  // Rolls over 5 seconds after the first write; the pointer is kept to compare it with what a
  // plain lookup returns.
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid, true);
  // The roll-over changes the client in place. Were a second client made instead, a caller still
  // holding the first would go on writing to the old time folder.
  EXPECT_EQ(client, Client(guid)) << "one client per backup set";
  EXPECT_EQ(client->getTLogTimeStamp(), kStart + 5);
  ASSERT_FALSE(Write(guid, "stream1", {"new"}).IsError());

  const std::vector<std::string> old = FileNames(Stream(guid, kStart, "stream1"));
  // Still one file with the old key: the roll-over neither moves the earlier log nor adds to it.
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(KeysInLog(Stream(guid, kStart, "stream1") / old[0]),
            std::vector<std::string>{"old"});
  const std::vector<std::string> moved = FileNames(Stream(guid, kStart + 5, "stream1"));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(KeysInLog(Stream(guid, kStart + 5, "stream1") / moved[0]),
            std::vector<std::string>{"new"});
}

TEST_F(LiveUpdateTlogTest, RollOversInOneSecondKeepTheFolderAndNumberLogsOn) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"1"}).IsError());
  ASSERT_FALSE(Write(guid, "stream1", {"2"}).IsError());
  // The clock stands still, so both roll-overs name the folder kStart again. Time folders have a
  // resolution of one second, and the client must cope with a name that is already taken.
  Client(guid, true);
  Client(guid, true);
  ASSERT_FALSE(Write(guid, "stream1", {"3"}).IsError());

  // One entry below the backup set shows that the roll-overs made no folder under another name.
  EXPECT_EQ(FileNames(LiveLogsRoot(m_root) / guid),
            std::vector<std::string>{std::to_string(kStart)});
  const fs::path folder = Stream(guid, kStart, "stream1");
  const std::vector<std::string> files = FileNames(folder);
  ASSERT_EQ(files.size(), 3u);
  for (size_t i = 0; i < files.size(); ++i) {
    // Log i holds key i + 1. Had the numbering started over after the roll-overs, the request with
    // key 3 would have met the name of the first log.
    EXPECT_EQ(KeysInLog(folder / files[i]), std::vector<std::string>{std::to_string(i + 1)});
  }
}

TEST_F(LiveUpdateTlogTest, ConcurrentRequestsOfABackupSetEachGetALogFileOfTheirOwn) {
  const std::string guid = FreshBackupSetGuid();
  constexpr int kThreads = 4;
  constexpr int kWrites = 5;
  std::vector<std::thread> threads;
  // The threads only count their failures; the check itself runs on the test's thread after the
  // join.
  std::atomic<int> failures(0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds since the threads are joined before those variables go.
    threads.emplace_back([&, t] {
      for (int w = 0; w < kWrites; ++w) {
        // Threads 0 and 2 share stream0, threads 1 and 3 share stream1, so there is competition
        // within a stream as well as between streams.
        const std::string stream = "stream" + std::to_string(t % 2);
        if (Write(guid, stream, {std::to_string(t) + "-" + std::to_string(w)}).IsError()) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  // A multiset, so that a key logged twice differs from the expected keys just as a lost one does.
  std::multiset<std::string> written;
  for (const char* stream : {"stream0", "stream1"}) {
    const fs::path folder = Stream(guid, kStart, stream);
    for (const std::string& file : FileNames(folder)) {
      for (const std::string& key : KeysInLog(folder / file)) written.insert(key);
    }
    // Each stream is written by 4 / 2 = 2 threads with 5 requests each, which makes 10 log files.
    EXPECT_EQ(FileNames(folder).size(), static_cast<size_t>(kThreads / 2 * kWrites)) << stream;
  }
  std::multiset<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int w = 0; w < kWrites; ++w) expected.insert(std::to_string(t) + "-" + std::to_string(w));
  }
  EXPECT_EQ(written, expected);
}

TEST_F(LiveUpdateTlogTest, AStreamThatCannotBeMadeIsTriedAgainByTheNextRequest) {
  const std::string guid = FreshBackupSetGuid();
  // Makes the client before anything is on disk. The file below can take the time folder's name
  // only because asking for a client does not make that folder yet; the first write would.
  Client(guid);
  const fs::path timeFolder = LiveLogsRoot(m_root) / guid / std::to_string(kStart);
  fs::create_directories(timeFolder.parent_path());
  // A plain file under the time folder's name keeps the directory from being made.
  std::ofstream(timeFolder.string()) << "in the way";

  EXPECT_TRUE(Write(guid, "stream1", {"lost"}).IsError());
  fs::remove(timeFolder);
  // Same client, same time: the failed attempt must not leave behind a stream entry that later
  // requests would take for a usable one.
  ASSERT_FALSE(Write(guid, "stream1", {"kept"}).IsError());
  const std::vector<std::string> files = FileNames(Stream(guid, kStart, "stream1"));
  // One log with the key "kept": the commands of the failed request are not held back and written
  // later.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(KeysInLog(Stream(guid, kStart, "stream1") / files[0]),
            std::vector<std::string>{"kept"});
}

TEST_F(LiveUpdateTlogTest, NamesThatAreNotPlainFolderNamesAreRefused) {
  fs::create_directories(m_root.outside());
  for (const char* bad : {"../x", "a/b", "..", ""}) {
    SCOPED_TRACE(bad);
    // A client is handed out even for a bad guid; the refusal comes from the calls made on it.
    const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(bad);
    EXPECT_EQ(FXErrorUtil::GetErrNo(client->Initialize()), 22);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Write(bad, "stream1", {"a"})), 22);
    // Starts as true, so the false expected afterwards shows that a refused check still sets its
    // output.
    bool toProtect = true;
    EXPECT_EQ(FXErrorUtil::GetErrNo(client->isTLogToProtect(toProtect)), 22);
    EXPECT_FALSE(toProtect);

    // With a good guid, the stream name is the one thing left to refuse.
    const std::string guid = FreshBackupSetGuid();
    EXPECT_EQ(FXErrorUtil::GetErrNo(Write(guid, bad, {"a"})), 22);
  }
  // Covers the good guids too: a refused stream name must not leave the folders of its backup set
  // behind.
  EXPECT_TRUE(testing::Tree(m_root.root()).empty()) << "nothing made under the data root";
  EXPECT_TRUE(testing::Tree(m_root.outside()).empty()) << "nothing made beside it";
}

// One of the folders on a request's way replaced, between two requests,
// by a link to an outside folder laid out as the one it replaced: the
// later requests that would lead through it, of the stream written before
// and of a new one, are refused, and nothing is written outside.
TEST_F(LiveUpdateTlogTest, AFolderReplacedByALinkAfterARequestTakesNoLaterLogOutside) {
  // A link above the stream folder lies on the way of both streams. A link in place of stream1
  // itself is not on the way of stream2, whose request is therefore accepted.
  const struct {
    const char* what;
    int above;  // how far above the stream folder the link is put
    bool newStreamRefused;
  } cases[] = {{"the live-log root", 3, true},
               {"backup set's folder", 2, true},
               {"time folder", 1, true},
               {"stream folder", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string guid = FreshBackupSetGuid();
    ASSERT_FALSE(Write(guid, "stream1", {"first"}).IsError());
    const fs::path stream = Stream(guid, kStart, "stream1");
    fs::path replaced = stream;
    // Climbs from the stream folder: 0 steps stay there, 1 reaches the time folder, 2 the backup
    // set's folder, 3 the live-logs root.
    for (int i = 0; i < c.above; ++i) replaced = replaced.parent_path();
    fs::remove_all(m_root.outside());
    const fs::path target = m_root.outside() / "target";
    // Rebuilds below the target what lay below the replaced folder, for example time/stream1 when
    // the backup set's folder is replaced. A write through the link would find its folders there
    // and succeed if the client did not check.
    fs::create_directories(target / stream.lexically_relative(replaced));
    // The folder has to go first, since a link cannot be made under a name that exists.
    fs::remove_all(replaced);
    fs::create_directory_symlink(target, replaced);
    // Taken after the target is laid out and before the requests, so any difference later comes
    // from them.
    const std::vector<std::string> outside = testing::Tree(m_root.outside());

    const CUrError err = Write(guid, "stream1", {"second"});
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_NE(err.AsString().find("lies outside the live-log area"), std::string::npos)
        << err.AsString();
    const CUrError other = Write(guid, "stream2", {"other"});
    EXPECT_EQ(FXErrorUtil::GetErrNo(other), c.newStreamRefused ? 22 : 0) << other.AsString();
    EXPECT_EQ(testing::Tree(m_root.outside()), outside);
    // Removes the link itself and not its target, so the next case can make real folders at this
    // place again.
    fs::remove(replaced);
  }
}

// A roll-over refused because the live-log root became a link to an
// outside folder: the client keeps no time folder, so no request writes,
// there or in the old folder, until one names a time folder inside the
// area again.
TEST_F(LiveUpdateTlogTest, AClientWhoseRollOverWasRefusedWritesNothingUntilItHasAFolderAgain) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"first"}).IsError());
  const fs::path root = LiveLogsRoot(m_root);
  const fs::path target = m_root.outside() / "target";
  // The old time and stream folders exist behind the link too, so a client still using its former
  // folder would write there without any error from the file system.
  fs::create_directories(target / guid / std::to_string(kStart) / "stream1");
  fs::remove_all(root);
  fs::create_directory_symlink(target, root);
  const std::vector<std::string> outside = testing::Tree(m_root.outside());
  m_clock.AdvanceMs(5000);

  // The client is fetched without a roll-over and ReInitialize() is called directly, because the
  // handler returns only the client and not the error.
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid);
  const CUrError refused = client->ReInitialize();
  EXPECT_EQ(FXErrorUtil::GetErrNo(refused), 22);
  EXPECT_NE(refused.AsString().find("lies outside the live-log area"), std::string::npos)
      << refused.AsString();
  // stream1 was written to before the roll-over and stream2 was not. Neither may pass, so a stream
  // opened earlier is no way around the missing time folder.
  for (const char* stream : {"stream1", "stream2"}) {
    EXPECT_EQ(FXErrorUtil::GetErrNo(Write(guid, stream, {"lost"})), 22) << stream;
  }
  EXPECT_EQ(testing::Tree(m_root.outside()), outside);
  EXPECT_EQ(client->getTLogTimeStamp(), kStart) << "no time folder was set up since";

  // The link gone, the next request names a new time folder and writes there.
  fs::remove(root);
  // The clock is now 5 + 1 seconds past the start. The folder is named by the time of the request
  // that succeeds, kStart + 6, and not by that of the refused roll-over, kStart + 5.
  m_clock.AdvanceMs(1000);
  ASSERT_FALSE(Write(guid, "stream1", {"kept"}).IsError());
  EXPECT_EQ(client->getTLogTimeStamp(), kStart + 6);
  // The old time folder was deleted along with the root, so the new one stands alone.
  EXPECT_EQ(FileNames(root / guid), std::vector<std::string>{std::to_string(kStart + 6)});
  EXPECT_EQ(testing::Tree(m_root.outside()), outside);
}

// A new time folder refused because a folder on its way was made a link out
// of the live-log area, the clock moved on: by a set-up, a roll-over or a
// request of a client the roll-over left without a folder, the client's
// time stays the one of the last folder it set up, and each refusal is
// logged. Nothing is written outside.
TEST_F(LiveUpdateTlogTest, ARefusedNewTimeFolderKeepsTheTimeItHadAndIsLogged) {
  const struct {
    const char* linked;
    int below;  // how far below the live-log root the link is put
    bool rollOver;  // else a set-up of the client as it is
    const char* logged;
  } cases[] = {
      {"backup set's folder, set-up", 1, false, "Set-up of the live-update logs"},
      {"backup set's folder, roll-over", 1, true, "Roll-over of the live-update logs"},
      {"live-log root, set-up", 0, false, "Set-up of the live-update logs"},
      {"live-log root, roll-over", 0, true, "Roll-over of the live-update logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linked);
    // The case before left the clock 6 seconds on, while the expected time stamps of every case
    // start at kStart.
    m_clock.SetSeconds(kStart);
    const std::string guid = FreshBackupSetGuid();
    ASSERT_FALSE(Write(guid, "stream1", {"first"}).IsError());
    const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid);
    ASSERT_EQ(client->getTLogTimeStamp(), kStart);

    const fs::path root = LiveLogsRoot(m_root);
    const fs::path linked = c.below == 0 ? root : root / guid;
    fs::remove_all(m_root.outside());
    const fs::path target = m_root.outside() / "target";
    fs::create_directories(target);
    // The real folder is moved out with its log and the link leads to it, so every path still
    // resolves to existing content; what gives it away is where it ends up.
    fs::rename(linked, target / "moved");
    fs::create_directory_symlink(target / "moved", linked);
    // Includes the log that was moved along, so the comparisons at the end also show that it was
    // not lost.
    const std::vector<std::string> outside = testing::Tree(m_root.outside());
    m_clock.AdvanceMs(5000);

    EvDebugCapture log;
    const CUrError refused = c.rollOver ? client->ReInitialize() : client->Initialize();
    EXPECT_EQ(FXErrorUtil::GetErrNo(refused), 22) << refused.AsString();
    EXPECT_EQ(client->getTLogTimeStamp(), kStart) << "kept by the refusal";
    const std::string line = std::string(c.logged) + " of backup set[" + guid +
                             "] refused; the time stamp stays [" + std::to_string(kStart) + "]";
    // Counted rather than searched for, as one refusal must give one line.
    EXPECT_EQ(log.Count(line), 1u) << line;

    // A further second lets the request aim at kStart + 6, a time that differs from both the kept
    // one and that of the first refusal.
    m_clock.AdvanceMs(1000);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Write(guid, "stream2", {"lost"})), 22);
    EXPECT_EQ(client->getTLogTimeStamp(), kStart) << "kept by the refused request";
    // A refused roll-over leaves the client without a folder, so the request first has to set one
    // up and logs that refusal. The roll-over's own line opens differently, hence a count of 1 and
    // not 2.
    if (c.rollOver) {
      EXPECT_EQ(log.Count("Set-up of the live-update logs of backup set[" + guid +
                          "] refused; the time stamp stays [" + std::to_string(kStart) + "]"),
                1u)
          << "the request's own set-up, refused";
    }
    EXPECT_EQ(testing::Tree(m_root.outside()), outside);

    // The link must go before the folder can take its name back. The live-logs root is shared by
    // all cases, so the next one depends on this.
    fs::remove(linked);
    fs::rename(target / "moved", linked);
  }
}

// A client left without a time folder by a refused roll-over takes a
// request whose new time folder cannot be made (here a file holds its
// name; on a disk it is the last inode taken): the request is refused, the
// time stays the one of the folder last made, a later refused roll-over
// answers that time, and the refusal says so. Once the folder can be made,
// the next request makes it and the time moves with it.
TEST_F(LiveUpdateTlogTest, ARequestWhoseTimeFolderCannotBeMadeKeepsTheTime) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"first"}).IsError());
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid);
  // Makes a roll-over fail by its data root alone: the root is relative during the call and put
  // back before returning, so later requests run with the good root.
  auto refusedRollOver = [&] {
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, "relative/root");
    const CUrError refused = client->ReInitialize();
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, m_root.root().string());
    return refused.IsError();
  };
  m_clock.AdvanceMs(1000);
  ASSERT_TRUE(refusedRollOver());

  m_clock.AdvanceMs(2000);
  // The clock has moved 1 + 2 seconds, so this is the name the next set-up will choose. Its parent
  // exists since the first write.
  const fs::path never = LiveLogsRoot(m_root) / guid / std::to_string(kStart + 3);
  std::ofstream(never.string()) << "in the way";
  EvDebugCapture log;
  EXPECT_TRUE(Write(guid, "stream1", {"lost"}).IsError());
  EXPECT_EQ(client->getTLogTimeStamp(), kStart);
  EXPECT_EQ(log.Count("Set-up of the live-update logs of backup set[" + guid +
                      "] refused; the time stamp stays [" + std::to_string(kStart) + "]"),
            1u);
  // Had the failed request stored kStart + 3 before its folder was made, this second refusal would
  // bring that time to light.
  ASSERT_TRUE(refusedRollOver());
  EXPECT_EQ(client->getTLogTimeStamp(), kStart) << "the answer of a refused roll-over";

  fs::remove(never);
  // The clock has not moved since the failure, so the same name kStart + 3 is tried again and now
  // succeeds.
  ASSERT_FALSE(Write(guid, "stream1", {"kept"}).IsError());
  EXPECT_EQ(client->getTLogTimeStamp(), kStart + 3);
  const std::vector<std::string> files = FileNames(Stream(guid, kStart + 3, "stream1"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(KeysInLog(Stream(guid, kStart + 3, "stream1") / files[0]),
            std::vector<std::string>{"kept"});
}

TEST_F(LiveUpdateTlogTest, WithoutALiveLogsRootNothingIsWrittenUntilThereIsOne) {
  const std::string guid = FreshBackupSetGuid();
  // A relative root would resolve against the working directory. The three checks look there for
  // the stream, the root and the time folder.
  const fs::path workingDir = fs::current_path();
  Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, "relative/root");
  EXPECT_TRUE(Write(guid, "stream-nowhere", {"a"}).IsError());
  EXPECT_FALSE(fs::exists(workingDir / "stream-nowhere"));
  EXPECT_FALSE(fs::exists(workingDir / "relative"));
  EXPECT_FALSE(fs::exists(workingDir / std::to_string(kStart)));

  // Once the root is back, the client names its time folder and writes.
  Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, m_root.root().string());
  // Two seconds later the set-up succeeds for the first time, so the folder is named kStart + 2
  // and not by the time of the failed request.
  m_clock.AdvanceMs(2000);
  ASSERT_FALSE(Write(guid, "stream-nowhere", {"b"}).IsError());
  EXPECT_EQ(Client(guid)->getTLogTimeStamp(), kStart + 2);
  EXPECT_EQ(FileNames(Stream(guid, kStart + 2, "stream-nowhere")).size(), 1u);
}

// ---- letting go of what is idle ----

class LiveUpdateIdleTest : public LiveUpdateTlogTest {
 protected:
  static constexpr const char* kIdleKey = "INDEXSERVER_LIVE_UPDATE_IDLE_SECS";
  // In seconds. SetUp configures this value, and the tests below place their clock steps just
  // before, at or just after it.
  static constexpr int64_t kIdle = 60;

  void SetUp() override {
    LiveUpdateTlogTest::SetUp();
    Utils::ConfigStore::Instance().Set(kIdleKey, std::to_string(kIdle));
  }
  // Undoes SetUp in reverse order. The configuration is shared by the process, so a key left set
  // would change the idle time for other tests.
  void TearDown() override {
    Utils::ConfigStore::Instance().Clear(kIdleKey);
    LiveUpdateTlogTest::TearDown();
  }
  void Advance(int64_t seconds) { m_clock.AdvanceMs(seconds * 1000); }
  // Looks for idle streams and clients at once, whereas asking for a client does so only when a
  // look is due.
  static void LetGoOfIdle() { IdxExLiveUpdateHandler::getInstance()->letGoOfIdle(); }
};

TEST_F(LiveUpdateIdleTest, AnIdleStreamIsClosedAndMadeAgainOnItsNextRequest) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"a"}).IsError());
  Advance(kIdle + 1);
  // Written 61 seconds after stream1, this leaves one stream past the idle time and one just used.
  // It also keeps the client itself in use.
  ASSERT_FALSE(Write(guid, "stream2", {"b"}).IsError());
  LetGoOfIdle();
  EXPECT_EQ(Client(guid)->openStreamCount(), 1u) << "the stream written to just now stays";

  ASSERT_FALSE(Write(guid, "stream1", {"c"}).IsError());
  EXPECT_EQ(Client(guid)->openStreamCount(), 2u);
  // Still the folder of kStart: closing a stream does not roll the client over, so the log made
  // next joins the first one.
  const fs::path folder = Stream(guid, kStart, "stream1");
  const std::vector<std::string> files = FileNames(folder);
  ASSERT_EQ(files.size(), 2u) << "the first log stays, the next is numbered on";
  EXPECT_EQ(KeysInLog(folder / files[0]), std::vector<std::string>{"a"});
  EXPECT_EQ(KeysInLog(folder / files[1]), std::vector<std::string>{"c"});
}

TEST_F(LiveUpdateIdleTest, AStreamIsIdleOnlyPastTheIdleTimeWhichDefaultsToTenMinutes) {
  struct Case {
    const char* name;
    const char* setting;  // null: none
    int64_t idle;
  } cases[] = {
      {"set", "30", 30},
      {"not set", nullptr, 600},
      {"unreadable", "soon", 600},
      {"below a second", "0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting != nullptr) {
      Utils::ConfigStore::Instance().Set(kIdleKey, c.setting);
    } else {
      Utils::ConfigStore::Instance().Clear(kIdleKey);
    }
    const std::string guid = FreshBackupSetGuid();
    ASSERT_FALSE(Write(guid, "stream1", {"a"}).IsError());
    // Held for the whole case, so the client is not forgotten and its stream count can still be
    // asked.
    const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid);
    // With the setting 30, the stream is still open at 30 seconds and closed at 31; the comparison
    // is strictly greater.
    Advance(c.idle);
    LetGoOfIdle();
    EXPECT_EQ(client->openStreamCount(), 1u) << "idle for exactly the idle time";
    Advance(1);
    LetGoOfIdle();
    EXPECT_EQ(client->openStreamCount(), 0u);
  }
}

TEST_F(LiveUpdateIdleTest, AnIdleBackupSetIsForgottenUnlessSomeoneHoldsIt) {
  const std::string forgotten = FreshBackupSetGuid();
  const std::string held = FreshBackupSetGuid();
  ASSERT_FALSE(Write(forgotten, "stream1", {"a"}).IsError());
  ASSERT_FALSE(Write(held, "stream1", {"b"}).IsError());
  // A weak pointer watches the client without holding it, whereas the shared pointer on the next
  // line counts as a holder.
  const std::weak_ptr<IdxExLiveUpdateTlogClient> gone = Client(forgotten);
  const std::shared_ptr<IdxExLiveUpdateTlogClient> holder = Client(held);
  Advance(kIdle + 1);
  LetGoOfIdle();

  EXPECT_TRUE(gone.expired());
  // If the handler dropped a held client, the next request would make a second one and two clients
  // would write logs for one backup set. So it stays, and just its idle streams are closed.
  EXPECT_EQ(Client(held), holder) << "a held client stays the backup set's";
  EXPECT_EQ(holder->openStreamCount(), 0u);

  // Made again, the client starts a time folder of its own; the old logs
  // stay as they are.
  ASSERT_FALSE(Write(forgotten, "stream1", {"c"}).IsError());
  EXPECT_EQ(Client(forgotten)->getTLogTimeStamp(), kStart + kIdle + 1);
  EXPECT_EQ(FileNames(Stream(forgotten, kStart, "stream1")).size(), 1u);
  EXPECT_EQ(FileNames(Stream(forgotten, kStart + kIdle + 1, "stream1")).size(), 1u);
}

TEST_F(LiveUpdateIdleTest, AskingForAClientAgainKeepsItAnotherIdleTime) {
  const std::string guid = FreshBackupSetGuid();
  const std::weak_ptr<IdxExLiveUpdateTlogClient> asked = Client(guid);  // held by nobody
  Advance(kIdle);
  // Were the first client gone, lock() would give null while the handler returned a new client,
  // and the two would differ.
  EXPECT_EQ(Client(guid), asked.lock()) << "still the one made first";
  // Now 62 seconds after it was made but 2 after it was last asked for. The next step brings the
  // latter to 62, past the limit of 60.
  Advance(2);
  LetGoOfIdle();
  EXPECT_FALSE(asked.expired()) << "idle since it was made, but not since it was asked for";
  Advance(kIdle);
  LetGoOfIdle();
  EXPECT_TRUE(asked.expired());
}

TEST_F(LiveUpdateIdleTest, AskingForAClientLooksForIdleStreamsOncePerIdleTime) {
  const std::string guid = FreshBackupSetGuid();
  ASSERT_FALSE(Write(guid, "stream1", {"a"}).IsError());
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client = Client(guid);
  Advance(kIdle / 2);
  LetGoOfIdle();  // nothing idle yet; the last look is now
  // At 61 seconds the stream is past its idle time, but the last look was at 30, only 31 seconds
  // ago.
  Advance(kIdle / 2 + 1);
  // Another backup set is asked for, so the call can trigger a look without counting as use of the
  // watched client.
  Client(FreshBackupSetGuid());
  EXPECT_EQ(client->openStreamCount(), 1u) << "idle, but the last look is too recent";
  // At 91 seconds the last look is 61 seconds old, so the next request for a client makes a new
  // one and closes the stream.
  Advance(kIdle / 2);
  Client(FreshBackupSetGuid());
  EXPECT_EQ(client->openStreamCount(), 0u) << "a look was due";
}

// ---- protection check ----

class TLogProtectionTest : public LiveUpdateTlogTest {
 protected:
  // Makes the folders directly instead of through a client, so that a case can choose any times
  // without moving the clock.
  void MakeTimeFolders(const std::string& guid, const std::vector<int64_t>& times) {
    for (int64_t time : times) {
      fs::create_directories(LiveLogsRoot(m_root) / guid / std::to_string(time) / "stream1");
    }
  }
  // Database properties of the backup set: no job list, or one job entry
  // with the given time (negative: without a time).
  void RecordJobs(const std::string& guid, bool withJobs, int64_t jobTime) {
    Indexing::DbProps props;
    if (withJobs) {
      LxMessageBase& job = props.AddToList(Indexing::DbProps::kJobs);
      job.SetString(Indexing::DbJobInfo::kAppGuid, "app-" + guid);
      // A negative time leaves the field out altogether, which is not the same as recording a time
      // of 0.
      if (jobTime >= 0) job.SetInt64(Indexing::DbJobInfo::kJobTime, jobTime);
    }
    // A failed assertion leaves only this helper; the calling test would run on.
    ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(guid, guid), props), 0);
  }
};

TEST_F(TLogProtectionTest, ATimeFolderNotBelowTheRecordedTimeIsToProtect) {
  // With a recorded time of 1700000050, folder 1700000000 lies below it and is protected, while
  // 1700000100 and 1700000050 itself are not. A job without a time protects nothing; without any
  // job list the answer is false.
  struct Case {
    const char* name;
    std::vector<int64_t> folders;  // none: no live-log folder at all
    bool withJobs;
    int64_t jobTime;
    bool toProtect;
    size_t protectedLogged;
  } cases[] = {
      {"no live-log folder", {}, true, 1700000050, false, 0},
      {"no job list", {1700000000}, false, 0, false, 0},
      {"one folder below, one above", {1700000000, 1700000100}, true, 1700000050, true, 1},
      {"the one folder below", {1700000000}, true, 1700000050, false, 1},
      {"a folder equal to the time", {1700000050}, true, 1700000050, true, 0},
      {"a job without time", {1700000000}, true, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string guid = FreshBackupSetGuid();
    MakeTimeFolders(guid, c.folders);
    RecordJobs(guid, c.withJobs, c.jobTime);
    EvDebugCapture log;
    // Starts as the opposite of the expected answer, so an output that was never set fails the
    // case.
    bool toProtect = !c.toProtect;
    ASSERT_FALSE(Client(guid)->isTLogToProtect(toProtect).IsError());
    EXPECT_EQ(toProtect, c.toProtect);
    EXPECT_EQ(log.Count("is already protected."), c.protectedLogged);
    if (c.protectedLogged != 0) {
      // In both cases that expect a line, the protected folder is 1700000000, so the name can be
      // written out here.
      EXPECT_TRUE(log.Contains("TimeStamp folder[" +
                               (LiveLogsRoot(m_root) / guid / "1700000000").string() +
                               "] is already protected."));
    }
  }
}

TEST_F(TLogProtectionTest, UnreadablePropertiesAreTheReadError) {
  // No RecordJobs call follows for this guid, so there are no properties to read. This differs
  // from properties without a job list, which are no error.
  const std::string guid = FreshBackupSetGuid();
  MakeTimeFolders(guid, {kStart});
  bool toProtect = true;
  const CUrError err = Client(guid)->isTLogToProtect(toProtect);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_FALSE(toProtect);
}

}  // namespace
}  // namespace I2
