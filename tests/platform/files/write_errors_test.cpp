// Every way the platform writes a file, meeting a write or read that fails:
// the caller hears of the first error, and the file's name holds what it
// held before (nothing, or the old content), never a part of the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/settings_file.h"
#include "platform/files/buffered_file_writer.h"
#include "platform/files/directory_lock.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/ur_file.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/services/restore_result_processor.h"
#include "support/file_size_cap.h"
#include "support/temp_dir.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;

// Far more than the cap below lets a file hold.
constexpr size_t kBytes = 10000;
constexpr rlim_t kCap = 4096;
const std::string kOld = "old content\n";

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a failed site leaves at the name it writes.
enum class Leaves {
  kNothing,     // no file at all
  kOldContent,  // the file that was there, untouched
  kNoMarker,    // the cache is not marked finished, and its results are gone
  kWholeRecords,  // an action log cut back to its last whole record (here: none)
};

struct Site {
  const char* what;
  // Writes below dir; the name it writes is dir/name.
  std::function<CUrError(const fs::path& dir)> run;
  const char* name;
  Leaves leaves;
  int error = EFBIG;  // the errno number the caller must hear
  bool capped = true; // runs under the file-size cap
};

CUrError BufferedClose(const fs::path& dir) {
  // The whole stream is still buffered when Close writes it out.
  BufferedFileWriter writer;
  CUrError err = writer.CreateAnew((dir / "out").string(), 0644);
  const std::string data(kBytes, 'b');
  if (!err.IsError()) err = writer.Write(data.data(), data.size());
  if (!err.IsError()) err = writer.Close();
  if (err.IsError()) ::unlink((dir / "out").c_str());
  return err;
}

CUrError BufferedErrorLetPass(const fs::path& dir) {
  // A caller that lets a failed write pass still hears of it at the close.
  BufferedFileWriter writer(64);
  CUrError err = writer.CreateAnew((dir / "out").string(), 0644);
  if (err.IsError()) return err;
  const std::string data(kBytes, 'b');
  (void)writer.Write(data.data(), data.size());
  err = writer.Close();
  if (err.IsError()) ::unlink((dir / "out").c_str());
  return err;
}

CUrError Replace(const fs::path& dir) {
  return CUrFile::ReplaceWhole((dir / "whole").string(), std::string(kBytes, 'r'));
}

CUrError Copy(const fs::path& dir) {
  return CUrFile::CopyAnew((dir / "source").string(), (dir / "copy").string(), 0644);
}

CUrError CopyUnreadable(const fs::path& dir) {
  // A directory opens for reading, and fails the first read (EISDIR).
  fs::create_directories(dir / "sourcedir");
  return CUrFile::CopyAnew((dir / "sourcedir").string(), (dir / "copy").string(), 0644);
}

CUrError Settings(const fs::path& dir) {
  return Utils::ReplaceFileDurably((dir / "settings.conf").string(),
                                   "A=" + std::string(kBytes, 's') + "\n");
}

CUrError ActionLog(const fs::path& dir) {
  ActionLogWriter writer;
  CUrError err = writer.Open((dir / "ActionLog_0000000001.log").string());
  Indexing::StreamInfo header;
  header.SetString(Indexing::StreamInfo::kClientName, std::string(kBytes, 'a'));
  if (!err.IsError()) err = writer.Append(header);
  if (!err.IsError()) err = writer.Close();
  return err;
}

CUrError VectorRecords(const fs::path& dir) {
  RestoreVectorFile records(dir.string(), std::string(REST_VEC_FILE_NAME) + "_1");
  CUrError err = records.InitializeRestoreVectorFile(true, nullptr);
  RestoreRecord record;
  for (size_t i = 0; !err.IsError() && i * RestoreRecord::kSize < kBytes; ++i) {
    err = records.AddRecord(record, nullptr);
  }
  if (!err.IsError()) err = records.Close();
  return err;
}

