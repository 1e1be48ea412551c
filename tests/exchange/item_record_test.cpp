// Classification of Exchange items and the pieces of their paths.

#include <gtest/gtest.h>

#include <string>

#include "exchange/idx_exchange_app.h"
#include "tests/exchange/exchange_items.h"

namespace I2 {
namespace {

// Feeds hand-built items to the read-only queries of the application object: what kind an item is,
// whether it is a stub, and how its path splits into mailbox GUID, folder and own name. The kind
// rests on the parent GUID and the object flags, and it also steers the path split, since a folder
// and a message with the same path can get different own names. The last two tests pin down the
// errors and what the output strings hold after one.
const char kMailboxParent[] = "00000000000000000000000000000001";

// Kinds are 5 for a mailbox, 4 for a folder and 2 for a message. The parent GUID is compared first
// and in full: the mailbox root wins over the folder bit 0x4000, while one extra blank or one
// digit less makes the item a message. The contact class must match exactly, including case, so
// "IPM.Contact.Special" is no contact. Mailboxes, folders and contacts are skipped for CI.
TEST(ItemRecordTest, KindOfAnItem) {
  struct Case {
    const char* named;
    std::string parentGuid;
    int64_t flags;  // -1: unset
    const char* messageClass;  // null: unset
    int kind;
    bool contact;
    bool skipCI;
  } cases[] = {
      {"mailbox root, folder flag too", kMailboxParent, 0x4000, nullptr, 5, false, true},
      {"folder", "abcd", 0x4000, nullptr, 4, false, true},
      {"folder among other flags", "abcd", 0x8000 | 0x4000 | 1, nullptr, 4, false, true},
      {"message", "abcd", 0, "IPM.Note", 2, false, false},
      {"no flags", "abcd", -1, nullptr, 2, false, false},
      {"mailbox parent with a blank", std::string(kMailboxParent) + " ", 0, nullptr, 2, false, false},
      {"mailbox parent a digit short", std::string(kMailboxParent).substr(1), 0, nullptr, 2, false,
       false},
      {"contact", "abcd", 0, "IPM.Contact", 2, true, true},
      {"contact subclass", "abcd", 0, "IPM.Contact.Special", 2, false, false},
      {"contact in other case", "abcd", 0, "ipm.contact", 2, false, false},
  };
  IdxExchangeApp app(137);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    TestItem item;
    item.parentGuid(c.parentGuid);
    // A negative number leaves the flags unset, so "unset" is tried separately from zero; the null
    // message class works the same way.
    if (c.flags >= 0) item.objectFlags(c.flags);
    if (c.messageClass != nullptr) item.messageClass(c.messageClass);
    EXPECT_EQ(c.kind, app.getObjectType(item.get()));
    EXPECT_EQ(c.kind == 2, app.isMessage(item.get()));
    EXPECT_EQ(c.kind == 4, app.isFolder(item.get()));
    EXPECT_EQ(c.kind == 5, app.isMailbox(item.get()));
    EXPECT_EQ(c.contact, app.isContact(item.get()));
    EXPECT_EQ(c.skipCI, app.skipObjectFromCI(item.get()));
    // An unset message class reads as an empty string.
    EXPECT_EQ(c.messageClass != nullptr ? c.messageClass : "", app.getMsgClass(item.get()));
  }
}

// Bit 0x200 makes a stub: 0x600 contains it, 0x100 and 0x400 do not. 0x100000200 has a further bit
// above the low 32, which must not hide it. A stub is from the same location only if its object
// and data GUIDs are equal, and "abc" and "ABC" are not.
TEST(ItemRecordTest, StubsAndStubsFromTheSameLocation) {
  struct Case {
    int64_t stubFlags;  // -1: unset
    const char* objectGuid;
    const char* dataGuid;
    bool stub;
    bool sameLocation;
  } cases[] = {
      {0x200, "g1", "g1", true, true},     {0x600, "g1", "g2", true, false},
      {0x200, "abc", "ABC", true, false},  {0x100, "g1", "g1", false, false},
      {0x400, "g1", "g1", false, false},   {-1, "g1", "g1", false, false},
      {0x100000200, "g1", "g1", true, true},
  };
  IdxExchangeApp app(137);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stubFlags << " " << c.objectGuid << " " << c.dataGuid);
    TestItem item;
    item.objectGuid(c.objectGuid).dataGuid(c.dataGuid);
    if (c.stubFlags >= 0) item.stubFlags(c.stubFlags);
    EXPECT_EQ(c.stub, app.isStub(item.get()));
    EXPECT_EQ(c.sameLocation, app.isStubFromSameLocation(item.get()));
  }
}

