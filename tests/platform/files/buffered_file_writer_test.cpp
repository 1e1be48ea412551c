// The buffered file writer: whatever the sizes of the pieces, the file ends
// as their concatenation, and only a few writes reach it.
#include "platform/files/buffered_file_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/thread_write_calls.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BufferedFileWriterTest, TheFileIsThePiecesInOrderWhateverTheirSizes) {
  constexpr size_t kBuffer = 64;
  struct Case {
    const char* what;
    std::vector<size_t> pieces;
    // Upper bound on write calls. Nine 7-byte pieces make 63 of the 64 bytes, so 100 of them need
    // 12 writes even if no piece is split.
    int64_t mostWrites;
  } cases[] = {
      {"nothing", {}, 0},
      {"small pieces filling the buffer many times", std::vector<size_t>(100, 7), 12},
      {"a piece the size of the buffer", {kBuffer}, 1},
      {"pieces larger than the buffer among small ones", {5, 200, 3, 64, 1, 1000, 9}, 7},
      {"an empty piece", {0, 10, 0}, 1},
  };
  I2::testing::TempDir tmp{"idxbuffered"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (tmp.path() / "out").string();
    std::string expected;
    BufferedFileWriter writer(kBuffer);
    ASSERT_FALSE(writer.CreateAnew(path, 0644).IsError());
    // Counted from after the creation, so only the calls made by Write and Close are measured.
    const int64_t before = ThreadWriteCalls();
    for (size_t size : c.pieces) {
      // The letter follows from the bytes written so far: after a 5-byte piece comes f. Pieces out
      // of order then show in the comparison.
      const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      expected += piece;
      ASSERT_FALSE(writer.Write(piece.data(), piece.size()).IsError());
    }
    ASSERT_FALSE(writer.Close().IsError());
    // A negative start or an inexact counter skips only the count; the content is compared in
    // either case.
    if (before >= 0 && ThreadWriteCountsAreExact()) {
      EXPECT_LE(ThreadWriteCalls() - before, c.mostWrites);
    }
    EXPECT_EQ(ReadWhole(path), expected);
  }
}

TEST(BufferedFileWriterTest, WhatIsBufferedReachesTheFileWhenTheWriterGoes) {
  I2::testing::TempDir tmp{"idxbuffered"};
  const std::string path = (tmp.path() / "out").string();
  {
    BufferedFileWriter writer;
    ASSERT_FALSE(writer.CreateAnew(path, 0644).IsError());
    ASSERT_FALSE(writer.Write("line\n", 5).IsError());
    ASSERT_FALSE(writer.Flush().IsError());
    EXPECT_EQ(ReadWhole(path), "line\n");
    // No Flush or Close follows, so the destructor at the end of this scope has to write these
    // bytes.
    ASSERT_FALSE(writer.Write("more\n", 5).IsError());
  }
  EXPECT_EQ(ReadWhole(path), "line\nmore\n");
}

TEST(BufferedFileWriterTest, AWriterWithoutAFileRefusesToWrite) {
  BufferedFileWriter writer;
  // 22 is EINVAL. Closing a writer that never had a file is not an error.
  EXPECT_EQ(FXErrorUtil::GetErrNo(writer.Write("x", 1)), 22);
  EXPECT_FALSE(writer.Close().IsError());
}

}  // namespace
