// Every place where the platform creates, appends to or replaces a file (and
// where the database reads its own files back), with a link planted at each
// name it writes: to an outside file that exists, and dangling. The outside
// file keeps its content, the dangling one is never made, and the place
// either works with a file of its own at the name or fails saying why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/settings_file.h"
#include "platform/files/directory_lock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/ur_file.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/restore_vector.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/restore_result_processor.h"
#include "support/temp_dir.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a place does with a link at a name it writes or reads.
enum class Outcome {
  kReplaced,  // works: a regular file of its own now has the name
  kTemporary, // works: the name was a temporary file of its own, renamed since
  kRefused,   // fails with an error naming the file; the link stays
  kDropped,   // a log line that has nowhere to go: lost, the link stays
};

// The database the database sites work on.
constexpr char kGroup[] = "G";
constexpr char kName[] = "N";
constexpr char kDbFolder[] = "Index/isclient/2/G/N";
constexpr char kLiveTxn[] = "livetxn";

Indexing::IdxLiveUpdateReq LiveUpdate(int64_t txnId) {
  Indexing::IdxLiveUpdateReq request;
  request.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, kGroup);
  request.GetMessage(Indexing::IdxLiveUpdateReq::kDatabase)
      .SetString(databrowse::DatabaseInfo::kDbName, kName);
  request.SetInt64(Indexing::IdxLiveUpdateReq::kTxnId, txnId);
  return request;
}

// Properties another party would want the database to take for its own.
std::string ForeignProps() {
  Indexing::DbProps props;
  props.SetInt64(Indexing::DbProps::kStatsUpdateTime, 99);
  return props.ToXml();
}

CUrError LogLines(const fs::path& dir) {
  const std::string saved = EvDebug::LogDirectory();
  EvDebug::SetLogDirectory(dir.string());
  {
    EvDebug process;
    process.Debug("test", "a line of the process log");
    EvDebug job;
    EvDebugFileInstance instance;
    job.initialize(&instance, EvDebug::getLogId("IndexServer"), 4711, false, "");
    job.Debug("test", "a line of the job's log");
  }
  EvDebug::SetLogDirectory(saved);
  return CUrError::Success();
}

CUrError BuildVector(const fs::path& dir) {
  RestoreVector vector(dir.string());
  CUrError err = vector.InitializeRestoreVector(true);
  if (err.IsError()) return err;
  RestoreVectorFile records(dir.string(), std::string(REST_VEC_FILE_NAME) + "_1");
  err = records.InitializeRestoreVectorFile(true, nullptr);
  RestoreRecord record;
  if (!err.IsError()) err = records.AddRecord(record, nullptr);
  if (!err.IsError()) err = records.Close();
  Indexing::RestoreVectorInfo info;
  if (!err.IsError()) err = vector.WriteHeaderFile(&info);
  return err;
}

CUrError CacheRestoreResults(const fs::path& dir) {
  databrowse::BrowseRequest request;
  RestoreResultProcessor results;
  bool cached = false;
  CUrError err = results.Initialize(request, nullptr, nullptr, dir.string(), cached);
  if (!err.IsError()) err = results.Finalize();
  return err;
}

CUrError WriteActionLog(const fs::path& dir) {
  ActionLogWriter writer;
  CUrError err = writer.Open((dir / "ActionLog_0000000001.log").string());
  if (!err.IsError()) err = writer.Append(Indexing::EndOfLog());
  if (!err.IsError()) err = writer.Close();
  return err;
}

CUrError StoreProps(const fs::path&) {
  return IdxLuceneDbManager::Instance()->UpdateDbPropsCloudLaptopStatsUpdateTime(
      db_params_t(kGroup, kName), 7);
}

CUrError ReadProps(const fs::path&) {
  Indexing::DbProps props;
  CUrError err = IdxLuceneDbManager::Instance()->ReadDbPropsFromDisk(kGroup, kName, "", props);
  if (!err.IsError() && props.GetInt64(Indexing::DbProps::kStatsUpdateTime) == 99) {
    ADD_FAILURE() << "the properties were taken from the outside file";
  }
  return err;
}

CUrError StoreLiveTxn(const fs::path&) {
  Indexing::IdxLiveUpdateReq request = LiveUpdate(42);
  return IdxLuceneDbManager::Instance()->UpdateDbPropsLiveTransaction(&request);
}

CUrError ReadLiveTxn(const fs::path&) {
  const int64_t txn = IdxLuceneDbManager::Instance()->GetLastLiveTransaction(kGroup, kName);
  if (txn == 77) return CUrError::Success();  // the outside file's number
  return FXERR(22, "No live transaction read from [%s] (%lld)", kLiveTxn,
               static_cast<long long>(txn));
}

CUrError AppendTo(const fs::path& dir, const char* mode) {
  CUrFile file;
  CUrError err = file.Open((dir / "appended.txt").string(), mode);
  if (!err.IsError()) err = file.Write("new", 3);
  return err;
}

