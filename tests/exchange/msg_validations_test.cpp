// The validation chain: mailbox-level recoveries, archive offsets outside
// the job's chunks, journal recipient lists repaired, and the settings that
// switch checks off. The settings are read once per process, so each case
// runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exchange/item_fields.h"
#include "exchange/msg_validations.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/job_info_backup.h"
#include "tests/exchange/exchange_items.h"
#include "tests/support/case_process.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using IdxMetadata::ExchangeProperties;
using Utils::ConfigStore;

constexpr auto kUser = App::EXCHANGE_USER_MAILBOX;
constexpr auto kJournal = App::EXCHANGE_JOURNAL_MAILBOX;
// Every job's chunks end at offset 1000 of archive file 7.
constexpr uint32_t kAfile = 7;
constexpr uint64_t kChunkEnd = 1000;
constexpr uint64_t kInside = 512;
constexpr uint64_t kOutside = 2000;

struct Step {
  uint64_t jobId;
  const char* mailboxPiece;  // the path's third piece
  uint64_t offset;
  const char* rclst;        // null: no Exchange properties
  bool valid;
  const char* rclstAfter;   // null: still no Exchange properties
  int64_t migrationKind;    // 0: not set
};

struct ChainCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> settings;
  int recoveryPoint;
  std::vector<std::string> entities;
  App::ExchangeMonosweepBackupsetType mailbox;
  std::vector<Step> steps;
  std::vector<std::pair<std::string, size_t>> logged;  // text, times
  std::vector<const char*> keysNotRead;
};

// Empty when the case went as expected, else what differed.
std::string RunChain(const ChainCase& c) {
  for (const auto& setting : c.settings) ConfigStore::Instance().Set(setting.first, setting.second);
  ScopedDebugLevel level(8);
  EvDebugCapture log;
  std::list<KwEntities::GenericEntity> entities;
  for (const std::string& guid : c.entities) {
    entities.emplace_back();
    entities.back().SetString(KwEntities::GenericEntity::kGuid, guid);
  }
  std::map<uint64_t, std::unique_ptr<BackupJobInfo>> jobs;
  std::ostringstream diff;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    std::unique_ptr<BackupJobInfo>& job = jobs[s.jobId];
    if (!job) {
      job = std::make_unique<BackupJobInfo>("job" + std::to_string(s.jobId), "g1", "db1", s.jobId);
      job->AddValidOffsetForAfile(kAfile, kChunkEnd);
    }
    TestItem item;
    item.path(std::string("\\A\\") + s.mailboxPiece + "\\Inbox\\m" + std::to_string(i));
    item.fsInteger(Indexing::FSItem::kAfileId, kAfile)
        .fsInteger(Indexing::FSItem::kAfileOffset, static_cast<int64_t>(s.offset));
    if (s.rclst != nullptr) item.prop(ExchangeProperties::kJournalRecipients, s.rclst);
    bool valid = !s.valid;
    const CUrError err = MessageValidation::processMsgValidations(
        c.mailbox, job.get(), item.get(), valid, c.recoveryPoint, entities);
    if (err.IsError()) diff << " step " << i << " error " << err.AsString();
    if (valid != s.valid) diff << " step " << i << " valid " << valid;
    const LxMessageBase* props = ExchangeItem::ExchangeProperties(item.get());
    if ((props != nullptr) != (s.rclstAfter != nullptr)) {
      diff << " step " << i << " properties " << (props != nullptr);
    } else if (props != nullptr) {
      const std::string after = props->GetString(ExchangeProperties::kJournalRecipients);
      if (after != s.rclstAfter) diff << " step " << i << " rclst " << after;
      const int64_t kind = ExchangeItem::Integer(props, ExchangeProperties::kMigrationKind);
      if (kind != s.migrationKind) diff << " step " << i << " migration " << kind;
    }
  }
  for (const auto& text : c.logged) {
    if (log.Count(text.first) != text.second) diff << " logged " << log.Count(text.first) << "x " << text.first;
  }
  for (const char* key : c.keysNotRead) {
    if (ConfigStore::Instance().ReadCount(key) != 0) diff << " read " << key;
  }
  return diff.str();
}

