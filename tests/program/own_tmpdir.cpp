// Every test program works in a TMPDIR of its own, a fresh folder in the
// TMPDIR it was given, and leaves it empty: whatever a test leaves there
// fails the program, named, and the folder goes whole at the program's
// end, so that a run leaves nothing behind, failed or not; it goes in the
// program's own process alone (TempDir), never at the exit() of a child
// that a test forked.
//
// A death test's child of the "threadsafe" style runs the program again
// from its start, its test's fixture and all, and ends in the statement
// checked: none of the clean-up it would run after that is run. So what
// a process that a test starts makes in TMPDIR, when that process is a
// test program of ours (such a child is one), goes in a folder beside the
// program's own, which the program removes at its end without judging
// it. Such a process knows itself by the variable its parent sets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace I2 {
namespace testing {
namespace {

constexpr char kStartedProgramsTmpdir[] = "IDX_TEST_STARTED_PROGRAMS_TMPDIR";

// The names of what the folder `dir` holds, blank-separated; empty when
// it holds nothing.
std::string Contents(const std::filesystem::path& dir) {
  std::string names;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(dir, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    names += (names.empty() ? "" : " ") + entry->path().filename().string();
  }
  return names;
}

class OwnTmpdir : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* given = std::getenv(kStartedProgramsTmpdir)) {
      setenv("TMPDIR", given, 1);
      return;
    }
    if (const char* caller = std::getenv("TMPDIR")) m_callers = caller;
    m_root = std::make_unique<TempDir>("idxtests");
    ASSERT_FALSE(m_root->path().empty())
        << "no folder of the tests' own can be made in the TMPDIR given ["
        << m_callers.value_or("") << "]";
    std::error_code ec;
    std::filesystem::create_directory(m_root->path() / "tmp", ec);
    std::filesystem::create_directory(m_root->path() / "started", ec);
    ASSERT_FALSE(ec) << m_root->str() << ": " << ec.message();
    setenv("TMPDIR", (*m_root / "tmp").c_str(), 1);
    setenv(kStartedProgramsTmpdir, (*m_root / "started").c_str(), 1);
  }

  void TearDown() override {
    if (!m_root) return;
    EXPECT_EQ(Contents(m_root->path() / "tmp"), "")
        << "left in TMPDIR by the tests (a test removes what it makes there)";
    unsetenv(kStartedProgramsTmpdir);
    if (m_callers) {
      setenv("TMPDIR", m_callers->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    m_root.reset();
  }

 private:
  std::optional<std::string> m_callers;  // the TMPDIR the program was given
  std::unique_ptr<TempDir> m_root;
};

[[maybe_unused]] ::testing::Environment* const kOwnTmpdir =
    ::testing::AddGlobalTestEnvironment(new OwnTmpdir);

}  // namespace
}  // namespace testing
}  // namespace I2