CUrError VectorRecordsPastTheBuffer(const fs::path& dir) {
  // The buffer of 1 MiB is written while records are added: the caller
  // stops at that error and closes what it has.
  RestoreVectorFile records(dir.string(), std::string(REST_VEC_FILE_NAME) + "_1");
  CUrError err = records.InitializeRestoreVectorFile(true, nullptr);
  RestoreRecord record;
  for (size_t i = 0; !err.IsError() && i * RestoreRecord::kSize < (size_t{1} << 20) + kBytes;
       ++i) {
    err = records.AddRecord(record, nullptr);
  }
  const CUrError closed = records.Close();
  return err.IsError() ? err : closed;
}

CUrError RestoreResults(const fs::path& dir) {
  databrowse::BrowseRequest request;
  RestoreResultProcessor results;
  bool cached = false;
  CUrError err = results.Initialize(request, nullptr, nullptr, dir.string(), cached);
  DM2ContentIndexing::GResultItem item;
  item.SetString(DM2ContentIndexing::GResultItem::kUrl, std::string(kBytes, 'u'));
  if (!err.IsError()) err = results.ProcessResultItem(item, '\\');
  if (!err.IsError()) err = results.Finalize();
  return err;
}

TEST(WriteErrorsTest, EveryWriterReportsTheFirstErrorAndLeavesNoPartFile) {
  const std::vector<Site> sites = {
      {"buffered file, flushed at the close", BufferedClose, "out", Leaves::kNothing},
      {"buffered file, a failed write let pass", BufferedErrorLetPass, "out", Leaves::kNothing},
      {"file replaced whole", Replace, "whole", Leaves::kOldContent},
      {"file copied", Copy, "copy", Leaves::kNothing},
      {"file copied from a source that fails to read", CopyUnreadable, "copy", Leaves::kNothing,
       EISDIR, false},
      {"settings file", Settings, "settings.conf", Leaves::kOldContent},
      {"action log", ActionLog, "ActionLog_0000000001.log", Leaves::kWholeRecords},
      {"restore vector records", VectorRecords, "RestoreVector_1", Leaves::kNothing},
      {"restore vector records past the write buffer", VectorRecordsPastTheBuffer,
       "RestoreVector_1", Leaves::kNothing},
      {"restore results", RestoreResults, RestoreResultProcessor::kResultsFile,
       Leaves::kNoMarker},
  };
  for (const Site& site : sites) {
    SCOPED_TRACE(site.what);
    testing::TempDir tmp{"idxwriteerr"};
    ASSERT_FALSE(tmp.path().empty());
    const fs::path name = tmp.path() / site.name;
    if (site.leaves == Leaves::kOldContent) std::ofstream(name, std::ios::binary) << kOld;
    // What a copy reads, made whole before the cap.
    std::ofstream(tmp.path() / "source", std::ios::binary) << std::string(kBytes, 'c');

    CUrError err;
    if (site.capped) {
      testing::FileSizeCap cap(kCap);
      ASSERT_TRUE(cap.ok());
      err = site.run(tmp.path());
    } else {
      err = site.run(tmp.path());
    }

    EXPECT_EQ(FXErrorUtil::GetErrNo(err), site.error) << err.AsString();
    switch (site.leaves) {
      case Leaves::kNothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
        break;
      case Leaves::kOldContent:
        EXPECT_EQ(Content(name), kOld);
        break;
      case Leaves::kWholeRecords:
        EXPECT_EQ(Content(name), "");
        break;
      case Leaves::kNoMarker:
        EXPECT_FALSE(fs::exists(tmp.path() / RestoreResultProcessor::kCompleteMarker));
        EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
        break;
    }
    // Neither a temporary file nor anything else is left beside the name.
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
      const std::string left = entry.path().filename().string();
      const bool expected = left == "source" || left == "sourcedir" || left == site.name ||
                            left == DirectoryLock::kLockFileName;
      EXPECT_TRUE(expected) << "left behind: " << left;
    }
  }
}

}  // namespace
}  // namespace I2