// The GUID stands between the braces. For \A\{G}\F1\F2\Msg the folder is "F1\F2" and the own name
// "Msg". A lone "X" after the mailbox is returned as the folder by getMailboxGUID, but as an own
// name with an empty folder by getFolderName. Text from a line break on is ignored. A message gets
// its own name only when it lies directly under the mailbox.
TEST(ItemRecordTest, PathsSplitIntoMailboxGuidFolderAndOwnName) {
  struct Case {
    std::string path;
    std::string mailboxGUID;
    std::string folder;      // of getMailboxGUID
    std::string folderPath;  // of getFolderName
    std::string folderOwnName;
    std::string messageOwnName;
  } cases[] = {
      {"\\A\\{0123abcd}\\Inbox\\Sub", "0123abcd", "Inbox", "Inbox", "Sub", ""},
      {"\\A\\{G}\\X", "G", "X", "", "X", "X"},
      {"\\A\\{G}\\\\X", "G", "", "", "", ""},
      {"\\A\\{G}\\F1\\F2\\Msg", "G", "F1\\F2", "F1\\F2", "Msg", ""},
      {"\\A\\{G}\\Inbox\\Sub\nF9\\Other", "G", "Inbox", "Inbox", "Sub", ""},
      {"\\A\\{G}", "G", "", "", "", ""},
  };
  IdxExchangeApp app(137);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestItem folder;
    folder.path(c.path).objectFlags(0x4000);
    TestItem message;
    message.path(c.path);
    // The filler text shows that the outputs are overwritten even when the result is empty.
    std::string mailboxGUID = "junk";
    std::string mailboxFolder = "junk";
    ASSERT_FALSE(app.getMailboxGUID(folder.get(), mailboxGUID, mailboxFolder).IsError());
    EXPECT_EQ(c.mailboxGUID, mailboxGUID);
    EXPECT_EQ(c.folder, mailboxFolder);
    std::string folderPath = "junk";
    std::string ownName = "junk";
    ASSERT_FALSE(app.getFolderName(folder.get(), folderPath, ownName).IsError());
    EXPECT_EQ(c.folderPath, folderPath);
    EXPECT_EQ(c.folderOwnName, ownName);
    // Same path without the folder flag; the folder part must agree and only the own name may
    // differ.
    ASSERT_FALSE(app.getFolderName(message.get(), folderPath, ownName).IsError());
    EXPECT_EQ(c.folderPath, folderPath);
    EXPECT_EQ(c.messageOwnName, ownName);
  }
}

// Covers empty braces, a missing closing brace, a missing GUID part and an empty path. Each one
// fails with the full path in the message.
TEST(ItemRecordTest, APathWithoutMailboxGuidIsAnError) {
  const char* paths[] = {"\\A\\{}\\X", "\\A", "\\A\\{\\X", "", "\\A\\\\X"};
  IdxExchangeApp app(137);
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    TestItem item;
    item.path(path);
    std::string mailboxGUID = "junk";
    std::string folder = "junk";
    const CUrError err = app.getMailboxGUID(item.get(), mailboxGUID, folder);
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
    EXPECT_EQ("Mailbox GUID cannot be determined from path [" + std::string(path) + "]",
              FXErrorUtil::GetMessage(err));
    // The outputs are cleared on failure as well, so a caller cannot go on with a GUID from an
    // earlier item.
    EXPECT_EQ("", mailboxGUID);
    EXPECT_EQ("", folder);
  }
}

TEST(ItemRecordTest, AnItemWithoutFileSystemItemHasNoPath) {
  IdxExchangeApp app(137);
  // Made directly and not with TestItem, whose path setters would bring the file-system item into
  // being.
  Indexing::IdxItem item;
  std::string first = "junk";
  std::string second = "junk";
  // A null item is answered with the same error as an item that lacks the file-system part.
  const CUrError errors[] = {app.getMailboxGUID(&item, first, second),
                             app.getFolderName(&item, first, second),
                             app.getFolderName(nullptr, first, second)};
  for (const CUrError& err : errors) {
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
    EXPECT_EQ("FSItem in the metadata is not set.", FXErrorUtil::GetMessage(err));
  }
  EXPECT_EQ("", first);
  EXPECT_EQ("", second);
}

}  // namespace
}  // namespace I2
