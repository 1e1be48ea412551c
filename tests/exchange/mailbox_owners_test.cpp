// Mailbox owners: the owner map (first store wins), the owner step (item,
// map, application manager), the directory lookup of addresses and the
// recipient GUID switch.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange/directory_client.h"
#include "exchange/idx_exchange_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ev_event.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_directory.h"
#include "tests/exchange/exchange_items.h"
#include "tests/exchange/exchange_test_app.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using AppManager::RecordingAppManager;
using Directory::RecordingDirectory;

// The owner map lives as long as the process: every test takes mailbox
// GUIDs of its own.
std::string FreshMailbox() { return FreshKey("MBX"); }

// A message of a mailbox, \A\{<mailbox>}\Inbox\m1.
TestItem ItemOf(const std::string& mailbox) {
  // The mailbox GUID stands in braces in the path, while the tests expect
  // populateAndFetchTriplet() to hand it back bare, with "Inbox" as the folder.
  TestItem item;
  item.path("\\A\\{" + mailbox + "}\\Inbox\\m1");
  return item;
}

// Members are built in this order and destroyed in reverse, so the log capture, the debug level
// and the recording application manager are in place before m_app exists and outlast it.
class MailboxOwnersTest : public ::testing::Test {
 protected:
  EvDebugCapture m_log;
  ScopedDebugLevel m_level{5};
  RecordingAppManager m_appMgr;
  ExchangeTestApp m_app;
};

// Without a display name the text is empty even when there is an address. A missing address still
// leaves its brackets, as in "Ann Lee ()".
TEST_F(MailboxOwnersTest, OwnerDisplayTextJoinsNameAndAddress) {
  struct Case {
    const char* displayName;
    const char* smtpAddress;
    const char* text;
  } cases[] = {
      {"Ann Lee", "ann@x.com", "Ann Lee (ann@x.com)"},
      {"Ann Lee", "", "Ann Lee ()"},
      {"", "ann@x.com", ""},
  };
  for (const Case& c : cases) {
    Triplet owner(c.displayName, c.smtpAddress, "g");
    EXPECT_EQ(c.text, IdxExchangeApp::getKwOwnerDispName(owner)) << c.displayName;
  }
}

// A second store for the same mailbox is not an error: it reports success, changes nothing and
// writes no log line.
TEST_F(MailboxOwnersTest, TheFirstStoredOwnerStaysAndOnlyItsStoreIsLogged) {
  std::string mailbox = FreshMailbox();
  Triplet first("Ann", "ann@x.com", mailbox);
  Triplet second("Bob", "bob@x.com", mailbox);
  EXPECT_FALSE(m_app.addToTripletMap(mailbox, first).IsError());
  EXPECT_FALSE(m_app.addToTripletMap(mailbox, second).IsError());

  Triplet stored;
  ASSERT_FALSE(IdxExchangeApp::getTripletInfoFromMap(mailbox, stored).IsError());
  EXPECT_EQ("Ann", stored.displayName);
  EXPECT_EQ("ann@x.com", stored.smtpAddress);
  // The mailbox GUID is part of the line searched for, so a count of 1 after two stores shows that
  // the ignored store of Bob was not logged.
  EXPECT_EQ(1u, m_log.Count("Added key mailboxGUID[" + mailbox + "]"));
  EXPECT_TRUE(m_log.Contains("value displayName[Ann] and smtpAddress[ann@x.com]"));
}

TEST_F(MailboxOwnersTest, AMailboxWithoutOwnerIsError1011AndLeavesTheTripletAlone) {
  std::string mailbox = FreshMailbox();
  // Preset values make an overwrite visible: a failed map lookup must not clear what the caller
  // already holds.
  Triplet triplet("keep", "keep@x.com", "g");
  const CUrError err = IdxExchangeApp::getTripletInfoFromMap(mailbox, triplet);
  EXPECT_EQ(1011, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos, err.AsString().find("Triplet info is missing for mxbGUID[" + mailbox + "]"));
  EXPECT_EQ("keep", triplet.displayName);
}

// The item's own owner only fills the map when the mailbox has no entry yet. After that the map
// answers, so the second item, which names Bob, still yields Ann.
TEST_F(MailboxOwnersTest, TheItemsOwnerIsStoredAndAStoredOwnerBeatsTheItemsOwn) {
  std::string mailbox = FreshMailbox();
  std::string guid;
  std::string folder;
  Triplet owner;
  TestItem named = ItemOf(mailbox);
  named.owner("Ann", "ann@x.com");
  ASSERT_FALSE(m_app.populateAndFetchTriplet(named.get(), guid, owner, folder).IsError());
  EXPECT_EQ(mailbox, guid);
  EXPECT_EQ("Inbox", folder);
  EXPECT_EQ("Ann", owner.displayName);
  // The item gives only a name and an address; the GUID in the triplet is the one taken from the
  // path.
  EXPECT_EQ(mailbox, owner.guid);

  TestItem other = ItemOf(mailbox);
  other.owner("Bob", "bob@x.com");
  // A new triplet, so that "Ann" below can only come from the map and not be left over from the
  // first call.
  Triplet again;
  ASSERT_FALSE(m_app.populateAndFetchTriplet(other.get(), guid, again, folder).IsError());
  EXPECT_EQ("Ann", again.displayName);
  EXPECT_EQ("ann@x.com", again.smtpAddress);
  EXPECT_TRUE(m_appMgr.Requests().empty());
}

