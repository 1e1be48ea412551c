// Field writers of Exchange documents: names from the field-name table,
// text clean-up, and the multi-valued attachment and recipient writes, as
// the document records them.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

// Drives the Add... writers of the Exchange application object against a recording Solr service
// and compares the fields that the document has collected. The fixture keeps database kind,
// field-name table and document in step, because the kind decides both the field names and whether
// a text becomes one value or several. From there the tests go from text clean-up and scalar
// values, through refused and unnamed fields, to attachment names and recipients. The last two
// call the recipient helpers directly, without a document.
const char kFFFF[] = "\xEF\xBF\xBF";
const char kFFFE[] = "\xEF\xBF\xBE";
// Unlike the two above, this character is allowed in XML, which is why it can stand in for a byte
// that is not.
const char kFFFD[] = "\xEF\xBF\xBD";

// An application object on a database of the given kind, its field table
// chosen, and a fresh document to write into.
class FieldWritersTest : public ::testing::Test {
 protected:
  // The database manager is shared by the whole process, so leftovers are cleared first. UseKind
  // comes last because it creates a document, which needs the initialised engine.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_engine.Init("solr", 8983, 50, false, nullptr, 0, false);
    m_app.SetJobInfoObject(&m_job);
    UseKind(SOLR_CLOUD);
  }
  // Clears the configuration again so that no later test in the process inherits it.
  void TearDown() override { IdxLuceneDbManager::Instance()->Reset(); }

  // Sets the database kind and the field-name table together; with only one of them changed, a
  // writer could split values for one kind and name them for the other. The configuration goes
  // under "g1" and "db1", the names m_job carries. It ends with a new document, so check earlier
  // values before calling it.
  void UseKind(SolrType type) {
    DbConfig config;
    config.cloudMode = type == SOLR_CLOUD;
    IdxLuceneDbManager::Instance()->SetDbConfig("g1", "db1", config);
    m_app.useFieldTable(type);
    NewDocument();
  }
  // Values and FieldCount look only at the latest document, so each call starts the counts from
  // zero.
  void NewDocument() { m_doc = m_engine.CreateDocument("d1", SolrEngine::DOC_BY_ID, false); }

  // The values written so far under a field name.
  std::vector<std::string> Values(const std::string& name) const {
    std::vector<std::string> out;
    // Keeps the order of writing, so comparisons check order too. A name never written gives an
    // empty list, while an empty text that was written gives a list with one empty string.
    for (const Solr::Field& f : m_doc->Record().fields) {
      if (f.name == name) out.push_back(f.value);
    }
    return out;
  }
  size_t FieldCount() const { return m_doc->Record().fields.size(); }

  // Declared before the engine, so the recording service is constructed before it and destroyed
  // after it.
  Solr::RecordingService m_solr;
  EvDebugCapture m_log;
  SolrEngine m_engine{1};
  BackupJobInfo m_job{"job", "g1", "db1", 5401};
  ExchangeTestApp m_app;
  SolrXmlDocument* m_doc = nullptr;
};

// Line breaks go in either mode; U+FFFF, U+FFFE and the CDATA end mark are handled only with the
// flag. The mark is split and not removed: "x]]>y" becomes "x]]]]><![CDATA[>y", which closes the
// section after "]]" and opens a new one for ">", so a reader gets the original text back.
TEST_F(FieldWritersTest, TextIsCleanedOfLineBreaksAlwaysAndOfSpecialCharactersWithTheTrimFlag) {
  struct Case {
    std::string value;
    bool trim;
    std::string written;
  } cases[] = {
      {"a\r\nb", false, "ab"},
      {"\r\n\n", false, ""},
      {std::string("x") + kFFFF + "y", true, "xy"},
      {std::string("x") + kFFFE + "y", true, "xy"},
      {std::string(kFFFF), true, ""},
      {"x]]>y", true, "x]]]]><![CDATA[>y"},
      {"]]>]]>", true, "]]]]><![CDATA[>]]]]><![CDATA[>"},
      {std::string("x") + kFFFF + kFFFE + "]]>y", false, std::string("x") + kFFFF + kFFFE + "]]>y"},
      {"caf\xC3\xA9\r", true, "caf\xC3\xA9"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"a>b]]", true, "a>b]]"},
      {"", true, ""},
  };
  // A text handed over as a copy, and one read in place, are cleaned alike.
  for (bool inPlace : {false, true}) {
    // A new document per case keeps the values of earlier cases out of the comparison.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.written + (inPlace ? " (in place)" : ""));
      NewDocument();
      const std::string caller = c.value;
      const CUrError err = inPlace ? m_app.AddTextElement(m_doc, IDX_EX_SUBJECT, caller, c.trim)
                                   : m_app.AddStringElement(m_doc, IDX_EX_SUBJECT, caller, c.trim);
      ASSERT_FALSE(err.IsError());
      // Exactly one value is expected even when cleaning leaves nothing: "\r\n\n" is written as an
      // empty text, not skipped.
      EXPECT_EQ(std::vector<std::string>{c.written}, Values("Subject"));
      // The caller's string must come back unchanged, which matters most for the writer that reads
      // it in place.
      EXPECT_EQ(c.value, caller);
    }
  }
}

