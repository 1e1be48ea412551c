// The folder documents the index holds, read in batches of lnks values and
// kept per mailbox.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "exchange/repair/idx_exchange_guid_cache.h"
#include "platform/base/ev_debug.h"
#include "platform/services/solr_reply_tree.h"
#include "tests/exchange/repair/repair_fixture.h"

namespace I2 {
namespace {

using IdxMetadata::ExchMigrated;

std::list<ObjectParentReparationGUID> Entries(const std::vector<std::string>& lnks,
                                              ExchMigrated kind) {
  std::list<ObjectParentReparationGUID> entries;
  for (const std::string& l : lnks) entries.emplace_back(l, "o" + l, "p", "p", kind);
  return entries;
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The lnks values a select URL asks for, decoded back into their text.
size_t ValueCount(const std::string& url) {
  size_t count = 0;
  for (size_t at = url.find("lnks:"); at != std::string::npos; at = url.find("lnks:", at + 1)) {
    ++count;
  }
  return count;
}

// A reply of `count` folder documents, the first for "\\a".
std::string ManyFolders(int count) {
  std::vector<std::pair<std::string, std::string>> docs;
  for (int i = 0; i < count; ++i) docs.emplace_back("OBJ" + std::to_string(i), "\\a" + std::to_string(i));
  docs.front().second = "\\a";
  return FolderReply(docs);
}

// Text that, twice in a reply, passes the bytes a batch's select may read
// (its URL of up to 64 KiB echoed).
std::string PastHalfTheBatchBytes() {
  const Solr::AnswerAsked batch{IdxExchangeGUIDCache::batchSize, 3};
  return std::string(Solr::AnswerByteBound(batch, 64 << 10) / 2 + 1, 'x');
}

// A reply of one folder document for "\\a" with `count` values besides.
std::string ManyValues(int count) {
  std::string extra;
  for (int i = 0; i < count; ++i) extra += "<int name=\"n\">1</int>";
  std::string reply = FolderReply({{"OBJ", "\\a"}});
  return reply.insert(reply.find("</doc>"), extra);
}

class ExchangeGUIDCacheTest : public RepairFixture {
 protected:
  IdxExchangeGUIDCache* cache() { return IdxExchangeGUIDCache::Instance(); }
  std::string Lookup(const std::string& mailbox, const std::string& lnks) {
    ObjectParentGUID record;
    if (!cache()->getExchangeDoc(mailbox, lnks, record)) return "<absent>";
    EXPECT_TRUE(record.isDocFromIndex());
    return record.objectGUID;
  }
};

TEST_F(ExchangeGUIDCacheTest, ValuesGoFiftyToASelect) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(cache()
                   ->populateExchangeDocsFromIndex(
                       *solr, "m", Entries(Numbered("\\M\\R\\F", 120), IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  const std::vector<std::string> selects = Selects();
  ASSERT_EQ(3u, selects.size());
  EXPECT_EQ(50u, ValueCount(selects[0]));
  EXPECT_EQ(50u, ValueCount(selects[1]));
  EXPECT_EQ(20u, ValueCount(selects[2]));
}

TEST_F(ExchangeGUIDCacheTest, AParentCorrectionAsksForItsParentFirst) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  auto entries = Entries(Numbered("\\M\\R\\F", 49), IdxMetadata::ObjectGUIDCorrection);
  entries.emplace_back("\\M\\R\\P\\child", "oc", "p", "p", IdxMetadata::ParentGUIDCorrection);
  ASSERT_FALSE(cache()->populateExchangeDocsFromIndex(*solr, "m", entries).IsError());
  const std::vector<std::string> selects = Selects();
  ASSERT_EQ(2u, selects.size());
  EXPECT_EQ(50u, ValueCount(selects[0]));
  EXPECT_NE(std::string::npos, selects[0].find("%5C%5CP%22)%20AND"));  // parent closes batch 1
  EXPECT_EQ(1u, ValueCount(selects[1]));
  EXPECT_NE(std::string::npos, selects[1].find("%5C%5Cchild%22)"));
}

TEST_F(ExchangeGUIDCacheTest, EmptyLnksAskForNothing) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(cache()
                   ->populateExchangeDocsFromIndex(*solr, "m",
                                                   Entries({"", ""}, IdxMetadata::ParentGUIDCorrection))
                   .IsError());
  EXPECT_TRUE(Selects().empty());
}

// However long Solr's answer, the line that logs it holds a head of it and
// its size.
TEST_F(ExchangeGUIDCacheTest, ALongReplyIsLoggedAsAHeadAndItsSize) {
  const std::string reply = FolderReply({{"OBJ", "\\a" + std::string(1 << 20, 'x')}});
  m_http.SetDefault(Answer(200, reply));
  auto solr = MakeSolr(SOLR_STANDALONE);
  EvDebugCapture capture;
  const auto entries = Entries({"\\a"}, IdxMetadata::ObjectGUIDCorrection);
  ASSERT_FALSE(cache()->populateExchangeDocsFromIndex(*solr, "m", entries).IsError());
  size_t logged = 0;
  for (const EvLogLine& line : capture.Lines()) {
    if (line.text.find("Solr response[") == std::string::npos) continue;
    ++logged;
    EXPECT_LT(line.text.size(), 2048u);
    EXPECT_NE(std::string::npos, line.text.find(reply.substr(0, 100)));
    EXPECT_NE(std::string::npos, line.text.find("[" + std::to_string(reply.size()) + " bytes]"));
  }
  EXPECT_EQ(1u, logged);
}

TEST_F(ExchangeGUIDCacheTest, TheSolrLoginInItsUrlIsShownMaskedInLogsAndErrors) {
  SolrEngine engine;
  ASSERT_EQ(0, engine.InitForUrl("http://idx:S3cret@solr:8983", 50, false, nullptr, 0, false));
  SolrInfo solr(&engine, SOLR_STANDALONE, "exch_c1");
  const auto entries = Entries({"\\a"}, IdxMetadata::ObjectGUIDCorrection);
  for (const long status : {200L, 500L}) {
    SCOPED_TRACE(status);
    m_http.SetDefault(Answer(status, status == 200 ? "not xml" : ""));
    EvDebugCapture capture;
    const CUrError err = cache()->populateExchangeDocsFromIndex(solr, "m", entries);
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(std::string::npos, FXErrorUtil::GetMessage(err).find("S3cret"));
    size_t urls = 0;
    for (const EvLogLine& line : capture.Lines()) {
      EXPECT_EQ(std::string::npos, line.text.find("S3cret")) << line.text;
      if (line.text.find("solr:8983") != std::string::npos) ++urls;
    }
    EXPECT_LT(0u, urls);
    // The masked text is for people; the request itself still logs in.
    ASSERT_FALSE(m_http.Urls().empty());
    EXPECT_NE(std::string::npos, m_http.Urls().back().find("idx:S3cret@"));
  }
}

TEST_F(ExchangeGUIDCacheTest, AParentCorrectionWithoutParentLnksFails) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  auto entries = Entries({"\\M\\R\\A"}, IdxMetadata::ObjectGUIDCorrection);
  entries.emplace_back("\\top", "o", "p", "p", IdxMetadata::ParentGUID_ObjectGUIDCorrection);
  const CUrError err = cache()->populateExchangeDocsFromIndex(*solr, "m", entries);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("Error: Failed to fetch parentlnks for lnks[\\top], mbxGUID[m]",
            FXErrorUtil::GetMessage(err));
  EXPECT_TRUE(Selects().empty());
}

TEST_F(ExchangeGUIDCacheTest, SelectUrlsOfStandaloneCoresAndCollections) {
  const std::string tail =
      "%20AND%20datatype:4%20AND%20(migrated:FALSE%20OR%20(contentid:*%20AND%20-migrated:*)"
      "%20OR%20(migrated:TRUE%20AND%20importStatus:128))&wt=xml&rows=50&fl=contentid,lnks";
  const std::string cloudTail =
      "%20AND%20DocumentType:4%20AND%20(IsMigrated:FALSE%20OR%20(contentid:*%20AND%20-IsMigrated:*)"
      "%20OR%20(IsMigrated:TRUE%20AND%20ImportStatus:128))&wt=xml&rows=50&fl=contentid,Lnks";
  const struct {
    SolrType type;
    std::string mailbox;
    std::vector<std::string> lnks;
    std::string url;
  } cases[] = {
      {SOLR_STANDALONE, "a", {"\\M\\R\\F"},
       std::string(kSolrBase) + "/solr/usermbx1/select?q=(lnks:%22%5C%5CM%5C%5CR%5C%5CF%22)" + tail},
      {SOLR_STANDALONE, "ab", {"x y", "a\"b"},
       std::string(kSolrBase) + "/solr/usermbx3/select?q=(lnks:%22x%20y%22%20OR%20lnks:%22a%5C%22b%22)" +
           tail},
      {SOLR_CLOUD, "a", {"F"},
       std::string(kSolrBase) + "/solr/exch_c1/select?q=(Lnks:%22F%22)" + cloudTail},
      {SOLR_MULTI_NODE, "zz", {"F"},
       std::string(kSolrBase) + "/solr/exch_c1/select?q=(Lnks:%22F%22)" + cloudTail},
  };
  for (const auto& c : cases) {
    m_http.Clear();
    auto solr = MakeSolr(c.type);
    ASSERT_FALSE(cache()
                     ->populateExchangeDocsFromIndex(*solr, c.mailbox,
                                                     Entries(c.lnks, IdxMetadata::ObjectGUIDCorrection))
                     .IsError());
    ASSERT_EQ(1u, Selects().size());
    EXPECT_EQ(c.url, Selects()[0]);
  }
}

TEST_F(ExchangeGUIDCacheTest, RepliesAreReadIntoRecordsAndTheFirstRecordStays) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  m_http.SetDefault(Answer(
      200,
      "<response><result name=\"response\" numFound=\"3\">"
      "<doc><str name=\"contentid\">OBJ-1</str><str name=\"lnks\">\\M\\R\\A</str>"
      "<arr name=\"lnks\"><str>\\M\\R\\ignored</str></arr><int name=\"datatype\">4</int></doc>"
      "<doc><str name=\"contentid\">OBJ-2</str><str name=\"parentguid\">PAR</str></doc>"
      "<other/></result></response>"));
  ASSERT_FALSE(cache()
                   ->populateExchangeDocsFromIndex(*solr, "mbx",
                                                   Entries({"\\M\\R\\A"}, IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  EXPECT_EQ("OBJ-1", Lookup("mbx", "\\M\\R\\A"));
  EXPECT_EQ("OBJ-2", Lookup("mbx", ""));  // a doc without lnks
  EXPECT_EQ("<absent>", Lookup("mbx", "\\M\\R\\ignored"));
  ObjectParentGUID record;
  ASSERT_TRUE(cache()->getExchangeDoc("mbx", "", record));
  EXPECT_EQ("PAR", record.parentGUID);

  m_http.SetDefault(Answer(200, FolderReply({{"OBJ-NEW", "\\M\\R\\A"}})));
  ASSERT_FALSE(cache()
                   ->populateExchangeDocsFromIndex(*solr, "mbx",
                                                   Entries({"\\M\\R\\A"}, IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  EXPECT_EQ("OBJ-1", Lookup("mbx", "\\M\\R\\A"));

  // A reply without documents still opens the mailbox.
  m_http.SetDefault(Answer(200, FolderReply({})));
  ASSERT_FALSE(cache()
                   ->populateExchangeDocsFromIndex(*solr, "empty",
                                                   Entries({"\\x"}, IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  EXPECT_EQ("<absent>", Lookup("empty", "\\x"));
}

// A full batch of the longest keys and lnks values the index holds is
// read whole, within the bytes its select may read.
TEST_F(ExchangeGUIDCacheTest, AFullBatchOfTheLongestValuesIsRead) {
  const size_t longest = Solr::kMaxValueBytes;
  std::vector<std::pair<std::string, std::string>> docs;
  std::vector<std::string> lnks;
  for (uint64_t i = 0; i < IdxExchangeGUIDCache::batchSize; ++i) {
    const std::string n = std::to_string(i);
    lnks.push_back("\\a" + n);
    docs.emplace_back(n + std::string(longest - n.size(), 'o'),
                      lnks.back() + std::string(longest - lnks.back().size(), 'l'));
  }
  m_http.SetDefault(Answer(200, FolderReply(docs)));
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(cache()->populateExchangeDocsFromIndex(
      *solr, "m", Entries({lnks.front()}, IdxMetadata::ObjectGUIDCorrection)).IsError());
  EXPECT_EQ(docs.back().first, Lookup("m", docs.back().second));
}

TEST_F(ExchangeGUIDCacheTest, UnreadableRepliesAndHttpFailuresAre22AndCacheNothing) {
  const struct {
    const char* what;
    long status;  // 0: no answer
    std::string body;
  } cases[] = {
      {"not XML", 200, "<response><result>"},
      {"no response", 200, "<reply><result/></reply>"},
      {"no result", 200, "<response><lst name=\"responseHeader\"/></response>"},
      {"str without name", 200,
       "<response><result><doc><str name=\"lnks\">\\a</str><str>x</str></doc></result></response>"},
      {"more documents than the rows asked", 200, ManyFolders(51)},
      {"a page far bigger than asked", 200, ManyFolders(100000)},
      {"a document of more values than asked", 200, ManyValues(2000)},
      {"two values past the bytes of a batch", 200,
       FolderReply({{"OBJ1", "\\a" + PastHalfTheBatchBytes()},
                    {"OBJ2", "\\b" + PastHalfTheBatchBytes()}})},
      {"server error", 500, FolderReply({{"OBJ", "\\a"}})},
      {"no answer", 0, ""},
  };
  auto solr = MakeSolr(SOLR_STANDALONE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IdxExchangeGUIDCache::destory();
    m_http.Clear();
    if (c.status == 0) {
      m_http.SetDefault(I2::Http::HttpResponse());
    } else {
      m_http.SetDefault(Answer(c.status, c.body));
    }
    const CUrError err = cache()->populateExchangeDocsFromIndex(
        *solr, "bad", Entries({"\\a"}, IdxMetadata::ObjectGUIDCorrection));
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
    ASSERT_EQ(1u, Selects().size());
    EXPECT_NE(std::string::npos, FXErrorUtil::GetMessage(err).find(Selects()[0]));
    ObjectParentGUID record;
    EXPECT_FALSE(cache()->getExchangeDoc("bad", "\\a", record));
  }
}

}  // namespace
}  // namespace I2
