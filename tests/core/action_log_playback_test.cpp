// The action-log reading loop and the list of a stream's pending logs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/idx_lucene_app.h"
#include "platform/base/ev_debug.h"
#include "platform/files/path_utils.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_backup.h"
#include "job_test_app.h"
#include "temp_data_root.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using databrowse::DatabaseInfo;
using Indexing::StreamInfo;
using testing::JobScript;
using testing::JobTestApp;

// What a test log holds: command lists by size, -1 for a message of another
// kind; an end-of-log message closes it when `end` is set.
struct LogSpec {
  // The order is the order of the records: {-1, 0, 3} writes one LogHeader, then a list without
  // commands, then a list of three commands.
  std::vector<int> lists;
  // When false the file still ends on a whole record, which playback accepts; only a cut inside a
  // record is an error.
  bool end = true;
};

// These values are repeated elsewhere and must change together: group1, db1 and 42 are also given
// to m_job, and all of them return as directory names in LogPath,
// client1/2/group1/42/db1/s1/default/p0.
StreamInfo MakeStream() {
  StreamInfo stream;
  stream.SetUInt64(StreamInfo::kJobId, 42);
  stream.SetString(StreamInfo::kClientName, "client1");
  stream.SetUInt32(StreamInfo::kDeploymentNumber, 2);
  stream.SetString(StreamInfo::kDbGroup, "group1");
  stream.SetString(StreamInfo::kStreamId, "s1");
  // A reference into the stream's nested message, so the names set through it become part of the
  // returned stream.
  LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
  database.SetString(DatabaseInfo::kDbName, "db1");
  database.SetString(DatabaseInfo::kView, "default");
  database.SetString(DatabaseInfo::kPart, "p0");
  return stream;
}

// Each test writes a real log file with WriteLog and reads it back with Play. JobScript steers the
// application from outside: a test sets its fail, quit or skip fields before Play and reads its
// call records afterwards. GoogleTest builds a new fixture for each test, so counters and job
// state start afresh.
class ActionLogPlaybackTest : public ::testing::Test {
 protected:
  // m_script is declared before m_app and therefore exists when it is passed in. The constructor
  // body runs after all members are built, so &m_job already points to a complete object although
  // m_job is declared after m_app.
  ActionLogPlaybackTest() : m_app(m_script) { m_app.SetJobInfoObject(&m_job); }

  // Each call uses the same path, so a test cannot hold two different logs side by side. The
  // checks are EXPECT, since the ASSERT macros need a function that returns void.
  std::string WriteLog(const LogSpec& spec) {
    const std::string path = (m_data.root() / "test.log").string();
    ActionLogWriter writer;
    EXPECT_FALSE(writer.Open(path).IsError());
    for (int size : spec.lists) {
      if (size < 0) {
        EXPECT_FALSE(writer.Append(Indexing::LogHeader()).IsError());
        continue;
      }
      Indexing::IdxCommandList list;
      for (int i = 0; i < size; ++i) {
        // The commands of a list are told apart by their type, counted from 0 again in each list:
        // a list of 3 gets types 0, 1 and 2.
        list.AddToList(Indexing::IdxCommandList::kCommands).SetInt32(Indexing::IdxCommand::kType, i);
      }
      EXPECT_FALSE(writer.Append(list).IsError());
    }
    if (spec.end) {
      EXPECT_FALSE(writer.Append(Indexing::EndOfLog()).IsError());
    }
    // Closed before the path is handed out, because callers read the file or cut its end right
    // away.
    EXPECT_FALSE(writer.Close().IsError());
    return path;
  }

  // A new reader is made for each call. Its constructor returns no error, so a missing file shows
  // up only in the result of PlayActionLog.
  CUrError Play(const std::string& path) {
    LxMessageBaseFileHandler reader(path);
    return m_app.PlayActionLog(m_stream, reader, m_itemCount, m_skipped);
  }

  testing::TempDataRoot m_data;
  JobScript m_script;
  JobTestApp m_app;
  BackupJobInfo m_job{"job42", "group1", "db1", 42};
  StreamInfo m_stream = MakeStream();
  // Starts at a value no test expects, to prove that playback sets the count instead of adding to
  // it: five commands must give 5, not 104.
  unsigned long m_itemCount = 99;
  unsigned long long m_skipped = 0;
};