TEST_F(FieldWritersTest, CleaningIsLogged) {
  // The debug level is shared by the process, so it is saved here and put back before the checks.
  const int saved = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(4);
  m_app.AddStringElement(m_doc, IDX_EX_SUBJECT, "a\nb", false);
  m_app.AddStringElement(m_doc, IDX_EX_SUBJECT, std::string("c") + kFFFF, true);
  // Nothing to clean in this text, so it must not add to either count below.
  m_app.AddStringElement(m_doc, IDX_EX_SUBJECT, "plain", true);
  EvDebug::SetDebugLevel(saved);
  EXPECT_EQ(1u, m_log.Count("Newline characters are trimmed. Input utf8 string[a\nb], output string[ab]"));
  EXPECT_EQ(1u, m_log.Count("Special chars are trimmed."));
}

TEST_F(FieldWritersTest, ScalarWritersUseTheNameOfTheTable) {
  ASSERT_FALSE(m_app.AddIntegerElement(m_doc, IDX_EX_PLEXANUMBER, -7).IsError());
  ASSERT_FALSE(m_app.AddIntegerElement(m_doc, IDX_EX_CLIENTID, 42, SKIP_NEVER).IsError());
  // The largest unsigned 64-bit value: it would be written as "-1" if it passed through a signed
  // type on the way.
  ASSERT_FALSE(
      m_app.AddInt64StringElement(m_doc, IDX_EX_AFILEOFFSET, 18446744073709551615ull, SKIP_NEVER)
          .IsError());
  ASSERT_FALSE(m_app.AddDateTimeElement(m_doc, IDX_EX_BACKUPSTARTTIME, 1700000000).IsError());
  EXPECT_EQ(std::vector<std::string>{"-7"}, Values("PlexaNumber"));
  EXPECT_EQ(std::vector<std::string>{"42"}, Values("ClientId"));
  EXPECT_EQ(std::vector<std::string>{"18446744073709551615"}, Values("ArchiveFileOffset"));
  EXPECT_EQ(std::vector<std::string>{Solr::SolrDateTime(1700000000)}, Values("BackupStartTime"));

  // Switching the kind also replaces the document, so the cloud values are checked above this
  // line.
  UseKind(SOLR_STANDALONE);
  ASSERT_FALSE(m_app.AddIntegerElement(m_doc, IDX_EX_PLEXANUMBER, 3).IsError());
  EXPECT_EQ(std::vector<std::string>{"3"}, Values("pxn"));
}

// Two outcomes that are easy to confuse: a field whose name is empty is skipped and reported as
// success, while a named field that the document refuses gives error 1001 with the name in the
// message.
TEST_F(FieldWritersTest, AFieldWithoutANameWritesNothingAndARefusedWriteFails) {
  // The number just past the last field, for which the table returns an empty name.
  const auto unnamed = static_cast<IDX_EXCHANGE_FIELD>(kIdxExchangeFieldCount);
  EXPECT_FALSE(m_app.AddIntegerElement(m_doc, unnamed, 1).IsError());
  EXPECT_FALSE(m_app.AddStringElement(m_doc, unnamed, "x\r", true).IsError());
  EXPECT_FALSE(m_app.AddTextElement(m_doc, unnamed, "x", true).IsError());
  EXPECT_FALSE(m_app.AddDateTimeElement(m_doc, unnamed, 1).IsError());
  EXPECT_EQ(0u, FieldCount());

  m_solr.RefuseField("PlexaNumber");
  m_solr.RefuseField("Subject");
  // The form with the skip argument and the form without it must report a refusal alike.
  const CUrError refused[] = {
      m_app.AddIntegerElement(m_doc, IDX_EX_PLEXANUMBER, 1),
      m_app.AddIntegerElement(m_doc, IDX_EX_PLEXANUMBER, 1, SKIP_NEVER),
  };
  for (const CUrError& err : refused) {
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
    EXPECT_EQ("Failed to add PlexaNumber to element.", FXErrorUtil::GetMessage(err));
  }
  EXPECT_EQ("Failed to add Subject to element.",
            FXErrorUtil::GetMessage(m_app.AddStringElement(m_doc, IDX_EX_SUBJECT, "s", false)));
  EXPECT_EQ("Failed to add Subject to element.",
            FXErrorUtil::GetMessage(m_app.AddTextElement(m_doc, IDX_EX_SUBJECT, "s", false)));
  EXPECT_EQ(0u, FieldCount());
}

