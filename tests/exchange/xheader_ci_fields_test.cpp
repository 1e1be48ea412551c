// The x-header fields of messages, the stub fields, and the
// content-indexing state with its skip switch.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/ci_status_switch.h"
#include "platform/base/config_keys.h"
#include "platform/services/solr_xml.h"
#include "tests/exchange/population_fixture.h"

namespace I2 {
namespace {

using IdxMetadata::ExchangeProperties;
using IdxMetadata::XHeaderInfo;
using IdxMetadata::XHeaderValues;
using FieldList = std::vector<std::pair<std::string, std::string>>;
using Utils::ConfigStore;

// Populates one document at a time and compares the complete, ordered list of written fields with
// an expected list, so an extra, absent or misplaced field fails the test. Case tables vary the
// header object, the stub properties, and the job type and item kind; NewDocument() starts a fresh
// document between cases. The switch tests stand outside the fixture: they fill the shared
// ConfigStore, build their own CIStatusSwitch and use the store's read counts to tell a remembered
// setting from one read again.
class XHeaderCIFieldsTest : public PopulationTest {};

TEST_F(XHeaderCIFieldsTest, XHeaderFieldsFollowWhatTheHeaderObjectHolds) {
  struct Case {
    const char* name;
    bool header;
    bool text;
    bool values;
    std::vector<uint32_t> set;  // header values set
    FieldList fields;
  } cases[] = {
      {"no header object", false, false, false, {}, {}},
      {"text only", true, true, false, {}, {{"xheader", "X-Text"}}},
      {"values without text", true, false, true, {XHeaderValues::kValue1, XHeaderValues::kValue2},
       {{"tm_network", "v1"}, {"tm_archiveSource", "v2"}}},
      {"values 3 and 6", true, true, true, {XHeaderValues::kValue3, XHeaderValues::kValue6},
       {{"xheader", "X-Text"}, {"tm_threadId", "v3"}, {"tm_originalArrivalTime", "v6"}}},
      {"all six", true, false, true,
       {XHeaderValues::kValue1, XHeaderValues::kValue2, XHeaderValues::kValue3,
        XHeaderValues::kValue4, XHeaderValues::kValue5, XHeaderValues::kValue6},
       {{"tm_network", "v1"},
        {"tm_archiveSource", "v2"},
        {"tm_threadId", "v3"},
        {"tm_messageType", "v4"},
        {"tm_archiveMessageId", "v5"},
        {"tm_originalArrivalTime", "v6"}}},
  };
  for (const Case& c : cases) {
    TestItem item;
    item.path("\\A\\{MBX}\\Inbox\\m1").withProps();
    if (c.header) {
      LxMessageBase& header = item.propObject(ExchangeProperties::kXHeader);
      // Text and values are set independently, so a row can have a header object without kName;
      // that row expects no "xheader" field at all, not an empty one.
      if (c.text) header.SetString(XHeaderInfo::kName, "X-Text");
      if (c.values) {
        LxMessageBase& values = header.GetMessage(XHeaderInfo::kValues);
        // The text is derived from the id's distance to kValue1: kValue3 becomes "v3". This relies
        // on the six ids being consecutive, and it ties each expected field to the one id it came
        // from.
        for (uint32_t id : c.set) values.SetString(id, "v" + std::to_string(id - XHeaderValues::kValue1 + 1));
      }
    }
    NewDocument();
    ASSERT_FALSE(m_app.populatexHeaderProps(m_doc, item.get()).IsError()) << c.name;
    EXPECT_EQ(c.fields, Written()) << c.name;
  }
}

TEST_F(XHeaderCIFieldsTest, AStubGetsItsMarkerLocationDataGuidAndBackupTimeInOrder) {
  TestItem stub;
  // The offset does not fit 32 bits. Cut to that width, 6000000000 would come out as 1705032704,
  // so the expected text proves the full value is carried.
  stub.path("\\A\\{MBX}\\Inbox\\m1")
      .stubFlags(0x200)
      .dataGuid("DATA-1")
      .fsInteger(Indexing::FSItem::kAfileId, 77)
      .fsInteger(Indexing::FSItem::kAfileOffset, 6000000000ll);
  ASSERT_FALSE(m_app.populateStubInfo(m_doc, stub.get()).IsError());
  EXPECT_EQ((FieldList{{"kwstub", "1"},
                       {"stubafid", "77"},
                       {"stubafof", "6000000000"},
                       {"dataGUID", "DATA-1"},
                       {"stubBkpTime", Solr::SolrDateTime(kStartTime)}}),
            Written());
}

TEST_F(XHeaderCIFieldsTest, AStubOffsetBelowZeroKeepsItsSign) {
  TestItem stub;
  // No file id is set here, yet the offset is still expected in third place. Printed as unsigned,
  // -5 would read 18446744073709551611.
  stub.path("\\A\\{MBX}\\Inbox\\m1").stubFlags(0x200).fsInteger(Indexing::FSItem::kAfileOffset, -5);
  ASSERT_FALSE(m_app.populateStubInfo(m_doc, stub.get()).IsError());
  const FieldList written = Written();
  // Must be an ASSERT: written[2] below would be out of bounds on a shorter list.
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ((std::pair<std::string, std::string>{"stubafof", "-5"}), written[2]);
}

// Items by kind, for the content-indexing state.
TestItem Message() {
  // The object GUID and data GUID differ on purpose. The "same-location stub" row sets the data
  // GUID to "O1" to make them equal, which is what turns a backup's state 0 for a stub into no
  // field.
  TestItem item;
  item.path("\\A\\{MBX}\\Inbox\\m1").objectGuid("O1").dataGuid("D1");
  return item;
}

TEST_F(XHeaderCIFieldsTest, TheContentIndexingStateFollowsJobAndKind) {
  struct Kind {
    const char* name;
    TestItem item;
  };
  // The order here is the column order of Job::states. A kind added in the middle shifts the
  // meaning of the later columns in each row.
  std::vector<Kind> kinds;
  kinds.push_back({"message", Message()});
  kinds.push_back({"folder", Message()});
  kinds.back().item.objectFlags(0x4000);
  kinds.push_back({"mailbox", Message()});
  kinds.back().item.parentGuid("00000000000000000000000000000001");
  kinds.push_back({"contact", Message()});
  kinds.back().item.messageClass("IPM.Contact");
  kinds.push_back({"contact-like class", Message()});
  // The class has to match as a whole: "IPM.Contact" gives 3 in a backup, while this longer class
  // gives 0 like a plain message.
  kinds.back().item.messageClass("IPM.Contact.Extra");
  kinds.push_back({"stub", Message()});
  kinds.back().item.stubFlags(0x200);
  kinds.push_back({"folder stub", Message()});
  // Carries the marks of both kinds to show which one wins: a backup gives 3 as for a folder, an
  // import gives 0 as for a stub.
  kinds.back().item.stubFlags(0x200).objectFlags(0x4000);
  kinds.push_back({"same-location stub", Message()});
  kinds.back().item.stubFlags(0x200).dataGuid("O1");

  struct Job {
    const char* name;
    KWOpType opType;
    std::vector<int> states;  // per kind, in order; -1: no field
  } jobs[] = {
      {"backup", KW_OPTYPE_NONE, {0, 3, 3, 3, 0, 0, 3, -1}},
      {"import", KW_OPTYPE_EXCHANGE_IMPORT, {0, 3, 3, 3, 0, 0, 0, 0}},
      {"data copy", KW_OPTYPE_DATA_COPY, {-1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Job& job : jobs) {
    UseJob(job.opType);
    for (size_t i = 0; i < kinds.size(); ++i) {
      NewDocument();
      ASSERT_FALSE(m_app.populateCIProps(m_doc, kinds[i].item.get()).IsError());
      // The loop is bounded by kinds, not by states, so each job row needs one state per kind.
      const int state = job.states[i];
      const FieldList expected =
          state < 0 ? FieldList{}
                    : FieldList{{"cistatus", std::to_string(state)}, {"CAState", std::to_string(state)}};
      EXPECT_EQ(expected, Written()) << job.name << ", " << kinds[i].name;
    }
  }
}

TEST_F(XHeaderCIFieldsTest, AnUnsetSkipSwitchIsReadAgainForEveryDocument) {
  ConfigStore& config = ConfigStore::Instance();
  config.Clear(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION);
  // Counts are compared as a difference, because the store is shared and may have been read before
  // this test.
  const unsigned before = config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID);
  TestItem message = Message();
  for (int i = 0; i < 3; ++i) {
    NewDocument();
    ASSERT_FALSE(m_app.populateCIProps(m_doc, message.get()).IsError());
    EXPECT_EQ((FieldList{{"cistatus", "0"}, {"CAState", "0"}}), Written());
  }
  // Data-copy documents get no state but still consult the switch.
  UseJob(KW_OPTYPE_DATA_COPY);
  NewDocument();
  ASSERT_FALSE(m_app.populateCIProps(m_doc, message.get()).IsError());
  EXPECT_TRUE(Written().empty());
  // Three message documents plus one data-copy document make four reads. Remembering the unset
  // switch after the first document would leave the count lower.
  EXPECT_EQ(before + 4, config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID));
}

TEST(CIStatusSwitchTest, TheSwitchHoldsForJobsUpToTheLastJobId) {
  struct Case {
    const char* skip;  // null: no value
    const char* lastJobId;
    std::vector<std::pair<uint64_t, bool>> jobs;
    // A skip value of "1" or "0" is settled by the first question, hence one read however many
    // jobs follow. No value, or "-2", settles nothing and is read per question: three jobs, three
    // reads.
    unsigned readsOfBoth;  // after every job was asked
  } cases[] = {
      {"1", "0", {{1, true}, {100, true}, {1ull << 40, true}}, 1},
      {"1", "100", {{100, true}, {101, false}, {1, true}}, 1},
      {"1", "-1", {{1ull << 63, true}}, 1},
      {"0", "0", {{1, false}, {2, false}}, 1},
      {nullptr, "0", {{1, false}, {2, false}, {3, false}}, 3},
      {"-2", "0", {{1, false}, {2, false}}, 2},
  };
  ConfigStore& config = ConfigStore::Instance();
  for (const Case& c : cases) {
    // The expected read counts are absolute, so the store's values and counts have to start afresh
    // for each row.
    config.Reset();
    if (c.skip != nullptr) config.Set(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION, c.skip);
    config.Set(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID, c.lastJobId);
    // A new switch per row, since a settled answer stays with the object and would hide the next
    // row's settings.
    CIStatusSwitch skipSwitch;
    EvDebug logger;
    for (const auto& job : c.jobs) {
      // With skip "1" and last job "100", job 100 holds, 101 does not, and 1 holds again, so an
      // earlier refusal does not stick. A last job of "0" sets no upper bound, and "-1" still
      // covers job 1 << 63.
      EXPECT_EQ(job.second, skipSwitch.HoldsFor(job.first, logger))
          << (c.skip ? c.skip : "(none)") << "/" << c.lastJobId << " job " << job.first;
    }
    EXPECT_EQ(c.readsOfBoth, config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION));
    EXPECT_EQ(c.readsOfBoth,
              config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID));
  }
  config.Reset();
}

TEST(CIStatusSwitchTest, ConcurrentFirstCallersShareOneReadOfBothKeys) {
  ConfigStore& config = ConfigStore::Instance();
  config.Reset();
  config.Set(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION, "1");
  config.Set(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID, "100");
  CIStatusSwitch skipSwitch;
  std::atomic<int> holding(0);
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&skipSwitch, &holding] {
      EvDebug logger;
      // Asking for both sides of the bound shows that a thread saw the two settings together: with
      // the skip value but not the last job id, 101 could wrongly hold.
      if (skipSwitch.HoldsFor(100, logger) && !skipSwitch.HoldsFor(101, logger)) ++holding;
    });
  }
  // The threads use skipSwitch and holding by reference, so they must end before either is read or
  // destroyed.
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(8, holding.load());
  EXPECT_EQ(1u, config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION));
  EXPECT_EQ(1u, config.ReadCount(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID));
  config.Reset();
}

}  // namespace
}  // namespace I2