// Items are counted per command, not per record: lists of 3 and 2 give 5, while a LogHeader and an
// empty list add nothing. The caller's count and the job's added item count must agree, so a
// command counted twice on the way to the job would fail here.
TEST_F(ActionLogPlaybackTest, PlaysEveryCommandAndCountsThemOnce) {
  struct Case {
    const char* name;
    LogSpec log;
    int commands;
    unsigned long items;
  } cases[] = {
      {"two lists and end", {{3, 2}, true}, 5, 5},
      {"no end-of-log message", {{3, 2}, false}, 5, 5},
      {"empty list and other message", {{-1, 0, 3}, true}, 3, 3},
      {"nothing after the end", {{}, true}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, because m_app was built on this very object; the assignment clears the
    // call count of the previous case.
    m_script = JobScript();
    // A job of its own for each case keeps items added by an earlier case out of the expected
    // count.
    BackupJobInfo job("job42", "group1", "db1", 42);
    m_app.SetJobInfoObject(&job);
    const CUrError err = Play(WriteLog(c.log));
    EXPECT_FALSE(err.IsError()) << err.AsString();
    EXPECT_EQ(m_script.commandCalls, c.commands);
    EXPECT_EQ(m_itemCount, c.items);
    EXPECT_EQ(job.GetAddedItemCount(), c.items);
  }
}

// Each command records the database it ran against as name/view/part, so a list of two commands
// leaves two equal entries.
TEST_F(ActionLogPlaybackTest, CommandsSeeTheStreamsDatabaseAndStreamIdIsKept) {
  ASSERT_FALSE(Play(WriteLog({{2}, true})).IsError());
  EXPECT_EQ(m_script.commandDatabases,
            (std::vector<std::string>{"db1/default/p0", "db1/default/p0"}));
  EXPECT_EQ(m_app.streamId(), "s1");
}

// Unlike the item count, the skipped count is a running total owned by the caller: 7 from before
// plus 3 commands with 2 skipped each gives 13.
TEST_F(ActionLogPlaybackTest, SkippedCountIsOnlyAddedTo) {
  m_skipped = 7;
  m_script.skippedPerCommand = 2;
  ASSERT_FALSE(Play(WriteLog({{3}, true})).IsError());
  EXPECT_EQ(m_skipped, 13u);
}

TEST_F(ActionLogPlaybackTest, CommandErrorStopsPlaybackWithoutCount) {
  m_script.failAtCommand = 4;  // the first command of the second list
  const CUrError err = Play(WriteLog({{3, 2}, true}));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 5);
  EXPECT_EQ(m_script.commandCalls, 4);
  // Four commands were called, but the failed one is not counted, which leaves the three of the
  // first list.
  EXPECT_EQ(m_itemCount, 3u);
  // The job receives its count only from a playback that ends without error, so the three commands
  // already played are not added.
  EXPECT_EQ(m_job.GetAddedItemCount(), 0u);
}

// The quit raised during command 4 is noticed before command 5, which is never called. Stopping
// this way is an error for the caller, and the job gets no items.
TEST_F(ActionLogPlaybackTest, QuitStopsAfterTheCurrentCommand) {
  m_script.quitAtCommand = 4;
  const CUrError err = Play(WriteLog({{3, 2}, true}));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Service shutdown or job quit detected stopping playback");
  EXPECT_EQ(m_script.commandCalls, 4);
  EXPECT_EQ(m_job.GetAddedItemCount(), 0u);
}

TEST_F(ActionLogPlaybackTest, LogCutInsideARecordIsError22NamingTheFile) {
  const std::string path = WriteLog({{3, 2}, true});
  // The five commands lie before the cut, so they are all played before the damage is met. That is
  // why 5 calls are expected together with an error and an unchanged job count.
  fs::resize_file(path, fs::file_size(path) - 5);  // inside the end-of-log record
  const CUrError err = Play(path);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_NE(FXErrorUtil::GetMessage(err).find(path), std::string::npos) << err.AsString();
  EXPECT_EQ(m_script.commandCalls, 5);
  EXPECT_EQ(m_job.GetAddedItemCount(), 0u);
}

// A file that cannot be read gives the same error number as a damaged one, but no command is
// reached.
TEST_F(ActionLogPlaybackTest, UnreadableLogIsError22) {
  const CUrError err = Play((m_data.root() / "missing.log").string());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(m_script.commandCalls, 0);
}

// The log is valid and holds three commands, so the error can only come from the missing job
// object, and it must come before the first command.
TEST_F(ActionLogPlaybackTest, WithoutBackupJobInformationNothingIsPlayed) {
  m_app.SetJobInfoObject(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(Play(WriteLog({{3}, true}))), 22);
  EXPECT_EQ(m_script.commandCalls, 0);
}

