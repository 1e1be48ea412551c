// The file calls the counting hooks see: each call of ours of the C
// library's calls on files and descriptors counts once, the buffered ones
// too, on whichever thread of the program makes it; a thread left out of
// the counts (a stand-in server's) calls unseen.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "bench/support/call_counts.h"
#include "tests/support/temp_dir.h"

namespace {

// A folder of its own holding the file "f" with a few bytes, open for
// reading and writing both as a descriptor and as a stream; made, and
// removed with all it holds once its handles are closed, outside what a
// case counts.
class FileWorld {
 public:
  FileWorld() {
    EXPECT_FALSE(m_dir.path().empty());
    fd = open(Path("f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, "bytes", 5), 5);
    file = fopen(Path("g").c_str(), "w+");
    EXPECT_NE(file, nullptr);
    folder = opendir(m_dir.str().c_str());
    EXPECT_NE(folder, nullptr);
  }
  ~FileWorld() {
    if (folder != nullptr) closedir(folder);
    if (file != nullptr) fclose(file);
    if (fd >= 0) close(fd);
  }
  FileWorld(const FileWorld&) = delete;
  FileWorld& operator=(const FileWorld&) = delete;

  std::string Path(const char* name) const { return m_dir / name; }

  int fd = -1;
  FILE* file = nullptr;
  DIR* folder = nullptr;

 private:
  I2::testing::TempDir m_dir{"idx-file-calls"};
};

struct FileCallCase {
  const char* name;
  std::function<void(FileWorld&)> call;
};

char g_buffer[8];
struct stat g_status;

const FileCallCase kOneFileCallEach[] = {
    {"open", [](FileWorld& w) { close(open(w.Path("h").c_str(), O_RDONLY | O_CREAT, 0600)); }},
    {"openat", [](FileWorld& w) { close(openat(AT_FDCWD, w.Path("f").c_str(), O_RDONLY)); }},
    {"creat", [](FileWorld& w) { close(creat(w.Path("h").c_str(), 0600)); }},
    {"read", [](FileWorld& w) { EXPECT_GE(read(w.fd, g_buffer, 1), 0); }},
    {"pread", [](FileWorld& w) { EXPECT_EQ(pread(w.fd, g_buffer, 1, 0), 1); }},
    {"write", [](FileWorld& w) { EXPECT_EQ(write(w.fd, "x", 1), 1); }},
    {"pwrite", [](FileWorld& w) { EXPECT_EQ(pwrite(w.fd, "x", 1, 0), 1); }},
    {"readv",
     [](FileWorld& w) {
       iovec piece{g_buffer, 1};
       EXPECT_GE(readv(w.fd, &piece, 1), 0);
     }},
    {"writev",
     [](FileWorld& w) {
       iovec piece{const_cast<char*>("x"), 1};
       EXPECT_EQ(writev(w.fd, &piece, 1), 1);
     }},
    {"fsync", [](FileWorld& w) { EXPECT_EQ(fsync(w.fd), 0); }},
    {"fdatasync", [](FileWorld& w) { EXPECT_EQ(fdatasync(w.fd), 0); }},
    {"fstat", [](FileWorld& w) { EXPECT_EQ(fstat(w.fd, &g_status), 0); }},
    {"stat", [](FileWorld& w) { EXPECT_EQ(stat(w.Path("f").c_str(), &g_status), 0); }},
    {"lstat", [](FileWorld& w) { EXPECT_EQ(lstat(w.Path("f").c_str(), &g_status), 0); }},
    {"fstatat",
     [](FileWorld& w) { EXPECT_EQ(fstatat(AT_FDCWD, w.Path("f").c_str(), &g_status, 0), 0); }},
    {"access", [](FileWorld& w) { EXPECT_EQ(access(w.Path("f").c_str(), R_OK), 0); }},
    {"lseek", [](FileWorld& w) { EXPECT_EQ(lseek(w.fd, 0, SEEK_SET), 0); }},
    {"ftruncate", [](FileWorld& w) { EXPECT_EQ(ftruncate(w.fd, 2), 0); }},
    {"fchmod", [](FileWorld& w) { EXPECT_EQ(fchmod(w.fd, 0600), 0); }},
    {"chmod", [](FileWorld& w) { EXPECT_EQ(chmod(w.Path("f").c_str(), 0600), 0); }},
    {"rename",
     [](FileWorld& w) { EXPECT_EQ(rename(w.Path("f").c_str(), w.Path("moved").c_str()), 0); }},
    {"renameat",
     [](FileWorld& w) {
       EXPECT_EQ(renameat(AT_FDCWD, w.Path("f").c_str(), AT_FDCWD, w.Path("moved").c_str()), 0);
     }},
    {"link",
     [](FileWorld& w) { EXPECT_EQ(link(w.Path("f").c_str(), w.Path("linked").c_str()), 0); }},
    {"unlink", [](FileWorld& w) { EXPECT_EQ(unlink(w.Path("f").c_str()), 0); }},
    {"unlinkat", [](FileWorld& w) { EXPECT_EQ(unlinkat(AT_FDCWD, w.Path("f").c_str(), 0), 0); }},
    {"remove", [](FileWorld& w) { EXPECT_EQ(remove(w.Path("f").c_str()), 0); }},
    {"mkdir", [](FileWorld& w) { EXPECT_EQ(mkdir(w.Path("d").c_str(), 0700), 0); }},
    {"flock", [](FileWorld& w) { EXPECT_EQ(flock(w.fd, LOCK_SH), 0); }},
    {"fcntl", [](FileWorld& w) { EXPECT_GE(fcntl(w.fd, F_GETFL), 0); }},
    {"close", [](FileWorld& w) { EXPECT_EQ(close(std::exchange(w.fd, -1)), 0); }},
    {"fopen", [](FileWorld& w) { fclose(fopen(w.Path("f").c_str(), "r")); }},
    {"fread", [](FileWorld& w) { EXPECT_GE(fread(g_buffer, 1, 1, w.file), 0u); }},
    {"fwrite", [](FileWorld& w) { EXPECT_EQ(fwrite("x", 1, 1, w.file), 1u); }},
    {"fflush", [](FileWorld& w) { EXPECT_EQ(fflush(w.file), 0); }},
    {"fseek", [](FileWorld& w) { EXPECT_EQ(fseek(w.file, 0, SEEK_SET), 0); }},
    {"fclose", [](FileWorld& w) { EXPECT_EQ(fclose(std::exchange(w.file, nullptr)), 0); }},
    {"opendir", [](FileWorld& w) { closedir(opendir(w.Path("").c_str())); }},
    {"readdir", [](FileWorld& w) { EXPECT_NE(readdir(w.folder), nullptr); }},
    {"closedir", [](FileWorld& w) { EXPECT_EQ(closedir(std::exchange(w.folder, nullptr)), 0); }},
};

// The calls a row makes beside the one it is about (a close after an
// open, an fclose after an fopen) are counted as such.
int CallsBeside(const std::string& name) {
  for (const char* pair : {"open", "openat", "creat", "fopen", "opendir"}) {
    if (name == pair) return 1;
  }
  return 0;
}

TEST(FileCalls, EachFileCallOfOursCountsOnce) {
  ASSERT_TRUE(CallCountsHooked()) << "the program is built without the counting hooks";
  for (const FileCallCase& row : kOneFileCallEach) {
    FileWorld world;
    const WaitCounts before = ProgramWaitCounts();
    row.call(world);
    EXPECT_EQ((ProgramWaitCounts() - before).fileCalls, 1u + CallsBeside(row.name)) << row.name;
  }
}

TEST(FileCalls, AnotherThreadsCountAndALeftOutOnesDoNot) {
  FileWorld world;
  const WaitCounts before = ProgramWaitCounts();
  std::thread([&] { EXPECT_EQ(fsync(world.fd), 0); }).join();
  EXPECT_EQ((ProgramWaitCounts() - before).fileCalls, 1u);
  const WaitCounts between = ProgramWaitCounts();
  std::thread([&] {
    LeaveThreadOutOfWaitCounts();
    EXPECT_EQ(fsync(world.fd), 0);
  }).join();
  EXPECT_EQ((ProgramWaitCounts() - between).fileCalls, 0u);
}

}  // namespace
