// Document GUIDs: routing prefixes and lower-casing by deployment kind,
// job and backup set.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/platform_info.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/recording_job_manager.h"
#include "tests/exchange/exchange_items.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

// Stand-ins for the jobs of each kind; SetUp gives them fresh ids.
constexpr uint64_t kBackupJob = 1;
// Both job constants are indexes into m_jobIds and not job ids themselves, so a case table can
// name a job before SetUp has drawn its real id.
constexpr uint64_t kDataCopyJob = 2;
constexpr uint64_t kUser = App::EXCHANGE_USER_MAILBOX;
constexpr uint64_t kJournal = App::EXCHANGE_JOURNAL_MAILBOX;

// Items of jobs of either kind on databases of either deployment kind.
class DocumentGuidsTest : public ::testing::Test {
 protected:
  // The database manager and the config store are process-wide instances, so state is cleared here
  // and again in TearDown. The two jobs differ only in the op type recorded for them, which is
  // what separates a backup from a data copy in the tables below.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    m_jobIds[kBackupJob] = FreshJobId();
    m_jobIds[kDataCopyJob] = FreshJobId();
    m_jobs.SetOpType(m_jobIds[kBackupJob], KW_OPTYPE_ARCHIVE);
    m_jobs.SetOpType(m_jobIds[kDataCopyJob], KW_OPTYPE_DATA_COPY);
  }
  void TearDown() override {
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
    IdxLuceneDbManager::Instance()->Reset();
  }

  // The tables fill this by position, as in {SOLR_CLOUD, kDataCopyJob, kUser, 1}, so the order of
  // the fields must not change. The jobId goes through m_jobIds in Use.
  struct Setting {
    SolrType kind;
    uint64_t jobId;  // kBackupJob or kDataCopyJob
    uint64_t backupSetType;
    int32_t shared;
  };

  // An object set up as document submission leaves it before the fields
  // are written: client 42, mailbox ABC.
  void Use(const Setting& s) {
    DbConfig config;
    // SOLR_STANDALONE is the case where both flags stay false.
    config.cloudMode = s.kind == SOLR_CLOUD;
    config.multiNode = s.kind == SOLR_MULTI_NODE;
    // The group and database names must match those given to BackupJobInfo on the next line, since
    // the job names its database by them.
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", "db1", config);
    m_job.reset(new BackupJobInfo("job", "g1", "db1", m_jobIds[s.jobId]));
    m_app.reset(new ExchangeTestApp());
    m_app->SetJobInfoObject(m_job.get());
    m_app->setBackupSetType(s.backupSetType);
    m_app->setSharedCollection(s.shared);
    m_app->setClientId(42);
    // The GUID is in upper case on purpose: an expected prefix of abc! then shows that it was
    // lower-cased on the way into the id.
    m_app->setMailboxGUID("ABC");
  }

  JobManager::RecordingJobManager m_jobs;
  // Indexed by kBackupJob (1) and kDataCopyJob (2); slot 0 is unused.
  uint64_t m_jobIds[3] = {0, 0, 0};
  std::unique_ptr<BackupJobInfo> m_job;
  // Declared after m_job so that it is destroyed first: the application object holds a plain
  // pointer to the job, which the fixture owns.
  std::unique_ptr<ExchangeTestApp> m_app;
};

