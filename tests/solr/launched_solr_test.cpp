// The helper that starts a local Solr of a test's own hands the launcher its
// paths whole, whatever characters they hold: the state folder (under
// TMPDIR) and the launcher script itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/launched_solr.h"
#include "support/temp_dir.h"

namespace I2 {
namespace testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for as long as the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Asked to skip, the launcher starts nothing: what the test sees is where
// the helper's start and stop reached it.
TEST(LaunchedSolrTest, PathsWithBlanksAndQuotesReachTheLauncherWhole) {
  const TempDir scratch("idx launched 'solr' \"$HOME\"");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& root = scratch.path();
  fs::create_directory(root / "tmp dir");
  fs::create_directory_symlink(fs::path(IDX_SOLR_SCRIPT).parent_path(), root / "scripts 'here'");
  {
    ScopedEnv skip("IDX_SKIP_SOLR", "1");
    ScopedEnv tmpdir("TMPDIR", (root / "tmp dir").string());
    {
      LaunchedSolr solr((root / "scripts 'here'" / "solr_cluster.sh").string(),
                        "--standalone --core x:fsindex");
      EXPECT_TRUE(solr.skipped()) << solr.line();
      // The state folder, and nothing beside it.
      EXPECT_EQ(Entries(root), (std::set<std::string>{"scripts 'here'", "tmp dir"}));
      EXPECT_EQ(Entries(root / "tmp dir").size(), 1u);
    }
    // The stop removed it.
    EXPECT_TRUE(fs::is_empty(root / "tmp dir"));
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
