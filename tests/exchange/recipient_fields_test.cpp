// Recipient fields and the journal header, per deployment kind, mailbox
// kind and recipient GUID switch, against a directory that knows some of
// the addresses.
//
// The GUID switch is read once per process when it is off, so each case
// runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/config_keys.h"
#include "platform/services/recording_directory.h"
#include "tests/exchange/population_fixture.h"
#include "tests/support/case_process.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using IdxMetadata::AddressInfo;
using IdxMetadata::ExchangeProperties;
using FieldList = std::vector<std::pair<std::string, std::string>>;

constexpr uint64_t kUser = 1;
constexpr uint64_t kJournal = 2;
constexpr uint64_t kTroveway = 3;

// Directory record types.
constexpr int kDisplayName = 1;
constexpr int kPrimarySmtp = 8;

struct Recipients {
  uint32_t object;   // in the Exchange properties
  const char* names;      // null: not set
  const char* addresses;  // null: not set
};

struct RecipientCase {
  const char* name;
  SolrType kind;
  uint64_t mailbox;
  bool guids;  // the recipient GUID switch
  bool importJob;
  std::vector<Recipients> recipients;
  const char* journalHeader;  // null: not set
  FieldList fields;           // the whole output, in order
};

std::string Show(const FieldList& fields) {
  std::ostringstream out;
  for (const auto& f : fields) out << " {" << f.first << ": \"" << f.second << "\"}";
  return out.str();
}

class RecipientFieldsTest : public PopulationTest {
 protected:
  void SetUp() override {
    PopulationTest::SetUp();
    // a, b and c resolve with a name; n resolves without one; x is unknown.
    for (const char* key : {"a", "b", "c"}) {
      const std::string upper(1, static_cast<char>(std::toupper(key[0])));
      m_directory.AddRecord(key, kDisplayName, "Name" + upper, "{G" + upper + "}");
      m_directory.AddRecord(key, kPrimarySmtp, std::string(key) + "@x.com", "{G" + upper + "}");
    }
    m_directory.AddRecord("n", kPrimarySmtp, "n@x.com", "{GN}");
    m_directory.AddRecord("A;B", kPrimarySmtp, "ab@x.com", "{GAB}");
  }

  // Empty when the case wrote what it should, else what it wrote.
  std::string Run(const RecipientCase& c) {
    Utils::ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS,
                                       c.guids ? "1" : "0");
    UseJob(c.importJob ? KW_OPTYPE_EXCHANGE_IMPORT : KW_OPTYPE_NONE);
    UseKind(c.kind);
    m_app.setBackupSetType(c.mailbox);
    TestItem item;
    item.path("\\A\\{MBX}\\Inbox\\m1");
    if (!c.recipients.empty() || c.journalHeader != nullptr) item.withProps();
    for (const Recipients& r : c.recipients) {
      LxMessageBase& object = item.propObject(r.object);
      if (r.names != nullptr) object.SetString(AddressInfo::kDisplayNames, r.names);
      if (r.addresses != nullptr) object.SetString(AddressInfo::kSmtpAddresses, r.addresses);
    }
    if (c.journalHeader != nullptr) item.prop(ExchangeProperties::kJournalRecipients, c.journalHeader);
    const CUrError err = m_app.populateRecipients(m_doc, item.get());
    if (err.IsError()) return "error " + err.AsString();
    return Written() == c.fields ? "" : "wrote" + Show(Written());
  }

  Directory::RecordingDirectory m_directory;
};

