/*
 * Tests the external sorter TVarlenSortCache and the fixed byte layout of the RestoreRecord values
 * it is fed. A sorter is driven in a strict order: initialise, set the memory budget, add the key
 * fields of an entry and store its value, close, then fetch the first and the following values
 * until a call returns nonzero. Small budgets make it spill sorted runs into a temporary
 * directory, which the tests then cut short, starve of room or plant links in. Records carry their
 * storing position or key, so that the output shows lost, doubled or misplaced entries.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/restore_record.h"
#include "platform/files/varlen_sort_cache.h"
#include "support/file_size_cap.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using I2::RestoreRecord;
using I2::TVarlenSortCache;
using I2::testing::TempDir;

// Counts what lies directly in dir, without descending into subdirectories.
size_t EntriesOf(const TempDir& dir) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

class CountingProgress : public I2::ProgressCallBack {
 public:
  void Progress(uint64_t done) override {
    ++calls;
    last = done;
  }
  int calls = 0;
  uint64_t last = 0;
};

// Gives the fields distinct values and reads them back from the raw bytes, so a moved field shows
// up at its offset. The record must start all zero, because offsets 24, 96 and 104 are expected to
// be zero after the setters have run.
TEST(RestoreRecordTest, FieldsLieAtTheirOffsets) {
  RestoreRecord record;
  for (size_t i = 0; i < RestoreRecord::kSize; ++i) ASSERT_EQ(record.Data()[i], 0);
  record.SetAfileId(0x0102030405060708ull);
  record.SetAfileOffset(9);
  record.SetAppSize(10);
  record.SetLastSeenAppearance(11);
  record.SetFirstSeenTime(12);
  record.SetPlexaId(13);
  record.SetAgroupId(3);
  record.SetFlags(14);
  unsigned char guid[16];
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<unsigned char>(0xa0 + i);
  record.SetVersionGuid(guid);
  record.SetParentGuid(guid);
  // Copying with memcpy avoids an unaligned or wrongly typed access; the number is read in the
  // machine's own byte order.
  auto at64 = [&](size_t off) {
    uint64_t v;
    std::memcpy(&v, record.Data() + off, 8);
    return v;
  };
  auto at32 = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, record.Data() + off, 4);
    return v;
  };
  EXPECT_EQ(at64(0), 0x0102030405060708ull);
  EXPECT_EQ(at64(8), 9u);
  EXPECT_EQ(at64(16), 10u);
  EXPECT_EQ(at64(24), 0u);
  EXPECT_EQ(at64(32), 11u);
  EXPECT_EQ(at64(48), 12u);
  EXPECT_EQ(at32(64), 13u);
  EXPECT_EQ(at32(68), 3u);
  EXPECT_EQ(at32(76), 14u);
  EXPECT_EQ(std::memcmp(record.Data() + 80, guid, 16), 0);
  EXPECT_EQ(at64(96) | at64(104), 0u);  // object GUID untouched
  EXPECT_EQ(std::memcmp(record.Data() + 112, guid, 16), 0);
}

// One run of the sorter test: expectRuns says whether the budget is too small for the records, so
// that runs must reach the disk.
struct SortCase {
  const char* name;
  size_t budget;
  size_t records;
  bool expectRuns;
};

class SorterTest : public ::testing::TestWithParam<SortCase> {};

// Records with few distinct keys, so that equal keys are common; the
// application size holds the storing order.
TEST_P(SorterTest, ReturnsRecordsInKeyOrderKeepingStoreOrderOfEqualKeys) {
  const SortCase& c = GetParam();
  TempDir dir;
  CountingProgress progress;
  progress.m_interval = 100;
  {
    // The sorter lives in this inner scope so that it is destroyed before the directory is checked
    // for leftover files.
    TVarlenSortCache sorter;
    ASSERT_EQ(sorter.Initialize(3, 128, "session1", dir.str(), true, true, &progress), 0);
    sorter.SetMemoryBudget(c.budget);
    // A fixed seed gives the same records on each execution, so a failure can be repeated.
    std::mt19937_64 random(42);
    for (size_t i = 0; i < c.records; ++i) {
      RestoreRecord record;
      // Odd i adds 2^40, so a comparison that dropped the upper 32 bits would misorder the ids.
      // That gives 14 possible values here, 5 for the offset and 6 for the next field: at most 420
      // keys for thousands of records.
      record.SetAfileId(random() % 7 + (i % 2 ? (uint64_t{1} << 40) : 0));
      record.SetAfileOffset(random() % 5);
      // Two of three records get the top bit set, which a signed comparison would wrongly sort
      // first.
      record.SetPlexaId(static_cast<uint32_t>(random() % 3 + (i % 3 ? 0x80000000u : 0)));
      record.SetAppSize(i);
      // The fields go in from most to least significant, in the order in which the tuple below
      // compares them.
      sorter.AddFieldToKey(record.GetAfileId());
      sorter.AddFieldToKey(record.GetAfileOffset());
      sorter.AddFieldToKey(record.GetPlexaId());
      ASSERT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), 0);
    }
    ASSERT_EQ(sorter.Close(true), 0);
    EXPECT_EQ(sorter.GetRunsWritten() > 0, c.expectRuns);

    char* value = nullptr;
    size_t seen = 0;
    std::tuple<uint64_t, uint64_t, uint32_t, uint64_t> previous{0, 0, 0, 0};
    // Any nonzero code ends the loop, an error as well as the end, so the count after it is what
    // catches a result that stops early.
    for (int rc = sorter.GetFirstVal(0, 0, value, false); rc == 0;
         rc = sorter.GetNextVal(0, value, false)) {
      RestoreRecord record;
      std::memcpy(record.Data(), value, 128);
      auto now = std::make_tuple(record.GetAfileId(), record.GetAfileOffset(), record.GetPlexaId(),
                                 record.GetAppSize());
      if (seen > 0) {
        // Strictly less, because the storing position is the last element: records 4 and 10 with
        // equal keys must come out in that order, and a record returned twice fails too.
        ASSERT_LT(previous, now) << "at record " << seen;
      }
      previous = now;
      ++seen;
    }
    EXPECT_EQ(seen, c.records);
  }
  EXPECT_EQ(EntriesOf(dir), 0u) << "working files left behind";
  if (c.records >= 1000) {
    EXPECT_GT(progress.calls, 0);
  }
}

// 5000 values of 128 bytes are 640,000 bytes: they fit into 8 MiB but not into 64 KiB. A budget of
// 2 KiB has room for fewer than 16 entries, so 3000 records make a great many runs.
INSTANTIATE_TEST_SUITE_P(
    Budgets, SorterTest,
    ::testing::Values(SortCase{"Empty", 1 << 20, 0, false},
                      SortCase{"InMemory", 8 << 20, 5000, false},
                      SortCase{"SpilledRuns", 64 << 10, 5000, true},
                      // Fewer runs fit into one merge than are written.
                      SortCase{"SeveralMergePasses", 2 << 10, 3000, true}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.name; });

TEST(SorterRefusalTest, KeyOfAnotherLayoutOrCallOutOfOrderIsRefused) {
  TempDir dir;
  TVarlenSortCache sorter;
  RestoreRecord record;
  EXPECT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), EINVAL);  // not initialised
  EXPECT_NE(sorter.Initialize(3, 128, "../escape", dir.str(), true, true, nullptr), 0);
  ASSERT_EQ(sorter.Initialize(3, 128, "s", dir.str(), true, true, nullptr), 0);
  sorter.AddFieldToKey(uint64_t{1});
  // The refusal also discards the field already added: the three added next form a complete key,
  // not one of four fields.
  EXPECT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), EINVAL);  // one field of three
  sorter.AddFieldToKey(uint64_t{1});
  sorter.AddFieldToKey(uint64_t{2});
  sorter.AddFieldToKey(uint32_t{3});
  EXPECT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), 0);
  ASSERT_EQ(sorter.Close(true), 0);
  sorter.AddFieldToKey(uint64_t{1});
  sorter.AddFieldToKey(uint64_t{2});
  sorter.AddFieldToKey(uint32_t{3});
  // The key is complete this time, so the refusal comes from the sorter being closed.
  EXPECT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), EINVAL);  // closed
}

TEST(SorterRefusalTest, DamagedRunIsAnErrorNotAShortResult) {
  TempDir dir;
  TVarlenSortCache sorter;
  ASSERT_EQ(sorter.Initialize(1, 128, "s", dir.str(), true, true, nullptr), 0);
  sorter.SetMemoryBudget(4 << 10);
  RestoreRecord record;
  for (uint64_t i = 0; i < 200; ++i) {
    sorter.AddFieldToKey(200 - i);
    ASSERT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), 0);
  }
  ASSERT_EQ(sorter.Close(true), 0);
  // Losing a single byte at the end leaves the earlier entries whole, so reading may start well
  // and must still end in EIO, not in the ENOENT that marks the end of the records.
  for (const auto& entry : fs::directory_iterator(dir.str())) {
    fs::resize_file(entry.path(), fs::file_size(entry.path()) - 1);
  }
  char* value = nullptr;
  int rc = sorter.GetFirstVal(0, 0, value, false);
  while (rc == 0) rc = sorter.GetNextVal(0, value, false);
  EXPECT_EQ(rc, EIO);
}

// The sorter of the refusal tests below, in dir.
void StartSorter(TVarlenSortCache& sorter, const TempDir& dir) {
  ASSERT_EQ(sorter.Initialize(1, 128, "s", dir.str(), true, true, nullptr), 0);
  sorter.SetMemoryBudget(4 << 10);  // a run every few dozen entries
}

// The bytes of the first run file that sorter writes, with room to spare.
uint64_t FirstRunBytes() {
  // Measures with a sorter of its own, looking for a file after each store. Zero means that a
  // store failed or that no run appeared within 1000 entries; the caller's assertion rejects it.
  TempDir dir;
  TVarlenSortCache sorter;
  StartSorter(sorter, dir);
  for (uint64_t i = 0; i < 1000; ++i) {
    RestoreRecord record;
    sorter.AddFieldToKey(i);
    if (sorter.StoreCurrentKeywithVal(record.Data()) != 0) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file()) return entry.file_size();
    }
  }
  return 0;
}

// A store refused because its batch could not be written leaves nothing of
// that write behind: stored again once there is room, every entry comes
// back once, whatever part of the run reached the file, and whether the
// write refused was one of the run's entries or the last one, made when
// the run is finished.
TEST(SorterRefusalTest, AStoreRefusedByAFailedRunWriteLeavesNoPartOfTheRun) {
  constexpr size_t kEntry = 8 + 128;  // one key field and the value
  constexpr uint64_t kEntries = 200;
  struct Case {
    const char* what;
    rlim_t room;  // bytes the run file may reach
  };
  const uint64_t run = FirstRunBytes();
  // Makes sure that the caps below fall inside the first run: with entries of 136 bytes, 1360
  // bytes end after the tenth and 1410 bytes lie 50 into the eleventh.
  ASSERT_GT(run, 10 * kEntry + 50);
  const std::vector<Case> cases = {
      {"no room", 0},
      {"room for ten whole entries", 10 * kEntry},
      {"room for part of the eleventh entry", 10 * kEntry + 50},
      {"room for all of the run but its last byte", static_cast<rlim_t>(run - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TVarlenSortCache sorter;
    StartSorter(sorter, dir);
    int refusals = 0;
    for (uint64_t i = 0; i < kEntries; ++i) {
      RestoreRecord record;
      record.SetAfileOffset(i);
      // Keys fall from 200 to 1 while the offset i rises, so sorted output must show the offsets
      // from 199 down to 0.
      sorter.AddFieldToKey(kEntries - i);
      int rc = 0;
      if (refusals == 0) {
        // The cap is lifted at the end of this block, before the entry is stored again, and is not
        // set again after the first refusal.
        I2::testing::FileSizeCap cap(c.room);
        ASSERT_TRUE(cap.ok());
        rc = sorter.StoreCurrentKeywithVal(record.Data());
      } else {
        rc = sorter.StoreCurrentKeywithVal(record.Data());
      }
      if (rc != 0) {
        ASSERT_EQ(rc, EFBIG) << i;
        ++refusals;
        // The key has to be built anew, since the refused store used it up. Had that store kept
        // its entry as well, 201 would come back.
        sorter.AddFieldToKey(kEntries - i);  // stored again, with room
        ASSERT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), 0) << i;
      }
    }
    // Exactly one shows that the cap was really met and that later stores went through.
    ASSERT_EQ(refusals, 1);
    ASSERT_EQ(sorter.Close(true), 0);

    std::vector<uint64_t> offsets;
    char* value = nullptr;
    int rc = sorter.GetFirstVal(0, 0, value, false);
    for (; rc == 0; rc = sorter.GetNextVal(0, value, false)) {
      RestoreRecord record;
      std::memcpy(record.Data(), value, RestoreRecord::kSize);
      offsets.push_back(record.GetAfileOffset());
    }
    // ENOENT is the regular end of the records; another code would mean that reading broke off.
    EXPECT_EQ(rc, ENOENT) << sorter.LastError().AsString();
    EXPECT_EQ(offsets.size(), kEntries);
    std::vector<uint64_t> expected;
    // The test runs before the decrement takes effect in the body, so the unsigned counter yields
    // 199 to 0 without wrapping.
    for (uint64_t i = kEntries; i-- > 0;) expected.push_back(i);
    EXPECT_EQ(offsets, expected);
  }
}

std::string ContentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Links planted at the names of the run files (to outside files, and one
// that dangles) are replaced, never written through: the outside files keep
// their content, none is made, and the sort still comes out whole.
TEST(SorterLinkTest, LinksAtTheRunFileNamesAreNotFollowed) {
  TempDir outside;
  TempDir dir;
  const fs::path kept = outside.path() / "kept.txt";
  const fs::path other = outside.path() / "other.txt";
  const fs::path dangling = outside.path() / "made.txt";
  std::ofstream(kept) << "outside one";
  std::ofstream(other) << "outside two";
  // Run files are named after the session, "s" here, with a number counted from 0.
  fs::create_symlink(kept, dir.path() / "s.sortrun.0");
  fs::create_symlink(other, dir.path() / "s.sortrun.1");
  fs::create_symlink(dangling, dir.path() / "s.sortrun.2");

  TVarlenSortCache sorter;
  ASSERT_EQ(sorter.Initialize(1, 128, "s", dir.str(), false, true, nullptr), 0);
  sorter.SetMemoryBudget(4 << 10);
  RestoreRecord record;
  constexpr uint64_t kCount = 200;
  for (uint64_t i = 0; i < kCount; ++i) {
    record.SetAfileId(kCount - i);
    sorter.AddFieldToKey(kCount - i);
    ASSERT_EQ(sorter.StoreCurrentKeywithVal(record.Data()), 0);
  }
  ASSERT_EQ(sorter.Close(true), 0);
  // With fewer than three runs some planted name would not have been written at all, and the
  // checks below would prove nothing about it.
  ASSERT_GE(sorter.GetRunsWritten(), 3u);

  EXPECT_EQ(ContentOf(kept), "outside one");
  EXPECT_EQ(ContentOf(other), "outside two");
  EXPECT_FALSE(fs::exists(dangling));
  for (const char* run : {"s.sortrun.0", "s.sortrun.1", "s.sortrun.2"}) {
    EXPECT_FALSE(fs::is_symlink(dir.path() / run)) << run;
  }
  char* value = nullptr;
  uint64_t expected = 1;
  for (int rc = sorter.GetFirstVal(0, 0, value, false); rc == 0;
       rc = sorter.GetNextVal(0, value, false)) {
    std::memcpy(record.Data(), value, 128);
    EXPECT_EQ(record.GetAfileId(), expected++);
  }
  // Reaches 201 after all 200 records; a loop ended early by an error leaves it lower.
  EXPECT_EQ(expected, kCount + 1);
}

}  // namespace
