/*
 * Builds restore vectors in temporary directories and checks when they count as valid, using a
 * record file and a header that describes it. WriteVector groups records into runs, writes and
 * closes the record file, and only then writes the header with the runs, sizes and totals. Valid
 * then asks the checker whether the two agree. The damage tests start from such a vector and break
 * one thing at a time, while the last two cover the lock between concurrent builders and the
 * clearing of a stale header before a rebuild.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/rst_vector_check.h"
#include "platform/messages/restore_vector.h"
#include "support/temp_dir.h"

namespace {

using I2::testing::TempDir;

namespace fs = std::filesystem;
using Indexing::RestoreVectorHeader;
using Indexing::RestoreVectorInfo;
using Indexing::RestoreVectorSize;
using I2::RestoreRecord;


// Sets only the fields these tests rely on; the rest keep their defaults. The archive file id
// decides which run a record falls into.
RestoreRecord Record(uint64_t afile, uint64_t offset, uint32_t plexa, uint64_t size) {
  RestoreRecord r;
  r.SetAfileId(afile);
  r.SetAfileOffset(offset);
  r.SetPlexaId(plexa);
  r.SetAppSize(size);
  return r;
}

const std::string kFileName = std::string(I2::REST_VEC_FILE_NAME) + "_1";

// Writes records (already in key order) as one record file with a run per
// archive file, the way a build does.
void WriteVector(const std::string& dir, std::vector<RestoreRecord> records) {
  I2::RestoreVectorFile file(dir, kFileName);
  // A failed ASSERT here leaves only this helper, so the calling test carries on and may report
  // further failures.
  ASSERT_FALSE(file.InitializeRestoreVectorFile(true, nullptr).IsError());
  RestoreVectorInfo info;
  RestoreVectorHeader* run = nullptr;
  for (RestoreRecord& r : records) {
    // A run starts at the first record and wherever the archive file id changes, so equal ids must
    // be adjacent. Ids 7, 7, 9 give runs of 2 and 1. The null test also lets a first id of 0 open
    // a run.
    if (run == nullptr || static_cast<uint64_t>(run->GetInt64(RestoreVectorHeader::kAfileId)) !=
                              r.GetAfileId()) {
      // run points at the entry inside info, so later count updates land in the header that is
      // written at the end.
      run = static_cast<RestoreVectorHeader*>(&info.AddToList(RestoreVectorInfo::kHeaders));
      run->SetInt64(RestoreVectorHeader::kAfileId, static_cast<int64_t>(r.GetAfileId()));
      // The run keeps the offset and id of its first record only; later records just raise its
      // count.
      run->SetInt64(RestoreVectorHeader::kAfileOffset, static_cast<int64_t>(r.GetAfileOffset()));
      run->SetInt64(RestoreVectorHeader::kPlexaId, r.GetPlexaId());
      run->SetString(RestoreVectorHeader::kFileName, kFileName);
    }
    run->SetInt64(RestoreVectorHeader::kNumRecords, run->GetInt64(RestoreVectorHeader::kNumRecords) + 1);
    ASSERT_FALSE(file.AddRecord(r, nullptr).IsError());
  }
  uint64_t size = 0;
  ASSERT_FALSE(file.GetSize(size).IsError());
  // Each record takes 128 bytes on disk, so the three sample records make 384.
  EXPECT_EQ(size, records.size() * 128);
  LxMessageBase& sizes = info.AddToList(RestoreVectorInfo::kFileSizes);
  sizes.SetString(RestoreVectorSize::kFileName, kFileName);
  sizes.SetInt64(RestoreVectorSize::kFileSize, static_cast<int64_t>(size));
  info.SetInt64(RestoreVectorInfo::kNumFiles, 1);
  info.SetInt64(RestoreVectorInfo::kNumRecords, static_cast<int64_t>(records.size()));
  // The record file is closed before the header is written, so the header never describes a file
  // that is still open for writing.
  ASSERT_FALSE(file.Close().IsError());
  I2::RestoreVector vector(dir);
  ASSERT_FALSE(vector.WriteHeaderFile(&info).IsError());
}

// The verdict comes back through valid, apart from the error: damage must give false without the
// call itself failing. Starting from true means a checker that never sets it cannot pass the
// damage tests.
bool Valid(const std::string& dir) {
  bool valid = true;
  std::string text;
  EXPECT_FALSE(I2::Utils::IsRstVectorValid(dir, valid, text).IsError());
  return valid;
}

// Two runs: archive file 7 with two records at bytes 0 and 128, and archive file 9 with one at
// byte 256. The damage cases depend on this layout.
std::vector<RestoreRecord> SampleRecords() {
  return {Record(7, 10, 1, 100), Record(7, 20, 1, 5), Record(9, 0, 2, 7)};
}

TEST(RestoreVectorTest, WrittenVectorIsValidAndHeaderReadsBack) {
  TempDir dir;
  WriteVector(dir.str(), SampleRecords());
  EXPECT_TRUE(Valid(dir.str()));
  EXPECT_TRUE(fs::exists(dir / kFileName));
  // No temporary header may remain once the write has succeeded.
  EXPECT_FALSE(fs::exists(dir / (std::string(I2::REST_VEC_HEADER_NAME) + ".tmp")));
  RestoreVectorInfo info;
  ASSERT_FALSE(info.ReadXmlFile(dir / I2::REST_VEC_HEADER_NAME).IsError());
  ASSERT_EQ(info.ListSize(RestoreVectorInfo::kHeaders), 2u);
  EXPECT_EQ(info.ListAt(RestoreVectorInfo::kHeaders, 1).GetInt64(RestoreVectorHeader::kAfileId), 9);
}

// With no records there are no runs, but the header still lists the record file with size 0 and a
// file count of 1.
TEST(RestoreVectorTest, EmptyVectorIsValid) {
  TempDir dir;
  WriteVector(dir.str(), {});
  EXPECT_TRUE(Valid(dir.str()));
}

// Each damage leaves a vector that must not be served.
TEST(RestoreVectorTest, DamagedVectorIsInvalid) {
  struct Damage {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*apply)(const TempDir&);
  };
  const Damage damages[] = {
      {"no header", [](const TempDir& d) { fs::remove(d / I2::REST_VEC_HEADER_NAME); }},
      {"header not XML",
       [](const TempDir& d) { std::ofstream(d / I2::REST_VEC_HEADER_NAME) << "<RestoreVectorInfo"; }},
      {"header cut short",
       [](const TempDir& d) {
         fs::resize_file(d / I2::REST_VEC_HEADER_NAME, fs::file_size(d / I2::REST_VEC_HEADER_NAME) / 2);
       }},
      {"record file missing", [](const TempDir& d) { fs::remove(d / kFileName); }},
      {"record file shorter", [](const TempDir& d) { fs::resize_file(d / kFileName, 256); }},
      {"record changed under a run",
       [](const TempDir& d) {
         // Opening for both reading and writing keeps the existing content, so one byte changes
         // and the size stays 384. Size checks alone would miss this.
         std::fstream f(d / kFileName, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(256);  // the first record of the second run
         f.put('\x55');
       }},
      {"header counts other records",
       [](const TempDir& d) {
         RestoreVectorInfo info;
         ASSERT_FALSE(info.ReadXmlFile(d / I2::REST_VEC_HEADER_NAME).IsError());
         // Claims 4 records where 3 exist. Writing through WriteHeaderFile keeps the header well
         // formed, leaving the count as the only mismatch.
         info.SetInt64(RestoreVectorInfo::kNumRecords, 4);
         I2::RestoreVector(d.str()).WriteHeaderFile(&info);
       }},
      {"run count off",
       [](const TempDir& d) {
         RestoreVectorInfo info;
         ASSERT_FALSE(info.ReadXmlFile(d / I2::REST_VEC_HEADER_NAME).IsError());
         // The first run really holds 2 records. The total stays 3, but the runs now add up to 1 +
         // 1 = 2.
         info.ListAt(RestoreVectorInfo::kHeaders, 0).SetInt64(RestoreVectorHeader::kNumRecords, 1);
         I2::RestoreVector(d.str()).WriteHeaderFile(&info);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    WriteVector(dir.str(), SampleRecords());
    // Proves the vector was valid beforehand, so the later false can only come from the damage.
    ASSERT_TRUE(Valid(dir.str()));
    damage.apply(dir);
    EXPECT_FALSE(Valid(dir.str()));
  }
  EXPECT_FALSE(Valid("/nonexistent/restore/vector"));
}

// Two builds of one vector: the lock lets one build while the other waits,
// and the waiting one then finds the vector built.
TEST(RestoreVectorTest, ConcurrentBuildsMakeOneIntactVector) {
  TempDir dir;
  std::vector<RestoreRecord> records;
  // i / 1000 yields ids 0 to 19, so there are 20 runs of 1000 records, already in key order, and
  // 2,560,000 bytes in all.
  for (uint64_t i = 0; i < 20000; ++i) records.push_back(Record(i / 1000, i, 1, i));
  std::atomic<int> builds{0};
  std::atomic<int> found{0};
  auto build = [&] {
    I2::RestoreVector vector(dir / "vec");
    ASSERT_FALSE(vector.InitializeRestoreVector(true).IsError());
    // The builder that gets the lock second must see the finished vector here and leave without
    // writing.
    if (vector.AlreadyBuilt()) {
      ++found;
      return;
    }
    ++builds;
    // Runs while this builder's vector is still open; Close comes only after the header is in
    // place. WriteVector takes its records by value, so the threads share no mutable list.
    WriteVector(dir / "vec", records);
    vector.Close();
  };
  std::thread a(build), b(build);
  a.join();
  b.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(found.load(), 1);
  EXPECT_TRUE(Valid(dir / "vec"));
  EXPECT_EQ(fs::file_size(fs::path(dir / "vec") / kFileName), records.size() * 128);
}

TEST(RestoreVectorTest, RebuildRemovesTheOldHeaderFirst) {
  TempDir dir;
  WriteVector(dir.str(), SampleRecords());
  // Leaves one of three records, so the header no longer fits the file and the vector must not be
  // taken as already built.
  fs::resize_file(dir / kFileName, 128);
  I2::RestoreVector vector(dir.str());
  ASSERT_FALSE(vector.InitializeRestoreVector(true).IsError());
  EXPECT_FALSE(vector.AlreadyBuilt());
  // The stale header has to go before new records are written. A rebuild that stops halfway then
  // leaves a directory without a header, which counts as invalid.
  EXPECT_FALSE(fs::exists(dir / I2::REST_VEC_HEADER_NAME));
}

}  // namespace