TEST(MessageValidationTest, TheChainSkipsRejectsOrRepairsEachItemByItsChecks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kSkipAfof = CONFIGID_INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION;
  const char* kSkipRclst = CONFIGID_INDEXSERVER_LUCENE_SKIP_RCLST_VALIDATION;
  const char* kLastJid = CONFIGID_INDEXSERVER_LUCENE_RCLST_VALIDATION_LAST_JID;
  const ChainCase cases[] = {
      {"entities {A, B}: an item of C is skipped before the offset check", {}, 5, {"A", "B"}, kUser,
       {{1, "{C}", kOutside, nullptr, false, nullptr, 0}},
       {{"MailboxGUID reconsturction only. Valid mailbox GUIDs=[A,B,]", 1},
        {"Item is not a valid item", 0}},
       {kSkipAfof}},
      {"a lower-case path of A passes and marks the job once", {}, 5, {"A", "B"}, kUser,
       {{1, "{a}", kInside, nullptr, true, nullptr, 0},
        {1, "{A}", kInside, nullptr, true, nullptr, 0}},
       {{"JobId[1] has mailboxGUID[A]", 1}, {"Valid mailbox GUIDs", 0}},
       {}},
      {"recovery point 0: every mailbox passes", {}, 0, {"A"}, kUser,
       {{1, "{C}", kInside, nullptr, true, nullptr, 0}}, {{"has mailboxGUID", 0}}, {}},
      {"no entities: every mailbox passes", {}, 5, {}, kUser,
       {{1, "{C}", kInside, nullptr, true, nullptr, 0}}, {}, {}},
      {"an offset outside the job's chunks is skipped", {}, 0, {}, kUser,
       {{1, "{C}", kOutside, nullptr, false, nullptr, 0}},
       {{"Item is not a valid item, validoffset[1000].IdxItem=[", 1},
        {"skipAFOFValidation:[FALSE]", 1}},
       {}},
      {"the skip setting passes every offset", {{kSkipAfof, "1"}}, 0, {}, kUser,
       {{1, "{C}", kOutside, nullptr, true, nullptr, 0},
        {1, "{C}", kOutside, nullptr, true, nullptr, 0}},
       {{"skipAFOFValidation:[TRUE]", 1}}, {}},
      {"user mailboxes: the list untouched, no key read", {}, 0, {}, kUser,
       {{1, "{C}", kInside, "a <b>", true, "a <b>", 0}}, {}, {kSkipRclst, kLastJid}},
      {"a journal list with a blank is emptied, marked 512 and indexed", {}, 0, {}, kJournal,
       {{1, "{C}", kInside, "a <b>", true, "", 512},
        {1, "{C}", kInside, "a;b", true, "a;b", 0},
        {1, "{C}", kInside, nullptr, true, nullptr, 0}},
       {{"Rclst has invalid charcters. IdxItem=[", 1}, {"rclst:[a <b>]", 1}}, {}},
      {"a journal list whose only bad character is a blank is emptied", {}, 0, {}, kJournal,
       {{1, "{C}", kInside, "a@x.com b@x.com", true, "", 512},
        {1, "{C}", kInside, "a@x.com;b@x.com", true, "a@x.com;b@x.com", 0}},
       {{"Rclst has invalid charcters. IdxItem=[", 1}}, {}},
      {"last job 100: job 100 checked, 101 turns it off, then 99 is not checked",
       {{kLastJid, "100"}}, 0, {}, kJournal,
       {{100, "{C}", kInside, "x:y", true, "", 512},
        {101, "{C}", kInside, "x:y", true, "x:y", 0},
        {99, "{C}", kInside, "x:y", true, "x:y", 0}},
       {{"RCLST valiation lastJobId:[100]", 1},
        {"RCLST valiation skipped: current job[101] is greater than the last job to be "
         "validated:[100]",
         1}},
       {}},
      {"the skip key suppresses the last-job key", {{kSkipRclst, "1"}, {kLastJid, "100"}}, 0, {},
       kJournal, {{100, "{C}", kInside, "x:y", true, "x:y", 0}},
       {{"skipRCLSTValidation:[TRUE]", 1}}, {kLastJid}},
      {"absent keys: every check on", {}, 0, {}, kJournal,
       {{1, "{C}", kOutside, "x>y", false, "x>y", 0}, {1, "{C}", kInside, "x>y", true, "", 512}},
       {{"skipAFOFValidation:[FALSE]", 1},
        {"skipRCLSTValidation:[FALSE]", 1},
        {"RCLST valiation lastJobId:[0]", 1}},
       {}},
  };
  for (const ChainCase& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] { return RunChain(c); }), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(MessageValidationTest, AMessageIsNeitherFolderNorMailbox) {
  BackupJobInfo job("job1", "g1", "db1", 1);
  InvalidRCLSTCheck check(kJournal, &job);
  TestItem message;
  message.objectFlags(0);
  TestItem folder;
  folder.objectFlags(0x4000);
  TestItem mailbox;
  mailbox.objectFlags(0x4000).parentGuid("00000000000000000000000000000001");
  EXPECT_TRUE(check.isMessage(message.get()));
  EXPECT_FALSE(check.isMessage(folder.get()));
  EXPECT_FALSE(check.isMessage(mailbox.get()));
}

}  // namespace
}  // namespace I2
