// The Exchange Online correction of one item: skipped, re-typed, its lnks
// rebuilt from its parent folder's, or left alone, by its switches. The
// switches are read once per process when set, so every case runs in a
// process of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/item_fields.h"
#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "exchange/repair/idx_exchange_online_correction.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "support/case_process.h"
#include "tests/exchange/exchange_items.h"

namespace I2 {
namespace {

using Utils::ConfigStore;

// Plays single items through the Exchange Online correction and compares what comes out with a
// table. A case configures two switches, may correct the parent folder first so that its lnks are
// in the folder GUID cache, and then corrects the item. Returned text, mode, lnks and the cache
// entry are compared, and differences are gathered as text that decides how the case's child
// process exits. Parent, item and cache lookup must agree on job and stream, or the parent would
// not be found. Two further tests cover the mailbox GUID and how often a switch is read.
constexpr uint64_t kJob = 4101;
// As a parent guid this marks an item directly under the mailbox root, which the correction leaves
// alone.
constexpr char kMailboxRoot[] = "00000000000000000000000000000001";
const char* const kSwitch2 = CONFIGID_INDEXSERVER_EXCH_MESSAGE_WITH_FOLDER_PROP_CORRECTION;
const char* const kSwitch3 = CONFIGID_INDEXSERVER_EXCH_FOLDER_WITH_MESSAGE_PROP_CORRECTION;

// How a switch's key is configured; nullptr: absent.
void Configure(const char* key, const char* value) {
  // Clearing matters because an absent key behaves unlike a value of 0: it leaves the switch on.
  if (value == nullptr) {
    ConfigStore::Instance().Clear(key);
  } else {
    ConfigStore::Instance().Set(key, value);
  }
}

// The mode goes into the object flags. The table uses 0 for messages and 0x4000 for folders, and
// expects 0x8000 once a folder has been re-typed.
TestItem Item(const std::string& lnks, const std::string& objectGuid, const std::string& parentGuid,
              int64_t mode) {
  TestItem item;
  item.path(lnks).objectGuid(objectGuid).parentGuid(parentGuid).objectFlags(mode);
  return item;
}

// The parent folder F1 of mailbox 0a1b, played through the correction of
// the stream before the item.
TestItem ParentFolder() { return Item("\\R\\{0a1b}\\Top\\F1", "F1", "Top", 0x4000); }

// Changes the item in place and returns an empty text on success, else number and message in the
// form the table uses.
std::string Correct(TestItem& item) {
  std::string stream = "s1";
  // A new correction object for every call, so what the parent leaves for the item has to come
  // through the cache.
  const CUrError err =
      IdxExchangeOnlineCorrection().autoCorrectDocumentForExchangeOnline(item.get(), kJob, stream);
  if (!err.IsError()) return "";
  return std::to_string(FXErrorUtil::GetErrNo(err)) + " " + FXErrorUtil::GetMessage(err);
}

// Looks the guid up under the job and stream that Correct uses; an error means that no folder was
// recorded under it.
bool Recorded(const std::string& objectGuid) {
  std::string lnks;
  return !IdxExchangeFolderGUIDCache::Instance()
              ->getParentLnks(kJob, "s1", "", objectGuid, lnks)
              .IsError();
}

struct Case {
  const char* name;
  const char* switch2;  // nullptr: key absent
  const char* switch3;
  bool parentPlayed;
  // The item as it goes in. Correct modifies it, and the mode and lnks below are what it must hold
  // afterwards.
  TestItem item;
  std::string result;  // "" success, else "<number> <text>"
  int64_t mode;
  std::string lnks;
  bool recorded;
};

std::vector<Case> Cases() {
  // The doubled separator is an empty component, the sign that part of the path was lost. The
  // rebuilt form is the parent's \R\{0a1b}\Top\F1 followed by the item's own \M1.
  const std::string broken = "\\R\\{0a1b}\\\\M1";
  const std::string rebuilt = "\\R\\{0a1b}\\Top\\F1\\M1";
  TestItem noClass = Item("\\R\\{0a1b}\\Top\\F1\\M1", "M1", "F1", 0);
  TestItem noClassBroken = Item(broken, "M1", "F1", 0);
  TestItem message = Item(broken, "M1", "F1", 0);
  message.messageClass("IPM.Note");
  // Its parent F9 is never played, so a lookup would fail. The case succeeds because lnks without
  // an empty component need none.
  TestItem whole = Item("\\R\\{0a1b}\\Elsewhere\\M1", "M1", "F9", 0);
  whole.messageClass("IPM.Note");
  // These lnks have no empty component, yet they are rebuilt once the item is re-typed. With
  // switch 2 off they stay as they are and the item is recorded as a folder.
  TestItem folderWithClass = Item("\\R\\{0a1b}\\Top\\M1", "M1", "F1", 0x4000);
  folderWithClass.messageClass("IPM.Note");
  // F1 is played but F7 is not. The mode is already 0x8000 when the lookup fails, while the lnks
  // keep their old value.
  TestItem orphanWithClass = Item("\\R\\{0a1b}\\Top\\M1", "M1", "F7", 0x4000);
  orphanWithClass.messageClass("IPM.Note");
  // Has both an empty component and a message class on a folder, so either correction would apply
  // if the parent guid were not the mailbox root.
  TestItem mailbox = Item("\\R\\{0a1b}\\\\M1", "M1", kMailboxRoot, 0x4000);
  mailbox.messageClass("IPM.Note");
  TestItem folder = Item("\\R\\{0a1b}\\Top\\F2", "F2", "Top", 0x4000);
  return {
      {"switch 3 on: a message without message class is skipped", nullptr, "1", true, noClass,
       "8001 Folder with the message property for lnks[\\R\\{0a1b}\\Top\\F1\\M1]", 0,
       "\\R\\{0a1b}\\Top\\F1\\M1", false},
      {"switch 3 off: it is corrected like any message", nullptr, "0", true, noClassBroken, "", 0,
       rebuilt, false},
      {"switch 2 on: a folder with a message class is re-typed", "1", "1", true,
       folderWithClass, "", 0x8000, rebuilt, false},
      {"switch 2 off: a folder with a message class stays a folder", "0", "1", true,
       folderWithClass, "", 0x4000, "\\R\\{0a1b}\\Top\\M1", true},
      {"a message whose lnks lost a component gets its parent's", nullptr, nullptr, true, message,
       "", 0, rebuilt, false},
      {"a message without an empty component is not looked up", nullptr, nullptr, false, whole,
       "", 0, "\\R\\{0a1b}\\Elsewhere\\M1", false},
      {"an item under the mailbox root passes untouched", "1", "1", false, mailbox, "", 0x4000,
       "\\R\\{0a1b}\\\\M1", false},
      {"a re-typed item whose parent is missing fails", "1", "1", true, orphanWithClass,
       "1001 Failed to find objectGUID[F7] in the pervious mailbox guids", 0x8000,
       "\\R\\{0a1b}\\Top\\M1", false},
      {"a folder is recorded", nullptr, nullptr, false, folder, "", 0x4000,
       "\\R\\{0a1b}\\Top\\F2", true},
  };
}

std::string RunCase(Case& c) {
  // Must come before the first correction, because a set value is read once and then kept for the
  // process.
  Configure(kSwitch2, c.switch2);
  Configure(kSwitch3, c.switch3);
  std::ostringstream diff;
  // Not a check by itself: the parent's correction puts F1 in the cache, where the item's lookup
  // finds it.
  if (c.parentPlayed) {
    TestItem parent = ParentFolder();
    if (!Correct(parent).empty()) diff << " parent not recorded";
  }
  const std::string result = Correct(c.item);
  if (result != c.result) diff << " result [" << result << "]";
  const LxMessageBase* fsItem = ExchangeItem::FsItem(c.item.get());
  if (ExchangeItem::Integer(fsItem, Indexing::FSItem::kObjectFlags) != c.mode) diff << " mode";
  const std::string lnks = ExchangeItem::Text(fsItem, Indexing::FSItem::kPath);
  if (lnks != c.lnks) diff << " lnks [" << lnks << "]";
  // Asked with the item's own guid after its correction: a folder left as one is recorded, a
  // message or re-typed item is not.
  if (Recorded(ExchangeItem::ObjectGuid(c.item.get())) != c.recorded) diff << " recorded";
  return diff.str();
}

TEST(OnlineCorrectionTest, EachItemIsSkippedCorrectedOrLeftAsItsCaseSays) {
  // In this style the child starts the test program anew and runs up to its own case, so no switch
  // value read by another case is present. Cases() must therefore give the same rows each time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (Case& c : Cases()) {
    // The empty pattern matches any error output, so the exit code alone decides.
    EXPECT_EXIT(ExitWithCaseResult([&] { return RunCase(c); }), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(OnlineCorrectionTest, TheMailboxGUIDIsTheThirdLnksPartWithoutItsBraces) {
  // The first and last characters of the part are dropped whatever they are, and the rest is
  // upper-cased: (cd)e gives CD). A part of one character, or fewer than three parts, gives an
  // empty text.
  const struct {
    const char* lnks;
    const char* mailbox;
  } cases[] = {
      {"\\R\\{0a1b}\\F", "0A1B"},
      {"\\R\\{0a1b}", "0A1B"},
      {"\\R\\x", ""},
      {"\\R", ""},
      {"", ""},
      {"a\\b\\(cd)e\\f", "CD)"},
  };
  for (const auto& c : cases) {
    TestItem item;
    item.path(c.lnks);
    EXPECT_EQ(c.mailbox, IdxExchangeOnlineCorrection().getMbxGUID(item.get())) << c.lnks;
  }
}

// A switch whose key is absent is on and read at every call; a value of 0
// or more is read once.
TEST(OnlineCorrectionTest, EachSwitchIsReadWhileItsValueIsNegative) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;
    bool on;
    unsigned reads;  // of three calls
  } cases[] = {{nullptr, true, 3}, {"-2", true, 3}, {"0", false, 1}, {"4", true, 1}};
  for (const char* key : {kSwitch2, kSwitch3}) {
    for (const auto& c : cases) {
      EXPECT_EXIT(ExitWithCaseResult([&] {
                    Configure(key, c.value);
                    EvDebugCapture log;
                    // Reads are counted from here, so earlier ones of the same key do not matter.
                    const unsigned before = ConfigStore::Instance().ReadCount(key);
                    IdxExchangeOnlineCorrection correction;
                    std::ostringstream diff;
                    for (int call = 0; call < 3; ++call) {
                      // Compares pointers, not text, which works because the loop takes its keys
                      // from these same two constants.
                      const bool on = key == kSwitch2 ? correction.isAutoCorrectDocsEnabled2()
                                                      : correction.isAutoCorrectDocsEnabled3();
                      if (on != c.on) diff << " call " << call;
                    }
                    const unsigned reads = ConfigStore::Instance().ReadCount(key) - before;
                    if (reads != c.reads) diff << " reads " << reads;
                    const std::string name =
                        key == kSwitch2 ? "autoCorrectDocuments2" : "autoCorrectDocuments3";
                    const std::string line = name + ":[" + (c.on ? "TRUE" : "FALSE") + "]";
                    // The line is logged when the value is read and not at every call, so its
                    // count equals the reads: 3 for -2, but 1 for 4.
                    if (log.Count(line) != c.reads) diff << " logged " << log.Count(line);
                    return diff.str();
                  }),
                  ::testing::ExitedWithCode(0), "")
          << key << " " << (c.value != nullptr ? c.value : "absent");
    }
  }
}

}  // namespace
}  // namespace I2