// With no owner in the item or the map, the application manager is asked. Its answer is stored in
// the map, which then serves later items of the mailbox.
TEST_F(MailboxOwnersTest, TheApplicationManagerIsAskedOncePerMailbox) {
  std::string mailbox = FreshMailbox();
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. The request is expected to
  // carry the same 32 bits read as signed, which is -2147483648.
  m_app.identity().subclient.id = 2147483648ull;
  m_appMgr.SetUser(mailbox, "Ann", "ann-alias", "ann@x.com");
  TestItem item = ItemOf(mailbox);
  std::string guid;
  std::string folder;
  Triplet owner;
  ASSERT_FALSE(m_app.populateAndFetchTriplet(item.get(), guid, owner, folder).IsError());
  EXPECT_EQ("Ann", owner.displayName);
  EXPECT_EQ("ann-alias", owner.domainAlias);
  EXPECT_EQ("ann@x.com", owner.smtpAddress);
  EXPECT_EQ(mailbox, owner.guid);

  const auto requests = m_appMgr.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0x160E04BFu, requests[0].messageType);
  EXPECT_EQ(-2147483648ll, requests[0].subclientId);
  EXPECT_EQ(mailbox, requests[0].mailboxGuid);
  EXPECT_TRUE(m_log.Contains("Mailbox GUID[" + mailbox +
                             "] triplet info. not found in the meta data. Fetching from the AppMgr."));

  // A different item object of the same mailbox: the answer is remembered by mailbox GUID, not by
  // item, so the request count stays at 1.
  TestItem next = ItemOf(mailbox);
  Triplet nextOwner;
  ASSERT_FALSE(m_app.populateAndFetchTriplet(next.get(), guid, nextOwner, folder).IsError());
  EXPECT_EQ("Ann", nextOwner.displayName);
  EXPECT_EQ(1u, m_appMgr.Requests().size());
}

// A failed request must leave no entry in the map. The first store wins for the life of the
// process, so an empty owner stored here would keep later items from asking again.
TEST_F(MailboxOwnersTest, AFailedRequestIs1011AndTheNextItemAsksAgain) {
  std::string mailbox = FreshMailbox();
  // The manager's own error is 1001, but the caller gets 1011 with the "not found" text, and the
  // manager's message is not passed on.
  m_appMgr.FailNext(FXERR(1001, "application manager down"));
  TestItem item = ItemOf(mailbox);
  std::string guid;
  std::string folder;
  Triplet owner;
  const CUrError err = m_app.populateAndFetchTriplet(item.get(), guid, owner, folder);
  EXPECT_EQ(1011, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos,
            err.AsString().find("Mailbox GUID[" + mailbox + "] triplet info. not found"));
  EXPECT_EQ(std::string::npos, err.AsString().find("application manager down"));
  // The GUID is filled in even when the owner cannot be found, since it comes from the path and
  // not from the answer.
  EXPECT_EQ(mailbox, owner.guid);
  Triplet stored;
  EXPECT_TRUE(IdxExchangeApp::getTripletInfoFromMap(mailbox, stored).IsError());

  // The user becomes known only now. The same item then succeeds with a second request: one
  // failed, one answered, two in all.
  m_appMgr.SetUser(mailbox, "Ann", "ann", "ann@x.com");
  Triplet second;
  ASSERT_FALSE(m_app.populateAndFetchTriplet(item.get(), guid, second, folder).IsError());
  EXPECT_EQ("Ann", second.displayName);
  EXPECT_EQ(2u, m_appMgr.Requests().size());
}

// Without a path there is no mailbox GUID to file an owner under, so the call fails although the
// item names an owner, and no request goes out.
TEST_F(MailboxOwnersTest, AnItemWithoutPathIsRefusedAndNothingIsStored) {
  TestItem item;
  item.owner("Ann", "ann@x.com");
  // Starts non-empty to show that a refused item clears the caller's GUID and does not leave one
  // from an earlier item.
  std::string guid = "old";
  std::string folder;
  Triplet owner;
  EXPECT_TRUE(m_app.populateAndFetchTriplet(item.get(), guid, owner, folder).IsError());
  EXPECT_TRUE(m_appMgr.Requests().empty());
  EXPECT_TRUE(guid.empty());
}

