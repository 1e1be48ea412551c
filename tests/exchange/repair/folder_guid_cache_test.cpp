// The folder GUID cache of the online correction: per job and stream, the
// current mailbox and the 50 before it.

#include <gtest/gtest.h>

#include <string>

#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "platform/base/ev_debug.h"
#include "support/scoped_debug_level.h"
#include "tests/exchange/repair/folder_guid_records.h"

namespace I2 {
namespace {

// Drives the process-wide folder GUID cache through its singleton: tests file records with Add and
// read them back with Lookup, which folds an error's number and message into the returned string,
// so that one string comparison covers hits and misses alike. The fixture destroys the instance
// before and after each test, so no records leak from one case into the next. The order of filing
// matters, because a change of mailbox within a stream is what turns the current record into a
// previous one.
constexpr uint64_t kJob = 41;

class FolderGUIDCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { IdxExchangeFolderGUIDCache::Destroy(); }
  void TearDown() override { IdxExchangeFolderGUIDCache::Destroy(); }

  static IdxExchangeFolderGUIDCache& Cache() { return *IdxExchangeFolderGUIDCache::Instance(); }
  // A failed ASSERT returns from Add only; the calling test carries on.
  static void Add(AutoCorrectDoc doc) { ASSERT_FALSE(Cache().addToCache(doc).IsError()); }
  // The lnks found for the folder, or the error's text.
  static std::string Lookup(const std::string& parentGUID, uint64_t jobId = kJob,
                            const std::string& streamId = "s1") {
    std::string lnks;
    const CUrError err = Cache().getParentLnks(jobId, streamId, "ANY", parentGUID, lnks);
    return err.IsError() ? "error " + std::to_string(FXErrorUtil::GetErrNo(err)) + ": " +
                               FXErrorUtil::GetMessage(err)
                         : lnks;
  }
};

TEST_F(FolderGUIDCacheTest, AStreamKeepsTheCurrentMailboxAndFiftyBeforeIt) {
  ScopedDebugLevel level(2);
  EvDebugCapture log;
  // 52 mailboxes, M0 to M51: M51 is the current one, M1 to M50 are the fifty before it, and M0 has
  // been pushed out.
  for (int m = 0; m < 52; ++m) {
    Add(FolderDoc(kJob, "s1", "M" + std::to_string(m), "F" + std::to_string(m)));
  }
  EXPECT_EQ("error 1001: Failed to find objectGUID[F0] in the pervious mailbox guids",
            Lookup("F0"));
  EXPECT_EQ("\\R\\{M1}\\F1", Lookup("F1"));
  EXPECT_EQ("\\R\\{M51}\\F51", Lookup("F51"));
  EXPECT_TRUE(log.Contains("Popped mailboxGUID[M0]"));
  EXPECT_FALSE(log.Contains("Popped mailboxGUID[M1]"));
}

TEST_F(FolderGUIDCacheTest, TheNewestPreviousRecordWinsOverOlderOnesAndTheCurrent) {
  Add(FolderDoc(kJob, "s1", "A", "X", "a"));
  Add(FolderDoc(kJob, "s1", "B", "X", "b"));
  Add(FolderDoc(kJob, "s1", "C", "X", "c"));
  // C is current, A and B are previous. B is met before A, and the current record answers only for
  // a folder that no previous one holds, as Y shows.
  EXPECT_EQ("b", Lookup("X"));
  Add(FolderDoc(kJob, "s1", "C", "Y", "c-only"));
  EXPECT_EQ("c-only", Lookup("Y"));
}

TEST_F(FolderGUIDCacheTest, AMailboxThatComesBackStartsAFreshCurrentRecord) {
  Add(FolderDoc(kJob, "s1", "A", "X", "a-old"));
  Add(FolderDoc(kJob, "s1", "B", "Y", "b"));
  // A's return does not reopen its earlier record: X is still found in that one, while Z goes into
  // a new one.
  Add(FolderDoc(kJob, "s1", "A", "Z", "a-new"));
  Add(FolderDoc(kJob, "s1", "A", "Z", "a-newer"));  // a repeated folder overwrites
  EXPECT_EQ("a-old", Lookup("X"));
  EXPECT_EQ("a-newer", Lookup("Z"));
}

TEST_F(FolderGUIDCacheTest, JobsAndStreamsKeepTheirFoldersApart) {
  Add(FolderDoc(kJob, "s1", "A", "X", "job41-s1"));
  Add(FolderDoc(kJob, "s2", "A", "X", "job41-s2"));
  Add(FolderDoc(kJob + 1, "s1", "A", "X", "job42-s1"));
  EXPECT_EQ("job41-s1", Lookup("X"));
  EXPECT_EQ("job41-s2", Lookup("X", kJob, "s2"));
  EXPECT_EQ("job42-s1", Lookup("X", kJob + 1));
  EXPECT_EQ("error 1001: Failed to find job[7] in the jobStreamObjectGUIDCache", Lookup("X", 7));
  EXPECT_EQ("error 1001: Failed to find stream[s3] in the streamObjectGUIDMap",
            Lookup("X", kJob, "s3"));
}

TEST_F(FolderGUIDCacheTest, TheEndOfAJobsPlaybackDropsOnlyThatJob) {
  ScopedDebugLevel level(2);
  EvDebugCapture log;
  Add(FolderDoc(kJob, "s1", "A", "X"));
  Add(FolderDoc(kJob, "s2", "A", "X"));
  Add(FolderDoc(kJob + 1, "s1", "A", "X"));
  // Ending a job that filed nothing succeeds and logs no deletion.
  EXPECT_FALSE(Cache().jobPlaybackDone(999).IsError());
  EXPECT_FALSE(log.Contains("Deleting job[999] object"));
  EXPECT_FALSE(Cache().jobPlaybackDone(kJob).IsError());
  EXPECT_EQ("error 1001: Failed to find job[41] in the jobStreamObjectGUIDCache", Lookup("X"));
  EXPECT_EQ("\\R\\{A}\\X", Lookup("X", kJob + 1));
  for (const char* line : {"jobPlaybackDone() called for jobId[41]", "Deleting job[41] object",
                           "Deleting stream[s1]", "Deleting stream[s2]"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  Add(FolderDoc(kJob, "s1", "B", "Y"));  // a job filing again starts afresh
  EXPECT_EQ("\\R\\{B}\\Y", Lookup("Y"));
  // The job exists again, so the miss is now reported for the folder, not for the job.
  EXPECT_EQ("error 1001: Failed to find objectGUID[X] in the pervious mailbox guids", Lookup("X"));
}

}  // namespace
}  // namespace I2