TEST_F(RecipientFieldsTest, EachKindIsWrittenInTheFormOfItsDeploymentAndSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint32_t kFrom = ExchangeProperties::kFrom;
  const uint32_t kTo = ExchangeProperties::kTo;
  const uint32_t kCc = ExchangeProperties::kCc;
  const uint32_t kBcc = ExchangeProperties::kBcc;
  const uint32_t kCompliance = ExchangeProperties::kComplianceBcc;
  const RecipientCase cases[] = {
      {"no Exchange properties", SOLR_STANDALONE, kJournal, true, false, {}, nullptr, {}},
      {"a recipient object without texts", SOLR_STANDALONE, kUser, true, false,
       {{kTo, nullptr, nullptr}}, nullptr, {}},
      {"To a; b ;c joined on standalone", SOLR_STANDALONE, kUser, false, false,
       {{kTo, nullptr, "a; b ;c"}}, nullptr, {{"tosmtp", "a ; b ; c"}}},
      {"To a; b ;c per entry on SolrCloud", SOLR_CLOUD, kUser, false, false,
       {{kTo, nullptr, "a; b ;c"}}, nullptr, {{"ToSMTP", "a"}, {"ToSMTP", "b"}, {"ToSMTP", "c"}}},
      {"sender a;b joined on SolrCloud", SOLR_CLOUD, kUser, false, false,
       {{kFrom, nullptr, "a;b"}}, nullptr, {{"FromSMTP", "a ; b"}}},
      {"To a;;b keeps the empty entry on standalone", SOLR_STANDALONE, kUser, false, false,
       {{kTo, nullptr, "a;;b"}}, nullptr, {{"tosmtp", "a ;  ; b"}}},
      {"To a;;b drops it on multi-node", SOLR_MULTI_NODE, kUser, false, false,
       {{kTo, nullptr, "a;;b"}}, nullptr, {{"ToSMTP", "a"}, {"ToSMTP", "b"}}},
      {"names without addresses: the name field only", SOLR_STANDALONE, kUser, true, false,
       {{kCc, "Ann; Bob", nullptr}}, nullptr, {{"ccdisp", "Ann ; Bob"}}},
      {"sender, To and Cc with GUIDs on standalone", SOLR_STANDALONE, kUser, true, false,
       {{kFrom, "Ann", "a"}, {kTo, "Bob;Cy", "b;c"}, {kCc, nullptr, "a"}}, nullptr,
       {{"fromdisp", "Ann"}, {"fmsmtp", "a"}, {"fromguid", "GA"},
        {"todisp", "Bob ; Cy"}, {"tosmtp", "b ; c"}, {"toguid", "GB ; GC"},
        {"ccsmtp", "a"}, {"ccguid", "GA"}}},
      {"GUIDs per recipient on SolrCloud, the sender's joined", SOLR_CLOUD, kUser, true, false,
       {{kFrom, nullptr, "a;b"}, {kTo, nullptr, "b;c"}}, nullptr,
       {{"FromSMTP", "a ; b"}, {"FromGUID", "GA ; GB"},
        {"ToSMTP", "b"}, {"ToSMTP", "c"}, {"ToGUID", "GB"}, {"ToGUID", "GC"}}},
      {"no GUID field when nothing resolves", SOLR_STANDALONE, kUser, true, false,
       {{kTo, nullptr, "x; y"}}, nullptr, {{"tosmtp", "x ; y"}}},
      {"the switch off writes no GUID field", SOLR_STANDALONE, kUser, false, false,
       {{kFrom, nullptr, "a"}, {kTo, nullptr, "b"}}, nullptr, {{"fmsmtp", "a"}, {"tosmtp", "b"}}},
      {"user mailbox: Bcc, not the compliance Bcc", SOLR_STANDALONE, kUser, true, false,
       {{kBcc, "Bob", "b"}, {kCompliance, "Cy", "c"}}, nullptr,
       {{"bccdisp", "Bob"}, {"bcsmtp", "b"}, {"bccguid", "GB"}}},
      {"compliance Bcc names A;;B with addresses a;;b: A and b", SOLR_STANDALONE, kJournal, true,
       false, {{kBcc, "Bob", "b"}, {kCompliance, "A;;B", "a;;b"}}, nullptr,
       {{"bcsmtp_admin", "a ;  ; b"}, {"bccguid_admin", "GA ; GB"}, {"bccdisp_admin", "A ; b"}}},
      {"the same per recipient on SolrCloud", SOLR_CLOUD, kTroveway, true, false,
       {{kCompliance, "A;;B", "a;;b"}}, nullptr,
       {{"BccComplianceSMTP", "a"}, {"BccComplianceSMTP", "b"},
        {"BccComplianceGUID", "GA"}, {"BccComplianceGUID", "GB"},
        {"BccComplianceDisp", "A"}, {"BccComplianceDisp", "b"}}},
      {"compliance Bcc: directory names, else the address", SOLR_STANDALONE, kJournal, true, false,
       {{kCompliance, nullptr, "a;x;n"}}, nullptr,
       {{"bcsmtp_admin", "a ; x ; n"}, {"bccguid_admin", "GA ; GN"},
        {"bccdisp_admin", "NameA ; x"}}},
      {"compliance Bcc names without addresses: nothing", SOLR_STANDALONE, kJournal, true, false,
       {{kCompliance, "A", nullptr}}, nullptr, {}},
      {"compliance Bcc with the switch off: no names either", SOLR_STANDALONE, kJournal, false,
       false, {{kCompliance, "A", "a"}}, nullptr, {{"bcsmtp_admin", "a"}}},
      {"import sender: the one key A;B", SOLR_CLOUD, kUser, false, true,
       {{kFrom, "A;B", "a;b"}}, nullptr,
       {{"FromDisplay", "A ; B"}, {"FromSMTP", "ab@x.com"}, {"FromGUID", "GAB"}}},
      {"import sender unknown: no address or GUID", SOLR_STANDALONE, kUser, true, true,
       {{kFrom, "Zed", "a"}}, nullptr, {{"fromdisp", "Zed"}}},
      {"journal header after the recipients", SOLR_STANDALONE, kJournal, false, false,
       {{kTo, nullptr, "b"}}, " a;b ", {{"tosmtp", "b"}, {"journalheader", "a ; b"}}},
      {"no journal header for user mailboxes", SOLR_STANDALONE, kUser, false, false, {}, "a;b", {}},
  };
  for (const RecipientCase& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] { return Run(c); }), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(RecipientFieldsTest, TheJournalHeaderTakesFourFormsWithUnresolvedAndEmptyEntries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const RecipientCase cases[] = {
      {"standalone, switch off", SOLR_STANDALONE, kJournal, false, false, {}, " a;b ",
       {{"journalheader", "a ; b"}}},
      {"standalone, switch on: name | address | GUID, empty entries looked up", SOLR_STANDALONE,
       kTroveway, true, false, {}, "a;;x",
       {{"journalheader", "NameA | a | GA ;  |  |  ;  | x | "}}},
      {"SolrCloud, switch off: entries as split", SOLR_CLOUD, kJournal, false, false, {}, "a; b;;c",
       {{"JournalHeader", "a"}, {"JournalHeader", " b"}, {"JournalHeader", ""},
        {"JournalHeader", "c"}}},
      {"SolrCloud, switch on: name, address, GUID as far as known", SOLR_CLOUD, kJournal, true,
       false, {}, "a;n;x;",
       {{"JournalHeader", "NameA"}, {"JournalHeader", "a"}, {"JournalHeader", "GA"},
        {"JournalHeader", "n"}, {"JournalHeader", "GN"}, {"JournalHeader", "x"},
        {"JournalHeader", ""}}},
      {"an empty header: nothing", SOLR_CLOUD, kJournal, true, false, {}, "", {}},
  };
  for (const RecipientCase& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] { return Run(c); }), ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// With the switch key absent the switch is on, and read again: in process.