struct Site {
  const char* what;
  const char* folder;  // under the data root, where the place writes
  std::function<CUrError(const fs::path& folder)> run;
  const char* name;  // the name the link is planted at
  Outcome ifTarget;  // the link leads to an outside file
  Outcome ifDangling;
  const char* outside = "keep";  // what the outside file holds
};

class SafeCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = IdxLuceneDbManager::Instance();
    db->Reset();
    fs::create_directories(root);
    fs::create_directories(outside);
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, root.string());
    db->SetIndexServerClientName("isclient");
  }
  void TearDown() override {
    db->Reset();
    Utils::ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
  }

  IdxLuceneDbManager* db = nullptr;
  testing::TempDir base{"safecreate"};
  fs::path root = base.path() / "root";
  fs::path outside = base.path() / "outside";
};

TEST_F(SafeCreationTest, NoPlaceWritesOrReadsThroughALinkAtItsFile) {
  const std::vector<Site> sites = {
      {"process log, appended", "logs", LogLines, "IdxLuceneApp.log", Outcome::kDropped,
       Outcome::kDropped},
      {"job log, appended", "logs", LogLines, "IndexServer_4711.log", Outcome::kDropped,
       Outcome::kDropped},
      {"restore directory lock", "rv", BuildVector, DirectoryLock::kLockFileName,
       Outcome::kRefused, Outcome::kRefused},
      {"restore vector records", "rv", BuildVector, "RestoreVector_1", Outcome::kReplaced,
       Outcome::kReplaced},
      {"restore vector header", "rv", BuildVector, REST_VEC_HEADER_NAME, Outcome::kReplaced,
       Outcome::kReplaced},
      {"restore vector header, temporary", "rv", BuildVector, "RestoreVectorHeader.xml.tmp",
       Outcome::kTemporary, Outcome::kTemporary},
      {"restore results", "cache", CacheRestoreResults, RestoreResultProcessor::kResultsFile,
       Outcome::kReplaced, Outcome::kReplaced},
      {"restore results marker", "cache", CacheRestoreResults,
       RestoreResultProcessor::kCompleteMarker, Outcome::kReplaced, Outcome::kReplaced},
      {"restore results marker, temporary", "cache", CacheRestoreResults,
       "restoreresults.complete.tmp", Outcome::kTemporary, Outcome::kTemporary},
      {"action log", "logs", WriteActionLog, "ActionLog_0000000001.log", Outcome::kReplaced,
       Outcome::kReplaced},
      // Stored properties are read first: an outside file there is refused.
      {"database properties, stored", kDbFolder, StoreProps, IdxLuceneDbManager::kDbPropsFileName, Outcome::kRefused,
       Outcome::kReplaced},
      {"database properties, temporary", kDbFolder, StoreProps, "dbprops.xml.tmp",
       Outcome::kTemporary, Outcome::kTemporary},
      {"database properties, read", kDbFolder, ReadProps, IdxLuceneDbManager::kDbPropsFileName, Outcome::kRefused,
       Outcome::kRefused, nullptr},
      {"live transaction, stored", kDbFolder, StoreLiveTxn, kLiveTxn, Outcome::kReplaced,
       Outcome::kReplaced},
      {"live transaction, temporary", kDbFolder, StoreLiveTxn, "livetxn.tmp", Outcome::kTemporary,
       Outcome::kTemporary},
      {"live transaction, read", kDbFolder, ReadLiveTxn, kLiveTxn, Outcome::kRefused,
       Outcome::kRefused, "77\n"},
      {"settings file", "conf",
       [](const fs::path& dir) {
         return Utils::ReplaceFileDurably((dir / "settings.conf").string(), "A=1\n");
       },
       "settings.conf", Outcome::kReplaced, Outcome::kReplaced},
      {"file appended to", "files", [](const fs::path& dir) { return AppendTo(dir, "a"); },
       "appended.txt", Outcome::kRefused, Outcome::kRefused},
      {"file truncated", "files", [](const fs::path& dir) { return AppendTo(dir, "w"); },
       "appended.txt", Outcome::kRefused, Outcome::kRefused},
      {"file copied", "files",
       [this](const fs::path& dir) {
         std::ofstream(base.path() / "source") << "copied";
         return CUrFile::CopyAnew((base.path() / "source").string(), (dir / "copy").string(),
                                  0644);
       },
       "copy", Outcome::kReplaced, Outcome::kReplaced},
  };
  for (const Site& site : sites) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(site.what) + (dangling ? ", dangling link" : ", link to a file"));
      fs::remove_all(root);
      fs::remove_all(outside);
      const fs::path folder = root / site.folder;
      fs::create_directories(folder);
      fs::create_directories(outside);
      const fs::path victim = outside / "victim";
      const std::string kept = site.outside ? site.outside : ForeignProps();
      std::ofstream(victim) << kept;
      const fs::path target = dangling ? outside / "missing" : victim;
      fs::create_symlink(target, folder / site.name);

      const CUrError err = site.run(folder);

      EXPECT_EQ(Content(victim), kept);
      EXPECT_FALSE(fs::exists(outside / "missing"));
      switch (dangling ? site.ifDangling : site.ifTarget) {
        case Outcome::kReplaced:
          EXPECT_FALSE(err.IsError()) << err.AsString();
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / site.name)));
          break;
        case Outcome::kTemporary:
          EXPECT_FALSE(err.IsError()) << err.AsString();
          EXPECT_FALSE(fs::exists(fs::symlink_status(folder / site.name)));
          break;
        case Outcome::kRefused:
          EXPECT_TRUE(err.IsError());
          EXPECT_NE(err.AsString().find(site.name), std::string::npos) << err.AsString();
          EXPECT_TRUE(fs::is_symlink(folder / site.name));
          break;
        case Outcome::kDropped:
          EXPECT_TRUE(fs::is_symlink(folder / site.name));
          break;
      }
    }
  }
}

