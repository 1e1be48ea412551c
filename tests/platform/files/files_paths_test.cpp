/*
 * Tests the naming, checking, creation and removal of files and directories, and the identity
 * values read from the settings. The fixture points the process-wide ConfigStore at a fresh root,
 * because IndexDirManager and safeRmDir take their root from there. A refusal is mostly checked
 * twice: by its error number, and by what must be left as it was, such as the output string or the
 * files on disk. Outputs are often preset to a wrong or marker value, so that a call that writes
 * nothing, or writes when it should not, is noticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/files/directory_lock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/restore_vector.h"
#include "platform/base/platform_info.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/services/restore_result_processor.h"
#include "support/temp_dir.h"

namespace {

using I2::testing::TempDir;

namespace fs = std::filesystem;
using I2::IndexDirManager;
using I2::Utils::ConfigStore;

// The tests compare bare errno values: 2 is ENOENT, 17 is EEXIST and 22 is EINVAL.
int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

// A fresh temporary directory, removed with everything in it at the end.

void Touch(const fs::path& file) { std::ofstream(file) << "data"; }

// Every test runs with its own data root: <tmp>/root, next to an outside
// directory that nothing may ever remove.
class DataRootTest : public ::testing::Test {
 protected:
  // The store is shared by the whole process, so it is emptied before the root is set; otherwise a
  // setting left by an earlier test would reach this one. The file keep.txt is the witness that
  // OutsideIntact looks for.
  void SetUp() override {
    ConfigStore::Instance().Reset();
    root_ = tmp_.path() / "root";
    outside_ = tmp_.path() / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
    Touch(outside_ / "keep.txt");
    ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, root_.string());
  }
  // Without this the next test would inherit a root that goes away together with tmp_.
  void TearDown() override { ConfigStore::Instance().Reset(); }

  bool OutsideIntact() const { return fs::exists(outside_ / "keep.txt"); }

  TempDir tmp_;
  fs::path root_;
  fs::path outside_;
};

// ---- path components ----

TEST(CheckPathComponentTest, AcceptsPlainNamesAndRefusesTraversal) {
  // Dots are refused only where the whole component is . or .., so a.b and ... pass.
  const std::vector<std::string> accepted = {
      "group1", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "a.b", "...", "client name", "-1"};
  for (const std::string& text : accepted) {
    EXPECT_FALSE(I2::Utils::CheckPathComponent(text, "database group").IsError()) << text;
  }
  // Both kinds of slash are refused, whatever the platform. The explicit length of 3 keeps the NUL
  // in the last text; built from the bare literal, it would be just a.
  const std::vector<std::string> refused = {
      "", ".", "..", "../x", "a/b", "/", "a\\b", "..\\..", std::string("a\0b", 3)};
  for (const std::string& text : refused) {
    CUrError err = I2::Utils::CheckPathComponent(text, "database group");
    EXPECT_EQ(22, ErrNo(err)) << text;
    // The label given as the second argument has to appear in the message, so that the user learns
    // which value was refused.
    EXPECT_NE(std::string::npos, FXErrorUtil::GetMessage(err).find("database group")) << text;
  }
}

// A directory lies inside an area only below it: not the area itself, and
// not a sibling whose name starts with the area's, named or reached
// through a link.
TEST(CheckInsideAreaTest, OnlyWhatLiesBelowTheAreaIsInside) {
  TempDir tmp;
  const fs::path area = tmp.path() / "Index";
  fs::create_directories(area / "db");
  fs::create_directories(tmp.path() / "IndexOld" / "db");
  // With this link Index/old/db reads as a path below the area but resolves to IndexOld/db, so a
  // check of the text alone would let it through.
  fs::create_directory_symlink(tmp.path() / "IndexOld", area / "old");
  // The directory not-yet is never created here: a path can be checked before it is made.
  // Index/../IndexOld begins with the area's own path, yet resolves to the sibling.
  const struct {
    fs::path dir;
    bool inside;
  } cases[] = {
      {area / "db", true},
      {area / "db" / "not-yet", true},
      {area, false},
      {tmp.path() / "IndexOld", false},
      {tmp.path() / "IndexOld" / "db", false},
      {area / "old" / "db", false},
      {area / ".." / "IndexOld", false},
  };
  for (const auto& c : cases) {
    const CUrError err = I2::Utils::CheckInsideArea(c.dir.string(), area.string(), "index area");
    if (c.inside) {
      EXPECT_FALSE(err.IsError()) << c.dir << ": " << err.AsString();
    } else {
      EXPECT_EQ(22, ErrNo(err)) << c.dir;
      EXPECT_NE(std::string::npos, err.AsString().find("lies outside the index area")) << c.dir;
    }
  }
}

// ---- directory manager ----

TEST_F(DataRootTest, DirectoriesFollowTheLayoutUnderTheRoot) {
  IndexDirManager* dirs = IndexDirManager::Instance();
  const std::string r = root_.string();
  std::string dir;

  ASSERT_FALSE(dirs->GetJobLogDir("client1", 7, "group", 42, dir, 0).IsError());
  EXPECT_EQ(r + "/ActionLogs/client1/7/group/42", dir);
  std::string cleanupDir;
  ASSERT_FALSE(dirs->GetJobLogDir("client1", 7, "group", 42, cleanupDir, 4).IsError());
  EXPECT_EQ(dir, cleanupDir) << "the job type must not move the job's directory";

  // This is the largest unsigned 64-bit number. A conversion to a signed type on the way would
  // turn it into -1 in the path.
  ASSERT_FALSE(dirs->GetRstVecDir("sh", 2, 18446744073709551615ULL, dir).IsError());
  EXPECT_EQ(r + "/RestoreVectors/sh/2/18446744073709551615", dir);
  ASSERT_FALSE(dirs->GetRstVecDir("sh", 2, 5, "vec1", dir).IsError());
  EXPECT_EQ(r + "/RestoreVectors/sh/2/5/vec1", dir);
  ASSERT_FALSE(dirs->GetRstVecDir("sh", 2, 5, "", dir).IsError());
  EXPECT_EQ(r + "/RestoreVectors/sh/2/5", dir) << "no name: the job's own directory";
  ASSERT_FALSE(dirs->GetIndexDir("is", 2, dir).IsError());
  EXPECT_EQ(r + "/Index/is/2", dir);
  ASSERT_FALSE(dirs->GetExLiveLogsDir("is", dir).IsError());
  EXPECT_EQ(r + "/LiveLogs/is", dir);
}

// A link planted at a directory of an area, to a directory outside it,
// makes the directory manager refuse every directory it would lead through;
// an area that is itself a link (where the operator put it) is taken.
TEST_F(DataRootTest, ADirectoryALinkTakesOutOfItsAreaIsRefused) {
  IndexDirManager* dirs = IndexDirManager::Instance();
  struct Case {
    const char* what;
    // In the refused cases the link takes the place of the very directory that is asked for, and
    // in the accepted ones that of the area above it. RestoreVectors may be a link,
    // RestoreVectors/c/2/7 may not.
    const char* link;  // planted below the root, to the outside directory
    std::function<CUrError(std::string&)> call;
    bool refused;
  } cases[] = {
      {"job's restore vectors", "RestoreVectors/c/2/7",
       [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 7, d); }, true},
      {"named restore vector", "RestoreVectors/c/2/7/v",
       [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 7, "v", d); }, true},
      {"index directory", "Index/c/2",
       [&](std::string& d) { return dirs->GetIndexDir("c", 2, d); }, true},
      {"live logs", "LiveLogs/c", [&](std::string& d) { return dirs->GetExLiveLogsDir("c", d); },
       true},
      {"the restore-vector area itself", "RestoreVectors",
       [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 7, d); }, false},
      {"the index area itself", "Index",
       [&](std::string& d) { return dirs->GetIndexDir("c", 2, d); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree that holds no link but its own. remove_all deletes a
    // link and not what it points to, so the outside directory survives the loop.
    fs::remove_all(root_);
    // Only the parent is made, because the last name has to be free for the link.
    fs::create_directories((root_ / c.link).parent_path());
    fs::create_directory_symlink(outside_, root_ / c.link);
    std::string dir = "unchanged";
    const CUrError err = c.call(dir);
    if (c.refused) {
      EXPECT_EQ(22, ErrNo(err)) << err.AsString();
      EXPECT_NE(std::string::npos, err.AsString().find("lies outside the")) << err.AsString();
      EXPECT_EQ("unchanged", dir);
    } else {
      EXPECT_FALSE(err.IsError()) << err.AsString();
    }
  }
}

// Client, group and vector names each become one component of a path, so a/../.. or /etc has to be
// refused and not joined. The output keeps its old text, so no caller is handed a path together
// with an error.
TEST_F(DataRootTest, TraversalInAnyComponentIsRefusedAndLeavesTheOutput) {
  IndexDirManager* dirs = IndexDirManager::Instance();
  // A vector without a name is allowed and means the job's own directory; the case with no name
  // and client .. makes sure that the client is still checked on that route.
  struct Case {
    const char* name;
    std::function<CUrError(std::string&)> call;
  } cases[] = {
      {"group ..", [&](std::string& d) { return dirs->GetJobLogDir("c", 1, "..", 1, d, 0); }},
      {"group a/..", [&](std::string& d) { return dirs->GetJobLogDir("c", 1, "a/../..", 1, d, 0); }},
      {"client ..", [&](std::string& d) { return dirs->GetJobLogDir("..", 1, "g", 1, d, 0); }},
      {"client empty", [&](std::string& d) { return dirs->GetJobLogDir("", 1, "g", 1, d, 0); }},
      {"rstvec client", [&](std::string& d) { return dirs->GetRstVecDir("../x", 2, 1, d); }},
      {"rstvec name", [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 1, "..", d); }},
      {"rstvec name /", [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 1, "/etc", d); }},
      {"rstvec name a/b", [&](std::string& d) { return dirs->GetRstVecDir("c", 2, 1, "a/b", d); }},
      {"rstvec no name, client ..", [&](std::string& d) { return dirs->GetRstVecDir("..", 2, 1, "", d); }},
      {"index client", [&](std::string& d) { return dirs->GetIndexDir("a\\b", 2, d); }},
      {"live client", [&](std::string& d) { return dirs->GetExLiveLogsDir(".", d); }},
  };
  for (auto& c : cases) {
    std::string dir = "unchanged";
    EXPECT_EQ(22, ErrNo(c.call(dir))) << c.name;
    EXPECT_EQ("unchanged", dir) << c.name;
  }
}

// A named vector sits beside the job directory's own files: every name
// those take or may take (each own name, its temporary and staging files,
// numbered record files, sort runs) is refused; names that merely resemble
// them are not.
TEST_F(DataRootTest, RestoreVectorNamesOfTheJobDirectorysOwnFilesAreRefused) {
  IndexDirManager* dirs = IndexDirManager::Instance();
  std::vector<std::string> refused = {
      I2::RestoreResultProcessor::kResultsFile,
      I2::RestoreResultProcessor::kCompleteMarker,
      I2::DirectoryLock::kLockFileName,
      "exportresults.csv",
      "exportresults.csv.part",
      std::string(I2::REST_VEC_FILE_NAME) + "_1",
      std::string(I2::REST_VEC_FILE_NAME) + "_12_extd",
      I2::REST_VEC_HEADER_NAME,
      std::string(I2::REST_VEC_HEADER_NAME) + CUrFile::kReplaceSuffix,
      "session-7.sortrun.0",
      "RestoreVector.lock.d",  // a name derived from the lock's
  };
  // Each own name is tried bare and with three endings, so a name added to kOwnNames is covered
  // here without a change to the test.
  for (const char* own : I2::RestoreDirNames::kOwnNames) {
    for (const char* derived : {"", CUrFile::kReplaceSuffix, I2::RestoreDirNames::kStagingSuffix,
                                "_1"}) {
      refused.push_back(std::string(own) + derived);
    }
  }
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    std::string dir = "left";
    EXPECT_EQ(22, ErrNo(dirs->GetRstVecDir("sh", 2, 5, name, dir)));
    EXPECT_EQ(dir, "left");
  }
  // Near misses that must pass: exportresults.csv2 has one character more than a refused name,
  // exportresults lacks the extension, and sortrun.0 lacks the part that stands before it in
  // session-7.sortrun.0.
  for (const char* name : {"restoreresults", "restoreresults.lst2", "RestoreVectorHeader",
                           "RestoreVectors", "exportresults", "exportresults.csv2", "sortrun.0",
                           "restorevector_1"}) {
    SCOPED_TRACE(name);
    std::string dir;
    ASSERT_FALSE(dirs->GetRstVecDir("sh", 2, 5, name, dir).IsError());
    EXPECT_EQ(dir, (root_ / "RestoreVectors/sh/2/5" / name).string());
  }
}

TEST_F(DataRootTest, RootDefaultsToTheProductDirectoryAndMustBeAbsolute) {
  std::string root;
  // SetUp has set a root, so it is cleared first to reach the default.
  ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
  ASSERT_FALSE(IndexDirManager::Instance()->GetDataRoot(root).IsError());
  EXPECT_EQ("/var/lib/idxlucene", root);

  // Trailing slashes are cut from the setting, so that joining a directory to the root does not
  // give a doubled slash.
  ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, "/srv/idx///");
  ASSERT_FALSE(IndexDirManager::Instance()->GetDataRoot(root).IsError());
  EXPECT_EQ("/srv/idx", root);

  // A bad root has to stop GetIndexDir too, not only GetDataRoot, and leave its output alone. A
  // lone slash is refused although it is absolute.
  for (const char* bad : {"", "relative/dir", "/"}) {
    ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, bad);
    std::string dir = "unchanged";
    EXPECT_EQ(22, ErrNo(IndexDirManager::Instance()->GetIndexDir("c", 2, dir))) << bad;
    EXPECT_EQ("unchanged", dir) << bad;
  }
}

TEST_F(DataRootTest, RootThatComesDownToTheFileSystemRootIsRefused) {
  const fs::path link = tmp_.path() / "link_to_root";
  // The name of this link looks like a good absolute path; only resolving it shows that it leads
  // to the file system root.
  fs::create_directory_symlink("/", link);
  // All but the last come down to /, for example /tmp/../. by going into tmp and out again. The
  // last has 11 bytes: 8 for /srv/idx, the NUL and 2 more. Without the length it would end at the
  // NUL and be an acceptable root.
  const std::vector<std::string> roots = {
      "/.", "/./", "/tmp/..", "//", "/tmp/../.", "/..", "/tmp/./../", link.string(),
      std::string("/srv/idx\0/x", 11),
  };
  for (const std::string& bad : roots) {
    SCOPED_TRACE(testing::PrintToString(bad));
    ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, bad);
    std::string root = "unchanged";
    EXPECT_EQ(22, ErrNo(IndexDirManager::Instance()->GetDataRoot(root)));
    EXPECT_EQ("unchanged", root);
    // If / were taken as the root, every directory would lie inside it. The outside directory is
    // the bait: removal must be refused for it while the setting is bad.
    EXPECT_EQ(22, ErrNo(I2::Utils::safeRmDir(outside_.string(), true, true)));
  }
  EXPECT_TRUE(OutsideIntact());
}

TEST_F(DataRootTest, PathsHoldingANulAreRefusedAndNothingIsTouched) {
  Touch(root_ / "keep.txt");
  const std::string r = root_.string();
  const std::string nul(1, '\0');
  for (bool keepTop : {false, true}) {
    // Passed to the system as C strings, these would end at the NUL. The first and the last would
    // then name the root itself and the second root/job, so a removal could hit a directory other
    // than the one given.
    for (const std::string& dir : {r + "/" + nul + "/x", r + "/job" + nul + "/../..", r + nul}) {
      SCOPED_TRACE(testing::PrintToString(dir));
      EXPECT_EQ(22, ErrNo(I2::Utils::safeRmDir(dir, true, keepTop)));
    }
  }
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));

  CUrFile file;
  // Cut at the NUL this name would be root/new, so the absence of that file shows that the refusal
  // came before anything was created. The same holds for root/made below.
  EXPECT_EQ(22, ErrNo(file.Open(r + "/new" + nul + ".tmp", "w")));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(root_ / "new"));
  EXPECT_EQ(22, ErrNo(CUrDirectory::Create(r + "/made" + nul + "/x", true)));
  EXPECT_FALSE(fs::exists(root_ / "made"));
  // Preset to true, so the false checked below must come from the call. Cut at the NUL the path
  // would be the root, which does exist, and the answer would be about the wrong path.
  bool exists = true;
  EXPECT_EQ(22, ErrNo(CUrPath::Exists(r + nul + "/nothing", exists)));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(CUrPath::Exists(r + nul + "/nothing"));
  std::vector<std::string> entries;
  EXPECT_EQ(22, ErrNo(CUrDirectory::Walk(r + nul + "/nothing", entries, 1, true, nullptr)));
  EXPECT_TRUE(entries.empty());
}

// ---- safe removal ----

TEST_F(DataRootTest, SafeRmDirRemovesATreeInsideTheRoot) {
  const fs::path job = root_ / "ActionLogs" / "c" / "1" / "g" / "42";
  fs::create_directories(job / "stream" / "view");
  Touch(job / "stream" / "view" / "ActionLog_0000000001.log");
  Touch(job / "top.xml");

  ASSERT_FALSE(I2::Utils::safeRmDir(job.string(), true, false).IsError());
  EXPECT_FALSE(fs::exists(job));
  // Only the named directory goes; the parent stays although it is now empty.
  EXPECT_TRUE(fs::exists(job.parent_path()));
}

TEST_F(DataRootTest, SafeRmDirRefusesEverythingNotStrictlyInsideTheRoot) {
  fs::create_directories(root_ / "a");
  fs::create_symlink(outside_, root_ / "a" / "escape");  // a parent that leads outside
  // The root is refused in each spelling, with a slash at the end or as a/.. below it. The path
  // through escape is refused because of where its parent leads, even though sub does not exist
  // there.
  const std::vector<std::string> refused = {
      root_.string(),
      root_.string() + "/",
      root_.string() + "/a/..",
      root_.string() + "/../outside",
      outside_.string(),
      (root_ / "a" / "escape" / "sub").string(),
      "/",
  };
  for (const std::string& dir : refused) {
    EXPECT_EQ(22, ErrNo(I2::Utils::safeRmDir(dir, true, false))) << dir;
  }
  // A relative path has no fixed place under the root, since it depends on the current directory
  // of the process.
  EXPECT_EQ(22, ErrNo(I2::Utils::safeRmDir("relative/a", true, false)));
  EXPECT_TRUE(OutsideIntact());
  EXPECT_TRUE(fs::exists(root_ / "a"));
}

TEST_F(DataRootTest, SafeRmDirRemovesLinksButNeverTheirTargets) {
  const fs::path dir = root_ / "job";
  fs::create_directories(dir);
  // Three places for a link: to a directory and to a file within the removed tree, and one that is
  // itself the path to remove.
  fs::create_directory_symlink(outside_, dir / "inner_link");
  fs::create_symlink(outside_ / "keep.txt", dir / "file_link");
  fs::create_directory_symlink(outside_, root_ / "top_link");

  ASSERT_FALSE(I2::Utils::safeRmDir(dir.string(), true, false).IsError());
  EXPECT_FALSE(fs::exists(dir));
  // Here the link is the argument itself. Its parent lies in the root, so the link is removed; a
  // link among the parents, as in the test before, makes the call fail.
  ASSERT_FALSE(I2::Utils::safeRmDir((root_ / "top_link").string(), true, false).IsError());
  // is_symlink looks at the link itself. exists would follow it, and would also say false for a
  // link left behind whose target is gone.
  EXPECT_FALSE(fs::is_symlink(root_ / "top_link"));
  EXPECT_TRUE(OutsideIntact());
}

TEST_F(DataRootTest, SafeRmDirFlags) {
  const fs::path dir = root_ / "job";
  fs::create_directories(dir / "sub");
  Touch(dir / "sub" / "f");

  // The second argument allows content to be removed and the third keeps the emptied directory
  // itself. With both false only an empty directory can go, as the call further down shows.
  CUrError err = I2::Utils::safeRmDir(dir.string(), false, false);
  EXPECT_TRUE(err.IsError()) << "a directory with content needs the recursive flag";
  EXPECT_TRUE(fs::exists(dir / "sub" / "f"));

  // With both flags set the content goes and the directory stays, ready to be filled again.
  ASSERT_FALSE(I2::Utils::safeRmDir(dir.string(), true, true).IsError());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));

  ASSERT_FALSE(I2::Utils::safeRmDir(dir.string(), false, false).IsError());
  EXPECT_FALSE(fs::exists(dir));
  // Removing what is not there counts as success, so a removal can be repeated.
  EXPECT_FALSE(I2::Utils::safeRmDir(dir.string(), true, false).IsError()) << "already gone";
}

// ---- names ----

TEST(LogfileNameTest, NameAndNumberAreInverse) {
  // UINT32_MAX is 4294967295 and just fills the ten digits of a name. Zero comes back as 0 as
  // well, but makeLogfileNumber also gives 0 for a name it does not accept, so a caller cannot
  // tell file 0 from a foreign name.
  for (uint32_t n : {0u, 1u, 2u, 42u, 999999999u, UINT32_MAX}) {
    EXPECT_EQ(n, I2::Utils::makeLogfileNumber(I2::Utils::makeLogfileName(n))) << n;
  }
  EXPECT_EQ("ActionLog_0000000042.log", I2::Utils::makeLogfileName(42));
  // The padding with zeros makes this hold: without it, 9 would sort after 10 as text.
  EXPECT_LT(I2::Utils::makeLogfileName(9), I2::Utils::makeLogfileName(10))
      << "names sort in number order";
}

TEST(LogfileNameTest, OtherNamesHaveNoNumber) {
  // The whole name has to match, case included, with ten digits. A plus sign and nine digits fill
  // the width but are refused, and 4294967296 is one more than 32 bits can hold.
  for (const char* name : {"", "ActionLog_1.log", "ActionLog_000000004a.log",
                           "ActionLog_0000000001.log.bak", "dir/ActionLog_0000000001.log",
                           "ActionLog_+000000001.log", "ActionLog_4294967296.log",
                           "actionlog_0000000001.log", "JobCommit.xml"}) {
    EXPECT_EQ(0u, I2::Utils::makeLogfileNumber(name)) << name;
  }
}

TEST(StringToIntTest, NamesThatAreNumbersGiveTheirNumberAndOthersZero) {
  // The text counts as a whole or not at all: 17x gives 0, not 17 as atoi would. 2147483648 is one
  // above the largest int and gives 0 instead of wrapping to a negative number. A result of 0
  // therefore does not prove that the name was a number.
  const struct {
    const char* name;
    int number;
  } cases[] = {{"1700000000", 1700000000}, {"0", 0},          {"-5", -5},
               {"2147483647", 2147483647}, {"2147483648", 0}, {"17x", 0},
               {"x17", 0},                 {"", 0},           {"1.5", 0}};
  for (const auto& c : cases) EXPECT_EQ(I2::Utils::StringToInt(c.name), c.number) << c.name;
}

TEST(MangleStreamIdTest, EqualPartsGiveEqualTextsAndDifferentPartsDifferentTexts) {
  using I2::Utils::MangleStreamId;
  EXPECT_EQ(MangleStreamId("12", "default", "1"), MangleStreamId("12", "default", "1"));
  // Joined by bare colons, the first two entries would both read a:b:c:d. The third is what the
  // first would become if only its colon were written as %3A, so the percent sign needs care too.
  // The last two differ only in which part is empty.
  const std::vector<std::vector<std::string>> distinct = {
      {"a:b", "c", "d"}, {"a", "b:c", "d"}, {"a%3Ab", "c", "d"}, {"a", "b", "c:d"},
      {"a", "b", "c"},   {"", "a", "bc"},   {"a", "", "bc"},
  };
  for (size_t i = 0; i < distinct.size(); ++i) {
    // Starting at i + 1 compares each pair once: 7 entries make 21 pairs.
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      const auto& x = distinct[i];
      const auto& y = distinct[j];
      EXPECT_NE(MangleStreamId(x[0], x[1], x[2]), MangleStreamId(y[0], y[1], y[2])) << i << " " << j;
    }
  }
}

TEST(FixPathTest, NormalForm) {
  // Runs of the delimiter shrink to one and a trailing one is dropped, unless it is the whole
  // path. Only the given delimiter counts: /a/b is left alone when the delimiter is a backslash.
  struct Case {
    const char* in;
    char delimiter;
    const char* out;
  } cases[] = {
      {"\\a\\\\b\\", '\\', "\\a\\b"}, {"\\", '\\', "\\"},         {"\\\\", '\\', "\\"},
      {"/a//b/", '/', "/a/b"},        {"/", '/', "/"},            {"", '/', ""},
      {"\\**\\*", '\\', "\\**\\*"},   {"/a/b", '\\', "/a/b"},     {"C:\\Dir\\", '\\', "C:\\Dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, I2::Utils::FixPath(c.in, c.delimiter)) << c.in;
}

TEST(BrowseReplyPathTest, BackslashPathsLoseTheirLeadingDelimiter) {
  struct Case {
    const char* in;
    char delimiter;
    const char* out;
  } cases[] = {
      {"\\C:\\dir\\", '\\', "C:\\dir"}, {"\\\\C:\\dir", '\\', "C:\\dir"},
      {"C:\\dir", '\\', "C:\\dir"},     {"\\", '\\', ""},
      {"/a//b/", '/', "/a/b"},            {"/", '/', "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, I2::Utils::BrowseReplyPath(c.in, c.delimiter)) << c.in;
  }
}

TEST(SplitParentBaseNameTest, SplitsAtTheLastDelimiter) {
  struct Case {
    const char* in;
    char delimiter;
    const char* parent;
    const char* base;
  } cases[] = {
      {"\\a\\b\\c.txt", '\\', "\\a\\b", "c.txt"}, {"\\a", '\\', "\\", "a"},
      {"/a/b/", '/', "/a", "b"},                  {"name", '/', "", "name"},
      {"/", '/', "", ""},                         {"", '/', "", ""},
      {"a/b", '\\', "", "a/b"},                   {"/a//b", '/', "/a", "b"},
  };
  for (const Case& c : cases) {
    // Preset to x, so an output the function forgets to write fails the cases that expect it to be
    // empty.
    std::string parent = "x";
    std::string base = "x";
    I2::Utils::SplitParentBaseName(c.in, c.delimiter, parent, base);
    EXPECT_EQ(c.parent, parent) << c.in;
    EXPECT_EQ(c.base, base) << c.in;
  }
}

TEST(GetGUIDTest, DigestOfTheBytesAsLowerCaseGuidText) {
  std::string guid;
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  // The expected text is the MD5 digest of the sentence, its 32 hex digits grouped 8-4-4-4-12.
  ASSERT_FALSE(GetGUID(fox.data(), static_cast<int>(fox.size()), guid).IsError());
  EXPECT_EQ("9e107d9d-372b-b682-6bd8-1d3542a419d6", guid);
  // A null pointer is accepted with length 0 and gives the digest of no bytes; with length 4, at
  // the end of the test, it is refused.
  ASSERT_FALSE(GetGUID(nullptr, 0, guid).IsError());
  EXPECT_EQ("d41d8cd9-8f00-b204-e980-0998ecf8427e", guid);

  std::string withNul;
  const char bytes[] = {'a', '\0', 'b'};
  GetGUID(bytes, 3, withNul);
  std::string shorter;
  // Read as a C string, both inputs would be just a and the two results equal.
  GetGUID(bytes, 1, shorter);
  EXPECT_NE(withNul, shorter) << "every byte counts, NUL included";

  // A failure clears an old value here, unlike the directory calls above, which leave their output
  // as it was.
  guid = "old";
  EXPECT_EQ(22, ErrNo(GetGUID(fox.data(), -1, guid)));
  EXPECT_TRUE(guid.empty());
  EXPECT_EQ(22, ErrNo(GetGUID(nullptr, 4, guid)));
}

// ---- CUrPath, CUrDirectory, CUrFile ----

TEST(CUrPathTest, TextOperations) {
  // Exactly one slash ends up between the parts, even for /d/ and /n. An empty side adds none, so
  // an empty first part leaves guid relative and an empty second part leaves /d without a slash at
  // its end.
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } joins[] = {{"/d", "n", "/d/n"}, {"/d/", "n", "/d/n"}, {"/d/", "/n", "/d/n"},
               {"", "guid", "guid"}, {"guid", "guid", "guid/guid"}, {"/d", "", "/d"}};
  for (const Case& c : joins) EXPECT_EQ(c.joined, CUrPath::Append(c.a, c.b)) << c.a << "+" << c.b;

  // The parent of /a is /, but a bare name has an empty parent, as does the root itself. A slash
  // at the end is ignored, so /a/b/ has the base name b.
  struct Split {
    const char* path;
    const char* parent;
    const char* base;
  } splits[] = {{"/a/b/ActionLog_0000000001.log", "/a/b", "ActionLog_0000000001.log"},
                {"/a", "/", "a"},
                {"/a/b/", "/a", "b"},
                {"a", "", "a"},
                {"/", "", ""},
                {"", "", ""}};
  for (const Split& s : splits) {
    EXPECT_EQ(s.parent, CUrPath::GetParent(s.path)) << s.path;
    EXPECT_EQ(s.base, CUrPath::GetBaseName(s.path)) << s.path;
  }
}

TEST(CUrPathTest, ExistsAndCreate) {
  TempDir tmp;
  const std::string deep = (tmp.path() / "x" / "y" / "z").string();
  // Preset to true, so that the false below has to come from the call.
  bool exists = true;
  ASSERT_FALSE(CUrPath::Exists(deep, exists).IsError());
  EXPECT_FALSE(exists);

  EXPECT_TRUE(CUrDirectory::Create(deep, false).IsError()) << "parents are missing";
  ASSERT_FALSE(CUrDirectory::Create(deep, true).IsError());
  EXPECT_TRUE(CUrPath::Exists(deep));
  EXPECT_FALSE(CUrDirectory::Create(deep, true).IsError()) << "an existing directory is fine";

  Touch(tmp.path() / "file");
  // Only a directory in the way is fine; a plain file with that name gives EEXIST even when
  // parents may be made.
  EXPECT_EQ(17, ErrNo(CUrDirectory::Create((tmp.path() / "file").string(), true)));
  // A path that runs through a plain file makes the system report ENOTDIR, not ENOENT. Exists
  // treats that as a plain no and not as an error.
  ASSERT_FALSE(CUrPath::Exists((tmp.path() / "file" / "below").string(), exists).IsError());
  EXPECT_FALSE(exists);
}

TEST(CUrDirectoryTest, WalkCollectsByDepthWalkerAndOrder) {
  TempDir tmp;
  const fs::path base = tmp.path();
  // Made out of order, so the sorted result below is the work of Walk and not of the order of
  // creation.
  for (const char* d : {"300", "100", "200/inner"}) fs::create_directories(base / d);
  Touch(base / "file.txt");
  fs::create_directory_symlink(base / "100", base / "link");

  std::vector<std::string> entries;
  // Depth 0 stays at the top level, so inner is not listed, and this walker leaves out the file
  // and the link.
  ASSERT_FALSE(
      CUrDirectory::Walk(base.string(), entries, 0, true, I2::Utils::IdxDbDirWalker).IsError());
  EXPECT_EQ((std::vector<std::string>{(base / "100").string(), (base / "200").string(),
                                      (base / "300").string()}),
            entries);

  entries.clear();
  // Without a walker nothing is filtered, and depth 1 goes one level down, which adds inner.
  ASSERT_FALSE(CUrDirectory::Walk(base.string(), entries, 1, true, nullptr).IsError());
  EXPECT_EQ(6u, entries.size());  // 3 folders, inner, file and link; the link is not entered
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), (base / "200/inner").string()));

  // A walk that fails leaves the entries the caller already had.
  entries.assign(1, "kept");
  EXPECT_TRUE(CUrDirectory::Walk((base / "missing").string(), entries, 0, true, nullptr).IsError());
  EXPECT_EQ(std::vector<std::string>{"kept"}, entries);
}

TEST(CUrFileTest, OpenReadWriteClose) {
  TempDir tmp;
  const std::string path = (tmp.path() / "commit.xml").string();
  CUrFile file;
  // Flags of 0 mean O_RDONLY, which does not create a file, so a missing one gives ENOENT.
  EXPECT_EQ(2, ErrNo(file.Open(path, 0, 0x1c7)));
  EXPECT_FALSE(file.IsOpen());

  ASSERT_FALSE(file.Open(path, "w").IsError());
  ASSERT_FALSE(file.Write("<a/>\n", 5).IsError());
  ASSERT_FALSE(file.Close().IsError());

  ASSERT_FALSE(file.Open(path, 0, 0x1c7).IsError());
  EXPECT_EQ(path, file.GetPath());
  std::string text;
  ASSERT_FALSE(file.ReadAll(text).IsError());
  EXPECT_EQ("<a/>\n", text);
  EXPECT_TRUE(file.Write("x", 1).IsError()) << "opened read-only";

  // The open file passes to the new object and the old one is left closed but usable: it goes on
  // to refuse the mode rw and, with nothing open, the read.
  CUrFile moved(std::move(file));
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): checks the moved-from state

  EXPECT_EQ(22, ErrNo(file.Open(path, "rw")));
  char byte = 0;
  // Preset to 1 to show that a failed read still sets the count to 0.
  size_t got = 1;
  EXPECT_EQ(22, ErrNo(file.Read(&byte, 1, got))) << "nothing is open";
  EXPECT_EQ(0u, got);
}

// A link placed at the name of a file that is written anew is replaced by
// the new file; what it pointed to, present or not, is left alone.
TEST(CUrFileTest, ALinkAtTheNameOfANewFileIsReplacedNeverFollowed) {
  TempDir tmp;
  const fs::path outside = tmp.path() / "outside";
  const fs::path inside = tmp.path() / "cache";
  fs::create_directories(outside);
  fs::create_directories(inside);
  struct Case {
    const char* what;
    std::function<CUrError(const std::string& path)> write;
    const char* linkName;  // the name written through, relative to the file
  };
  const std::vector<Case> cases = {
      {"made anew",
       [](const std::string& path) {
         CUrFile file;
         CUrError err = file.CreateAnew(path, 0644);
         if (!err.IsError()) err = file.Write("new", 3);
         return err;
       },
       ""},
      {"replaced whole", [](const std::string& path) { return CUrFile::ReplaceWhole(path, "new"); },
       ""},
      {"replaced whole, temporary file", [](const std::string& path) {
         return CUrFile::ReplaceWhole(path, "new");
       },
       ".tmp"},
  };
  for (const Case& c : cases) {
    for (const char* target : {"victim.txt", "missing.txt"}) {
      SCOPED_TRACE(std::string(c.what) + " over a link to " + target);
      // Rebuilt for each round, so that victim.txt is there with its text and missing.txt is not.
      fs::remove_all(outside);
      fs::create_directories(outside);
      std::ofstream(outside / "victim.txt") << "keep";
      const fs::path file = inside / "results.lst";
      // create_symlink fails if the name is taken, so both names are cleared first; removing one
      // that is absent is not an error.
      fs::remove(file);
      fs::remove(file.string() + ".tmp");
      // The link sits at results.lst or at results.lst.tmp, the file ReplaceWhole writes first. If
      // it were followed, the write would change victim.txt or create missing.txt through the
      // dangling link.
      fs::create_symlink(outside / target, file.string() + c.linkName);
      ASSERT_FALSE(c.write(file.string()).IsError());
      EXPECT_FALSE(fs::is_symlink(file));
      std::ifstream written(file);
      EXPECT_EQ("new", std::string(std::istreambuf_iterator<char>(written), {}));
      std::ifstream victim(outside / "victim.txt");
      EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(victim), {}));
      EXPECT_FALSE(fs::exists(outside / "missing.txt"));
    }
  }
}

// ---- identity ----

TEST(PlatformInfoTest, LocalClientNameFromTheSettings) {
  // There is no fixture here, so the test empties the shared store itself, at the start and again
  // at the end.
  ConfigStore::Instance().Reset();
  EXPECT_EQ(nullptr, KWPI_Focus::getFocusClientName(false));
  ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, "");
  EXPECT_EQ(nullptr, KWPI_Focus::getFocusClientName(false));

  ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, "idxnode1");
  const char* first = KWPI_Focus::getFocusClientName(false);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("idxnode1", first);
  // The second answer must not be written over the first, since a caller may still hold the
  // earlier pointer.
  ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, "idxnode2");
  EXPECT_STREQ("idxnode2", KWPI_Focus::getFocusClientName(false));
  EXPECT_STREQ("idxnode1", first) << "an earlier answer stays readable";

  // Eight bytes hold mgmt and its NUL. The 14 characters of longer.example do not fit, and the
  // call then returns -1 and leaves an empty text, not a shortened host name.
  char host[8];
  EXPECT_EQ(-1, KWPI_Stowhost::getZentraHostName(host, sizeof(host)));
  ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "mgmt");
  ASSERT_EQ(0, KWPI_Stowhost::getZentraHostName(host, sizeof(host)));
  EXPECT_STREQ("mgmt", host);
  ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "longer.example");
  EXPECT_EQ(-1, KWPI_Stowhost::getZentraHostName(host, sizeof(host)));
  EXPECT_STREQ("", host);
  ConfigStore::Instance().Reset();
}

}  // namespace