TEST_F(RecipientFieldsTest, EveryNonEmptyAddressIsOneLookupAndTheImportSenderOneMore) {
  Utils::ConfigStore::Instance().Clear(CONFIGID_INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS);
  ScopedDebugLevel level(4);
  UseJob(KW_OPTYPE_EXCHANGE_IMPORT);
  TestItem item;
  item.path("\\A\\{MBX}\\Inbox\\m1");
  item.propObject(ExchangeProperties::kFrom).SetString(AddressInfo::kDisplayNames, "A;B");
  item.propObject(ExchangeProperties::kTo).SetString(AddressInfo::kSmtpAddresses, "a; ;x");
  ASSERT_FALSE(m_app.populateRecipients(m_doc, item.get()).IsError());
  EXPECT_EQ((std::vector<std::string>{"A;B", "a", "x"}), m_directory.LookupKeys());
  EXPECT_TRUE(m_log.Contains("Failed to lookup tripletinfo for SmtpAddress[x]."));
}

TEST_F(RecipientFieldsTest, AFailedJournalHeaderWriteEndsTheStepAfterTheOtherFields) {
  Utils::ConfigStore::Instance().Clear(CONFIGID_INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS);
  m_app.setBackupSetType(kJournal);
  m_solr.RefuseField("journalheader");
  TestItem item;
  item.path("\\A\\{MBX}\\Inbox\\m1").prop(ExchangeProperties::kJournalRecipients, "a");
  item.propObject(ExchangeProperties::kTo).SetString(AddressInfo::kSmtpAddresses, "b");
  const CUrError err = m_app.populateRecipients(m_doc, item.get());
  EXPECT_TRUE(err.IsError());
  EXPECT_EQ((FieldList{{"tosmtp", "b"}, {"toguid", "GB"}}), Written());
}

TEST_F(RecipientFieldsTest, ANameIsTakenByPositionWhenThereIsOne) {
  const std::vector<std::string> names = {"A", "", "C"};
  const struct {
    int position;
    const char* name;
  } cases[] = {{0, "A"}, {1, "addr"}, {2, "C"}, {3, "addr"}, {-1, "addr"}};
  for (const auto& c : cases) {
    std::string name = "old";
    ASSERT_FALSE(m_app.getDisplayName(names, "addr", c.position, name).IsError());
    EXPECT_EQ(c.name, name) << c.position;
  }
}

}  // namespace
}  // namespace I2