// ---- Directory lookups ------------------------------------------------------

struct DirectoryRecord {
  // As the cases below show, type 1 fills the display name, 2 is a proxy address, 4 the domain
  // alias, 8 the primary address and 16 the legacy DN.
  int type;
  std::string value;
  // Braces are stripped only as a pair: "{G-1}" becomes "G-1", while "{G-5" and "G-6}" stay as
  // they are.
  std::string guid;
};

struct LookupCase {
  const char* name;
  std::string key;
  std::vector<DirectoryRecord> records;  // none: the directory knows nothing
  // Put into the triplet before the lookup. A non-empty value wins over the GUID of the records,
  // as "MINE" does over "{G-7}".
  std::string presetGuid;
  int errNo;  // 0: success
  Triplet expected;
  const char* logged;  // a line the lookup writes, or null
};

// The Triplet constructor used here takes only three values, so the other two are set afterwards.
// Mind the argument order: the legacy DN comes before the domain alias.
Triplet Expect(const std::string& displayName, const std::string& smtpAddress,
               const std::string& guid, const std::string& legacyDN,
               const std::string& domainAlias) {
  Triplet t(displayName, smtpAddress, guid);
  t.legacyDN = legacyDN;
  t.domainAlias = domainAlias;
  return t;
}

// An unknown key is an error, yet the triplet is still filled from the key itself: an address is
// kept as the address, a legacy DN also gives its user name as the address, and a plain display
// name gives nothing.
TEST_F(MailboxOwnersTest, DirectoryLookupsFillTheTripletByRecordType) {
  // For a legacy DN the last "CN=" is taken before any "cn=" is considered, together with all that
  // follows: "/o=Org/CN=Recipients/CN=jdoe/cn=other" gives "CN=jdoe/cn=other". Among found records
  // the GUID comes from the lowest type, whatever the order of adding, and of two type 2 records
  // the first one added gives the address.
  const LookupCase cases[] = {
      {"unknown address", "nobody@x.com", {}, "", 1001,
       Expect("", "nobody@x.com", "", "", ""), nullptr},
      {"unknown lower-case legacy DN", "/o=Org/ou=Site/cn=Recipients/cn=jdoe", {}, "", 1001,
       Expect("", "cn=jdoe", "", "/o=Org/ou=Site/cn=Recipients/cn=jdoe", ""),
       "No valid SMTP Address is found for lookup key[/o=Org/ou=Site/cn=Recipients/cn=jdoe]. "
       "Using the user name[cn=jdoe]"},
      {"last upper-case common name wins", "/o=Org/CN=Recipients/CN=jdoe/cn=other", {}, "", 1001,
       Expect("", "CN=jdoe/cn=other", "", "/o=Org/CN=Recipients/CN=jdoe/cn=other", ""), nullptr},
      {"unknown display name", "John Doe", {}, "", 1001, Expect("", "", "", "", ""), nullptr},
      {"every record type", "John Doe",
       {{16, "/o=Org/cn=jdoe", "{G-1}"},
        {1, "John Doe", "{G-1}"},
        {4, "jdoe", "{G-1}"},
        {8, "jdoe@x.com", "{G-1}"}},
       "", 0, Expect("John Doe", "jdoe@x.com", "G-1", "/o=Org/cn=jdoe", "jdoe"), nullptr},
      {"type 8 over 2", "jdoe@x.com",
       {{2, "proxy@x.com", "G-2"}, {8, "primary@x.com", "G-2"}},
       "", 0, Expect("", "primary@x.com", "G-2", "", ""), nullptr},
      {"only a proxy address", "jdoe@x.com", {{2, "proxy@x.com", "G-3"}, {2, "second@x.com", "G-3"}},
       "", 0, Expect("", "proxy@x.com", "G-3", "", ""),
       "Could not find primary smtp address for [jdoe@x.com] lookup key, going with proxy addresses.."},
      {"no address record keeps the key", "jdoe@x.com", {{1, "John", "G-4"}}, "", 0,
       Expect("John", "jdoe@x.com", "G-4", "", ""),
       "Could not find proxy smtp address for [jdoe@x.com] lookup key."},
      {"opening brace only", "a@x.com", {{1, "A", "{G-5"}}, "", 0,
       Expect("A", "a@x.com", "{G-5", "", ""), nullptr},
      {"closing brace only", "a@x.com", {{1, "A", "G-6}"}}, "", 0,
       Expect("A", "a@x.com", "G-6}", "", ""), nullptr},
      {"GUID of the lowest record type", "a@x.com", {{8, "a@x.com", "G-8"}, {1, "A", "G-1"}}, "", 0,
       Expect("A", "a@x.com", "G-1", "", ""), nullptr},
      {"a caller's GUID is kept", "a@x.com", {{1, "A", "{G-7}"}}, "MINE", 0,
       Expect("A", "a@x.com", "MINE", "", ""), "Could not find legacyDN for [a@x.com] lookup key."},
  };
  for (const LookupCase& c : cases) {
    RecordingDirectory directory;
    for (const DirectoryRecord& r : c.records) directory.AddRecord(c.key, r.type, r.value, r.guid);
    // Several cases share a key, so a line left from an earlier case could satisfy the check of a
    // later one.
    m_log.Clear();
    // The lookup works on a copy; the checks below compare with the key as the case gave it.
    std::string key = c.key;
    Triplet triplet;
    triplet.guid = c.presetGuid;
    const CUrError err = m_app.lookupFromGUIDTable(key, triplet, false);
    EXPECT_EQ(c.errNo, err.IsError() ? FXErrorUtil::GetErrNo(err) : 0) << c.name;
    if (c.errNo == 1001) {
      EXPECT_NE(std::string::npos,
                err.AsString().find("Unable to find the GUID/SmtpAddress[" + c.key + "] in the GUIDTable"))
          << c.name;
    }
    EXPECT_EQ(c.expected.displayName, triplet.displayName) << c.name;
    EXPECT_EQ(c.expected.smtpAddress, triplet.smtpAddress) << c.name;
    EXPECT_EQ(c.expected.guid, triplet.guid) << c.name;
    EXPECT_EQ(c.expected.legacyDN, triplet.legacyDN) << c.name;
    EXPECT_EQ(c.expected.domainAlias, triplet.domainAlias) << c.name;
    if (c.logged != nullptr) {
      EXPECT_TRUE(m_log.Contains(c.logged)) << c.name;
    }
    // Exactly one lookup with the unchanged key: no second try with another spelling or with the
    // user name cut from a legacy DN.
    EXPECT_EQ(std::vector<std::string>{c.key}, directory.LookupKeys()) << c.name;
  }
}