TEST_F(FieldWritersTest, WithoutAFieldTableNothingIsWritten) {
  // Never given a field table. That is an error, unlike a table that has no name for the field,
  // and it must be returned before the document is touched.
  ExchangeTestApp bare;
  for (const CUrError& err : {bare.AddStringElement(m_doc, IDX_EX_SUBJECT, "s", false),
                              bare.AddTextElement(m_doc, IDX_EX_SUBJECT, "s", false)}) {
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
    EXPECT_EQ("Field-name table is not set.", FXErrorUtil::GetMessage(err));
  }
  EXPECT_EQ(0u, FieldCount());
}

TEST_F(FieldWritersTest, AttachmentNamesAreOneValueEachOnCloudAndOneTextOnStandalone) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \x12 escape. Byte 0x12 separates names, so two in a row enclose an empty name, which cloud
  // keeps as a value of its own.
  const std::string twoSeparators = "a\x12\x12" "b";
  ASSERT_FALSE(m_app.AddAttachmentName(m_doc, IDX_EX_ATTACHMENT, twoSeparators, false).IsError());
  EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), Values("Attachment"));

  UseKind(SOLR_STANDALONE);
  ASSERT_FALSE(m_app.AddAttachmentName(m_doc, IDX_EX_ATTACHMENT, twoSeparators, false).IsError());
  // A fatal check, since the first value is indexed just below.
  ASSERT_EQ(std::vector<std::string>{twoSeparators}, Values("attname"));
  // XML cannot carry byte 0x12: the client sends each as U+FFFD.
  const std::string sent = Solr::CData(Values("attname")[0]);
  EXPECT_EQ(std::string::npos, sent.find('\x12'));
  EXPECT_NE(std::string::npos, sent.find(std::string("a") + kFFFD + kFFFD + "b"));
}

TEST_F(FieldWritersTest, TheAttachmentFieldKeeps100NamesOf5120BytesAtMost) {
  std::string names;
  // Joins "0" to "100" with the separator and none in front, which makes 101 names. The first 100
  // are kept, so the last one written is "99".
  for (int i = 0; i < 101; ++i) names += (i ? "\x12" : "") + std::to_string(i);
  ASSERT_FALSE(m_app.AddAttachmentName(m_doc, IDX_EX_ATTACHMENT, names, false).IsError());
  const std::vector<std::string> written = Values("Attachment");
  ASSERT_EQ(100u, written.size());
  EXPECT_EQ("99", written.back());
  EXPECT_TRUE(m_log.Contains("Attachment name size before:[101], after[100]"));

  NewDocument();
  // Shows that the cut comes before the clean-up. The name has 6000 bytes; the first 5120 are the
  // "\r" and 5119 letters, and removing the "\r" leaves 5119. Cleaning first would leave 5120.
  const std::string longName = "\r" + std::string(5999, 'x');
  ASSERT_FALSE(m_app.AddAttachmentName(m_doc, IDX_EX_ATTACHMENT, longName, false).IsError());
  EXPECT_EQ(std::vector<std::string>{std::string(5119, 'x')}, Values("Attachment"));

  NewDocument();
  // Both limits belong to the attachment writer: the general multi-valued writer must pass 101
  // entries of 6000 bytes through whole.
  const std::list<std::string> tags(101, std::string(6000, 't'));
  ASSERT_FALSE(m_app.AddStringElementMultiValued(m_doc, IDX_EX_RETENTIONTAGS, tags, false).IsError());
  EXPECT_EQ(std::vector<std::string>(101, std::string(6000, 't')), Values("RetentionTags"));
}

TEST_F(FieldWritersTest, ALongAttachmentNameIsCutBetweenCharacters) {
  // Exactly as long as the limit, in bytes. With 5119 letters in front, a two-byte character would
  // fill bytes 5120 and 5121, so it is dropped whole and 5119 bytes remain. With 5118 in front it
  // ends on byte 5120 and is kept.
  const std::string x(5120, 'x');
  const struct {
    const char* name;
    std::string value;
    std::string written;
  } cases[] = {
      {"two-byte character across the bound", x.substr(0, 5119) + "\xC3\xA9yy", x.substr(0, 5119)},
      {"three-byte character across the bound", x.substr(0, 5118) + "\xE2\x82\xACyy",
       x.substr(0, 5118)},
      {"four-byte character across the bound", x.substr(0, 5117) + "\xF0\x9F\x98\x80yy",
       x.substr(0, 5117)},
      {"character ending at the bound", x.substr(0, 5118) + "\xC3\xA9yy",
       x.substr(0, 5118) + "\xC3\xA9"},
      {"character after the bound", x + "\xC3\xA9", x},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewDocument();
    ASSERT_FALSE(m_app.AddAttachmentName(m_doc, IDX_EX_ATTACHMENT, c.value, true).IsError());
    EXPECT_EQ(std::vector<std::string>{c.written}, Values("Attachment"));
  }
}