// This overload takes a path instead of a reader. The path does not exist, so success and an
// unchanged `handled` show that the file is not opened.
TEST_F(ActionLogPlaybackTest, PathFormOfTheBaseDoesNothing) {
  unsigned int handled = 3;
  EXPECT_FALSE(m_app.PlayActionLog("/no/such/log", 1, handled, 42, 0, &m_stream).IsError());
  EXPECT_EQ(handled, 3u);
}

// ---- Pending log files ----------------------------------------------------

class PendingLogFilesTest : public ActionLogPlaybackTest {
 protected:
  // The commit names stream s1 (view default, part p0) with `total` logs.
  void Commit(int64_t total) {
    Indexing::JobCommit commit;
    LxMessageBase& entry = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
    entry.SetString(Indexing::StreamFilesCount::kStreamId, "s1");
    entry.SetString(Indexing::StreamFilesCount::kView, "default");
    entry.SetString(Indexing::StreamFilesCount::kPart, "p0");
    // Logs are numbered from 1, so the total is also the number of the last log: 5 stands for logs
    // 1 to 5.
    entry.SetInt64(Indexing::StreamFilesCount::kNumLogFiles, total);
    m_job.UpdateJobCommitInfo(commit);
  }
  // A failed ASSERT in this helper leaves only the helper; the calling test is marked as failed
  // but goes on.
  void Played(uint32_t n) {
    ASSERT_FALSE(
        m_job.UpdateLastPlayedLog("s1", "default", "p0", Utils::makeLogfileName(n), 0).IsError());
  }
  // The expected place of log n, written out by hand from the values of MakeStream, so a change in
  // the order of the directory levels is noticed.
  std::string LogPath(uint32_t n) const {
    return (m_data.root() / "ActionLogs/client1/2/group1/42/db1/s1/default/p0" /
            Utils::makeLogfileName(n))
        .string();
  }
};

// With 5 logs committed and 3 played, 4 and 5 remain. Entries already in the vector are kept in
// front. No log file is created here, so the list comes from the job's numbers and not from a
// directory scan.
TEST_F(PendingLogFilesTest, AppendsTheLogsAfterTheLastPlayedInOrder) {
  Commit(5);
  for (uint32_t n = 1; n <= 3; ++n) Played(n);
  std::vector<std::string> files{"earlier"};
  ASSERT_FALSE(m_app.preparePendingLogFiles(&m_job, &m_stream, files).IsError());
  EXPECT_EQ(files, (std::vector<std::string>{"earlier", LogPath(4), LogPath(5)}));
}

// Without a played log the list starts at number 1, not 0.
TEST_F(PendingLogFilesTest, FromTheFirstLogWhenNoneIsPlayed) {
  Commit(2);
  std::vector<std::string> files;
  ASSERT_FALSE(m_app.preparePendingLogFiles(&m_job, &m_stream, files).IsError());
  EXPECT_EQ(files, (std::vector<std::string>{LogPath(1), LogPath(2)}));
}

TEST_F(PendingLogFilesTest, NothingWhenAllArePlayedOrTheTotalIsUnknown) {
  std::vector<std::string> files;
  // Not named by a commit yet: the total is unknown.
  EXPECT_FALSE(m_app.preparePendingLogFiles(&m_job, &m_stream, files).IsError());
  // An unknown total counts as nothing to do yet, not as an error.
  EXPECT_TRUE(files.empty());

  Commit(2);
  Played(1);
  Played(2);
  EXPECT_FALSE(m_app.preparePendingLogFiles(&m_job, &m_stream, files).IsError());
  EXPECT_TRUE(files.empty());
}

// The stream id becomes a directory level of the log path, where ".." would climb out, "a/b" would
// add a level and an empty text would drop one. The commit names only s1, and an unknown total
// alone gives success, so error 22 must come from the check of the name.
TEST_F(PendingLogFilesTest, StreamPartsThatAreNotPlainNamesAreRefused) {
  Commit(2);
  for (const char* streamId : {"..", "a/b", ""}) {
    SCOPED_TRACE(streamId);
    StreamInfo stream = m_stream;
    stream.SetString(StreamInfo::kStreamId, streamId);
    std::vector<std::string> files;
    EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.preparePendingLogFiles(&m_job, &stream, files)), 22);
    EXPECT_TRUE(files.empty());
  }
}

}  // namespace
}  // namespace I2
