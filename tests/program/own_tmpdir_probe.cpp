// The tests that the check of a test program's own TMPDIR
// (program/own_tmpdir.cpp, checked by scripts/own_tmpdir_test.sh) runs one
// at a time, each using TMPDIR in its own way. They are no tests of the
// suite: one of them leaves a file behind, as the check needs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path Tmpdir() { return std::filesystem::temp_directory_path(); }

// A file made in TMPDIR and removed again: nothing is left.
TEST(OwnTmpdirProbe, RemovesWhatItMakes) {
  const auto file = Tmpdir() / "made-and-removed";
  std::ofstream(file) << "made";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

// A file made in TMPDIR and left there, which fails the program.
TEST(OwnTmpdirProbe, LeavesAFile) { std::ofstream(Tmpdir() / "left-by-the-probe") << "left"; }

// A child forked by a test that ends with exit() (as one whose exec fails
// may), running the process's static destructors: the TMPDIR of the
// parent's tests is still there afterwards.
TEST(OwnTmpdirProbe, AForkedChildEndsWithExit) {
  const auto dir = Tmpdir();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) std::exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status: " << status;
  EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir << " went with the child's exit()";
}

}  // namespace