// On cloud and multi-node the GUID is lower-cased and a user mailbox puts its own GUID and a
// separator in front, so DEF becomes abc!def. The client prefix needs both a data copy and the
// shared flag, giving 42!abc!def; a journal drops the mailbox part and gives 42!def. A backup adds
// its prefix without looking, so abc!def doubles to abc!abc!def, while a data copy leaves a prefix
// that is already there.
TEST_F(DocumentGuidsTest, TheDocumentIdCarriesTheRoutingPrefixesOfItsJobAndBackupSet) {
  struct Case {
    const char* named;
    Setting setting;
    std::string objectGuid;
    std::string id;
  } cases[] = {
      {"standalone: unchanged", {SOLR_STANDALONE, kBackupJob, kUser, 0}, "DEF", "DEF"},
      {"standalone data copy: unchanged", {SOLR_STANDALONE, kDataCopyJob, kUser, 1}, "DEF", "DEF"},
      {"cloud user backup", {SOLR_CLOUD, kBackupJob, kUser, 0}, "DEF", "abc!def"},
      {"multi-node user backup", {SOLR_MULTI_NODE, kBackupJob, kUser, 0}, "DEF", "abc!def"},
      {"backup adds the prefix untested", {SOLR_CLOUD, kBackupJob, kUser, 0}, "abc!def",
       "abc!abc!def"},
      {"data copy with the prefix already", {SOLR_CLOUD, kDataCopyJob, kUser, 0}, "abc!def",
       "abc!def"},
      {"data copy", {SOLR_CLOUD, kDataCopyJob, kUser, 0}, "DEF", "abc!def"},
      {"data copy, shared collection", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, "DEF", "42!abc!def"},
      {"data copy, shared, prefixed already", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, "42!ABC!DEF",
       "42!abc!def"},
      {"journal data copy, shared", {SOLR_CLOUD, kDataCopyJob, kJournal, 1}, "DEF", "42!def"},
      {"journal data copy", {SOLR_CLOUD, kDataCopyJob, kJournal, 0}, "DEF", "def"},
      {"journal backup", {SOLR_CLOUD, kBackupJob, kJournal, 1}, "DEF", "def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Use(c.setting);
    TestItem item;
    // Both GUIDs get the same value, so one expected id serves both getters and shows that they
    // decorate alike.
    item.objectGuid(c.objectGuid).dataGuid(c.objectGuid);
    EXPECT_EQ(c.id, m_app->getObjectGUID(item.get()));
    EXPECT_EQ(c.id, m_app->getDataGUID(item.get()));
  }
}

// What is left of an id once this job's prefixes are off: the client's
// (a data copy into the shared collection) then the current mailbox's,
// each only as the id carries it, the mailbox GUID in lower case.
TEST_F(DocumentGuidsTest, TheItemPartOfAnIdIsWhatFollowsThePrefixesItCarries) {
  // Prefixes match from the front and in full: for client 42 the id 421!abc!def keeps everything,
  // because its third character is 1 and not the separator, and the mailbox prefix behind it is
  // then not at the front either. The non-ASCII literals are split in two because B and b are hex
  // digits and would otherwise be read as part of the escape before them.
  struct Case {
    const char* named;
    Setting setting;
    const char* mailbox;
    std::string id;
    std::string itemPart;
  } cases[] = {
      {"standalone keeps all", {SOLR_STANDALONE, kBackupJob, kUser, 0}, "ABC", "abc!def",
       "abc!def"},
      {"cloud user mailbox", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abc!def", "def"},
      {"multi-node user mailbox", {SOLR_MULTI_NODE, kBackupJob, kUser, 0}, "ABC", "abc!def",
       "def"},
      {"the prefix alone", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abc!", ""},
      {"the prefix once", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abc!abc!def", "abc!def"},
      {"the mailbox in upper case", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "ABC!def",
       "ABC!def"},
      {"another mailbox", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abd!def", "abd!def"},
      {"no separator", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abcdef", "abcdef"},
      {"shorter than the prefix", {SOLR_CLOUD, kBackupJob, kUser, 0}, "ABC", "abc", "abc"},
      {"non-ASCII bytes as they are", {SOLR_CLOUD, kBackupJob, kUser, 0}, "\xC3\x84" "B",
       "\xC3\x84" "b!def", "def"},
      {"an empty mailbox GUID", {SOLR_CLOUD, kBackupJob, kUser, 0}, "", "!def", "def"},
      {"journal keeps all", {SOLR_CLOUD, kBackupJob, kJournal, 0}, "ABC", "abc!def", "abc!def"},
      {"data copy, shared", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, "ABC", "42!abc!def", "def"},
      {"data copy, shared, no client", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, "ABC", "abc!def",
       "def"},
      {"data copy, shared, another client", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, "ABC",
       "421!abc!def", "421!abc!def"},
      {"data copy, shared, the client alone", {SOLR_CLOUD, kDataCopyJob, kJournal, 1}, "ABC",
       "42!", ""},
      {"data copy, not shared", {SOLR_CLOUD, kDataCopyJob, kUser, 0}, "ABC", "42!abc!def",
       "42!abc!def"},
      {"backup, shared flag", {SOLR_CLOUD, kBackupJob, kJournal, 1}, "ABC", "42!def", "42!def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Use(c.setting);
    // Has to follow Use, which sets the mailbox to ABC each time.
    m_app->setMailboxGUID(c.mailbox);
    EXPECT_EQ(c.itemPart, m_app->itemPartOfId(c.id));
  }
}

// The prefix is still built from an empty GUID and shrinks to the separator, so DEF becomes !def.
// The table above takes the same form apart again, from !def to def.
TEST_F(DocumentGuidsTest, AnEmptyMailboxGuidLeavesTheSeparatorAlone) {
  Use({SOLR_CLOUD, kBackupJob, kUser, 0});
  m_app->setMailboxGUID("");
  EXPECT_EQ("!def", m_app->getDecoratedGUID("DEF"));
}

// Even a data copy into the shared collection gives abc!parent here, without the 42! that its
// document id would carry. The prefix is added untested, so a message whose parent is abc!PARENT
// ends up with abc!abc!parent.
TEST_F(DocumentGuidsTest, TheParentGuidCarriesTheMailboxButNeverTheClient) {
  // As the parent of an item that is not a folder, this value comes back unchanged even on a cloud
  // user mailbox, where other parents gain the prefix.
  const std::string mailboxParent = "00000000000000000000000000000001";
  struct Case {
    const char* named;
    Setting setting;
    bool folderItem;
    std::string parentGuid;
    std::string expected;
  } cases[] = {
      {"standalone", {SOLR_STANDALONE, kBackupJob, kUser, 0}, true, "PARENT", "PARENT"},
      {"cloud folder", {SOLR_CLOUD, kBackupJob, kUser, 0}, true, "PARENT", "abc!parent"},
      {"cloud message", {SOLR_CLOUD, kBackupJob, kUser, 0}, false, "abc!PARENT", "abc!abc!parent"},
      {"cloud mailbox item", {SOLR_CLOUD, kBackupJob, kUser, 0}, false, mailboxParent,
       mailboxParent},
      {"cloud data copy, shared", {SOLR_CLOUD, kDataCopyJob, kUser, 1}, true, "PARENT",
       "abc!parent"},
      {"cloud journal", {SOLR_CLOUD, kBackupJob, kJournal, 0}, true, "PARENT", "parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Use(c.setting);
    TestItem item;
    item.parentGuid(c.parentGuid);
    // Without this flag the item counts as a message, so only the folder cases set it.
    if (c.folderItem) item.objectFlags(0x4000);
    EXPECT_EQ(c.expected, m_app->getParentGUID(item.get()));
  }
}

// The two bytes after the hyphen are a UTF-8 capital letter and must come through untouched, since
// changing single bytes of it would corrupt the text.
TEST_F(DocumentGuidsTest, LowerCasingOnlyOnCloudAndOnlyOfAsciiLetters) {
  Use({SOLR_CLOUD, kBackupJob, kUser, 0});
  EXPECT_EQ("abc-\xC3\x84", m_app->getLowerCaseGUID("AbC-\xC3\x84"));
  // The stored mailbox GUID keeps its case on cloud too; lower-casing happens only as an id is
  // built from it.
  EXPECT_EQ("ABC", m_app->getMailboxGUID());
  Use({SOLR_STANDALONE, kBackupJob, kUser, 0});
  EXPECT_EQ("AbC", m_app->getLowerCaseGUID("AbC"));
}

// Unlike the one-argument form, this one lower-cases on a standalone database as well. It looks
// for the prefix at the front only and ignores case: P! with p!x stays p!x, but P! with xP!
// becomes p!xp!.
TEST_F(DocumentGuidsTest, TheTwoArgumentFormAddsThePrefixOnce) {
  Use({SOLR_STANDALONE, kBackupJob, kUser, 0});
  // Each entry reads as prefix and GUID in the inner pair, then the expected result.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"", "X"}, "x"},
      {{"P!", "p!x"}, "p!x"},
      {{"P!", "X"}, "p!x"},
      {{"P!", "xP!"}, "p!xp!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, m_app->getDecoratedGUID(c.first.first, c.first.second));
  }
}

}  // namespace
}  // namespace I2