// The error of the refused entry must reach the caller and not be lost in the loop over the
// entries.
TEST_F(FieldWritersTest, AFailingEntryStopsAMultiValuedWrite) {
  m_solr.RefuseField("RetentionTags");
  const CUrError err = m_app.AddStringElementMultiValued(m_doc, IDX_EX_RETENTIONTAGS,
                                                         std::list<std::string>{"a", "b"}, false);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(0u, FieldCount());
  // The field is still refused, yet an empty list succeeds, because no write is attempted.
  EXPECT_FALSE(m_app.AddStringElementMultiValued(m_doc, IDX_EX_RETENTIONTAGS,
                                                 std::list<std::string>{}, false)
                   .IsError());
}

// On cloud the To, Cc and Bcc fields get one value per entry and empty entries are dropped. The
// From fields, and To on standalone, get a single text joined with " ; ", where an empty entry
// leaves its gap: "a; b;;c" becomes "a ; b ;  ; c". The standalone case also loses U+FFFF without
// the flag, while the per-entry path removes it only with the flag.
TEST_F(FieldWritersTest, RecipientsArePerEntryOnCloudAndJoinedOtherwise) {
  const std::string withFFFF = std::string("x") + kFFFF + "y;z";
  struct Case {
    const char* named;
    SolrType kind;
    IDX_EXCHANGE_FIELD field;
    std::string value;
    bool trim;
    std::vector<std::string> written;
  } cases[] = {
      {"cloud To", SOLR_CLOUD, IDX_EX_TODISP, "a; b;;c", false, {"a", "b", "c"}},
      {"cloud From display", SOLR_CLOUD, IDX_EX_FROMDISP, "a; b;;c", false, {"a ; b ;  ; c"}},
      {"cloud From SMTP", SOLR_CLOUD, IDX_EX_FROMSMTP, "a;b", false, {"a ; b"}},
      {"standalone To", SOLR_STANDALONE, IDX_EX_TODISP, "a; b;;c", false, {"a ; b ;  ; c"}},
      {"standalone single path trims anyway", SOLR_STANDALONE, IDX_EX_TODISP, withFFFF, false,
       {"xy ; z"}},
      {"cloud per entry keeps U+FFFF without the flag", SOLR_CLOUD, IDX_EX_CCSMTP, withFFFF, false,
       {std::string("x") + kFFFF + "y", "z"}},
      {"cloud per entry with the flag", SOLR_CLOUD, IDX_EX_CCSMTP, withFFFF, true, {"xy", "z"}},
      {"comma stays inside its entry", SOLR_CLOUD, IDX_EX_BCCDISP, "a, b ; c", false,
       {"a, b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // Must come before the write, since it sets the kind the writer looks at and supplies an empty
    // document.
    UseKind(c.kind);
    ASSERT_FALSE(m_app.AddRecipient(m_doc, c.field, c.value, c.trim).IsError());
    // The name is looked up in the table of the same kind, so one list of cases serves both
    // schemes.
    EXPECT_EQ(c.written, Values(IdxExchangeFieldMapping::Instance(c.kind)->getFieldName(c.field)));
  }
}

// Only the semicolon separates; a comma stays part of its entry. Empty entries are kept in the
// middle and at the end ("a;" gives "a ; ") but dropped at the front (";a" gives "a").
TEST_F(FieldWritersTest, TheRecipientTokenizerJoinsTrimmedEntries) {
  const std::pair<std::string, std::string> cases[] = {
      {"a;;b", "a ;  ; b"}, {"a;", "a ; "}, {";a", "a"},
      {"", ""},             {" a , b ; c ", "a , b ; c"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    EXPECT_EQ(c.second, m_app.addRecipientTokenizer(text)) << c.first;
    // The text is rewritten in place as well as returned, so a caller that needs the original has
    // to keep a copy.
    EXPECT_EQ(c.second, text);
  }
}

TEST_F(FieldWritersTest, TheRecipientListAppendsTrimmedEntries) {
  std::string text = " a ;; b ;";
  std::list<std::string> entries{"before"};
  // The last argument says whether empty entries are kept. Without it " a ;; b ;" gives "a" and
  // "b"; with it the gap in the middle and the one after the final semicolon count too, which
  // makes four entries.
  EXPECT_FALSE(m_app.getRecipientList(text, entries, false).IsError());
  EXPECT_EQ((std::list<std::string>{"before", "a", "b"}), entries);
  // Needed because the call appends: "before" survived the first one.
  entries.clear();
  EXPECT_FALSE(m_app.getRecipientList(text, entries, true).IsError());
  EXPECT_EQ((std::list<std::string>{"a", "", "b", ""}), entries);
}

}  // namespace
}  // namespace I2