TEST_F(MailboxOwnersTest, AFailedDirectoryInitialisationIsRetriedWithANewClient) {
  RecordingDirectory directory;
  directory.AddRecord("a@x.com", 8, "a@x.com", "G");
  // Only one initialisation fails: the second Lookup() succeeds with nothing changed in between.
  directory.FailInitialize(FXERR(1001, "directory down"));
  EvEvent event;
  DirectoryClient client(&event);
  std::multimap<int, SGuidRecord> records;
  // Starts as true to prove that a failed lookup sets it to false itself.
  bool found = true;
  const CUrError err = client.Lookup("a@x.com", false, records, found);
  EXPECT_NE(std::string::npos, err.AsString().find("directory down"));
  EXPECT_FALSE(found);
  // The failure comes before the directory is asked for any key.
  EXPECT_TRUE(directory.LookupKeys().empty());

  ASSERT_FALSE(client.Lookup("a@x.com", false, records, found).IsError());
  EXPECT_TRUE(found);
  EXPECT_EQ(1u, records.count(8));
  ASSERT_FALSE(client.Lookup("a@x.com", false, records, found).IsError());

  const auto inits = directory.Initializations();
  ASSERT_EQ(2u, inits.size());  // the kept client is not initialised again
  // Index 0 is the failed attempt, so index 1 is the retry that worked. It must get the full set
  // of arguments again, including the caller's event pointer.
  EXPECT_EQ(0, inits[1].scope);
  EXPECT_EQ(1, inits[1].source);
  EXPECT_TRUE(inits[1].global);
  EXPECT_TRUE(inits[1].cached);
  EXPECT_EQ(&event, inits[1].event);
}

TEST_F(MailboxOwnersTest, TheRecipientGuidSwitchIsOnAndReadAgainWhileNegative) {
  Utils::ConfigStore& config = Utils::ConfigStore::Instance();
  const char* key = CONFIGID_INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS;
  config.Clear(key);
  // The store is shared by the whole process and may have been read before, so only the difference
  // to this count means anything.
  const unsigned before = config.ReadCount(key);
  EXPECT_TRUE(isPopulateGUIDs());
  // A missing value and -3 both leave the switch on, and neither is remembered: each of the two
  // calls reads the configuration, which gives before + 2.
  config.Set(key, "-3");
  EXPECT_TRUE(isPopulateGUIDs());
  EXPECT_EQ(before + 2, config.ReadCount(key));
  EXPECT_TRUE(m_log.Contains("populateGUIDs:[TRUE]"));
  // Removes the key again, because the store outlives this test.
  config.Clear(key);
}

}  // namespace
}  // namespace I2