// A link planted at a directory of the database, to a directory outside
// the data root: its files are refused there, not written outside.
TEST_F(SafeCreationTest, NoDatabaseFileLandsOutsideThroughALinkAtItsDirectory) {
  const struct {
    const char* what;
    const char* link;  // below the data root
    std::function<CUrError(const fs::path&)> run;
  } sites[] = {
      {"properties, database directory", kDbFolder, StoreProps},
      {"properties, group directory", "Index/isclient/2/G", StoreProps},
      {"live transaction, database directory", kDbFolder, StoreLiveTxn},
  };
  for (const auto& site : sites) {
    SCOPED_TRACE(site.what);
    fs::remove_all(root);
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories((root / site.link).parent_path());
    fs::create_directory_symlink(outside, root / site.link);

    const CUrError err = site.run(root / site.link);

    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22) << err.AsString();
    EXPECT_NE(err.AsString().find("lies outside the index area"), std::string::npos)
        << err.AsString();
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// A pipe planted at a name a place writes, with a reader on it so that an
// open for writing would succeed: no place writes into it or waits on it.
// A place either refuses it, naming the file, or puts a file of its own in
// its place by a rename; a log line that meets it is lost.
TEST_F(SafeCreationTest, NoPlaceWritesIntoAPipeAtItsFile) {
  struct PipeSite {
    const char* what;
    const char* folder;
    std::function<CUrError(const fs::path& folder)> run;
    const char* name;
    Outcome outcome;  // kReplaced, kRefused or kDropped
  };
  const std::vector<PipeSite> sites = {
      {"job log, appended", "logs", LogLines, "IndexServer_4711.log", Outcome::kDropped},
      {"restore directory lock", "rv", BuildVector, DirectoryLock::kLockFileName,
       Outcome::kRefused},
      {"restore vector records", "rv", BuildVector, "RestoreVector_1", Outcome::kRefused},
      {"restore vector header, temporary", "rv", BuildVector, "RestoreVectorHeader.xml.tmp",
       Outcome::kRefused},
      {"restore vector header", "rv", BuildVector, REST_VEC_HEADER_NAME, Outcome::kReplaced},
      {"restore results", "cache", CacheRestoreResults, RestoreResultProcessor::kResultsFile,
       Outcome::kRefused},
      {"action log", "logs", WriteActionLog, "ActionLog_0000000001.log", Outcome::kRefused},
      {"live transaction, temporary", kDbFolder, StoreLiveTxn, "livetxn.tmp", Outcome::kRefused},
      {"settings file", "conf",
       [](const fs::path& dir) {
         return Utils::ReplaceFileDurably((dir / "settings.conf").string(), "A=1\n");
       },
       "settings.conf", Outcome::kReplaced},
      {"file appended to", "files", [](const fs::path& dir) { return AppendTo(dir, "a"); },
       "appended.txt", Outcome::kRefused},
      {"file appended to and read", "files",
       [](const fs::path& dir) { return AppendTo(dir, "a+"); }, "appended.txt",
       Outcome::kRefused},
      {"file updated", "files", [](const fs::path& dir) { return AppendTo(dir, "r+"); },
       "appended.txt", Outcome::kRefused},
      {"file truncated", "files", [](const fs::path& dir) { return AppendTo(dir, "w"); },
       "appended.txt", Outcome::kRefused},
      {"file copied", "files",
       [this](const fs::path& dir) {
         std::ofstream(base.path() / "source") << "copied";
         return CUrFile::CopyAnew((base.path() / "source").string(), (dir / "copy").string(),
                                  0644);
       },
       "copy", Outcome::kRefused},
  };
  for (const PipeSite& site : sites) {
    SCOPED_TRACE(site.what);
    fs::remove_all(root);
    const fs::path folder = root / site.folder;
    fs::create_directories(folder);
    const fs::path pipe = folder / site.name;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const CUrError err = site.run(folder);

    char got[16];
    EXPECT_LE(::read(reader, got, sizeof(got)), 0) << "something was written into the pipe";
    ::close(reader);
    switch (site.outcome) {
      case Outcome::kReplaced:
        EXPECT_FALSE(err.IsError()) << err.AsString();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pipe)));
        break;
      case Outcome::kRefused:
        EXPECT_TRUE(err.IsError());
        EXPECT_NE(err.AsString().find(site.name), std::string::npos) << err.AsString();
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
        break;
      default:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
        break;
    }
  }
}

}  // namespace
}  // namespace I2
