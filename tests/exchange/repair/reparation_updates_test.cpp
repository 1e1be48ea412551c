// The repair's documents as the Solr client takes them: kind, id, query,
// routing key and fields in order.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "platform/base/ur_clock.h"
#include "tests/exchange/repair/repair_fixture.h"

namespace I2 {
namespace {

using Solr::DocumentRecord;
using Solr::Field;
using Solr::FieldKind;
using Solr::RecordingService;

// The capitals and the hyphen both matter to the tests: the owner is expected in queries as MBX\-A
// on a standalone core and as mbx\-a on the other kinds, and unescaped as mbx-a in the cloud
// route.
const char kMailbox[] = "MBX-A";
// 4294967301 is 2^32 + 5, so a path that cut the job id to 32 bits would yield 5 and fail the
// comparisons of query and field.
const uint64_t kJobId = 4294967301ull;  // beyond 32 bits

// The GUIDs all differ, so an expected field shows which one a builder used: NEWP for a new
// parent, OBJ for children found by job, IDX for children found by parent. Of the path, queries
// are expected to hold only F\G, without the leading \MBX\ROOT.
ObjectParentReparationGUID Entry(IdxMetadata::ExchMigrated kind) {
  ObjectParentReparationGUID entry("\\MBX\\ROOT\\F\\G", "OBJ", "OLDP", "NEWP", kind);
  entry.indexObjectGUID = "IDX";
  entry.ownerDisplayName = "Ann (ann@x.com)";
  entry.mbxObject.jobId = kJobId;
  return entry;
}

// A test gets an index from MakeSolr, passes it with an entry to one of m_job's submit methods,
// and then reads from the recording service what reached the client. Nothing is compared with a
// real index.
class ReparationUpdatesTest : public RepairFixture {
 protected:
  // The documents the client took, in order.
  std::vector<DocumentRecord> Taken() const {
    std::vector<DocumentRecord> docs;
    // Each take event yields its first document, so the size of the list is the number of takes,
    // which lets a test prove that a builder submitted exactly once.
    for (const auto& e : m_solr.EventsOf(RecordingService::kTake)) docs.push_back(e.docs[0]);
    return docs;
  }

  IdxGUIDReparation m_job;
  // This instant is 2023-11-14T22:13:20Z, the index time that FakeFolderFields expects.
  Utils::ManualClock m_clock{1700000000};
  // Declared after m_clock because it refers to it: members are destroyed in reverse order, so the
  // override ends before the clock does.
  Utils::ScopedClock m_useClock{m_clock};
};

// One row pairs a submit method with the document it should produce. Query and fields are
// functions, not texts, because field names come from the mapping table of the index under test,
// which is known only once MakeSolr has run.
struct Builder {
  const char* name;
  std::function<CUrError(IdxGUIDReparation&, SolrInfo&, const ObjectParentReparationGUID&)> call;
  // 0 goes with a document addressed by its id, 1 with one that has no id and selects its targets
  // by query alone.
  int opType;
  // The query, by the field names of the table given and the owner as the
  // index of that kind stores it; the fields.
  std::function<std::string(IdxExchangeFieldMapping&, const std::string&)> query;
  std::function<std::vector<Field>(IdxExchangeFieldMapping&)> fields;
};

// The rows serve both the success and the failure test, so a builder added here is covered by
// both. The lambdas capture by value because the returned functions outlive the locals of this
// call.
std::vector<Builder> AtomicBuilders() {
  auto F = [](IdxExchangeFieldMapping& t, IDX_EXCHANGE_FIELD f) { return t.getFieldName(f); };
  // Every row ends its fields with this one. The refused-write case depends on that: refusing this
  // single field makes each builder fail.
  auto status = [F](IdxExchangeFieldMapping& t) {
    return Field{F(t, IDX_EX_IMPORTSTATUS), FieldKind::Integer, "1"};
  };
  // The field name is spelled out instead of read from the table, so the text is the same for all
  // three kinds of index.
  const std::string idQuery = "<![CDATA[contentid:OBJ]]>";
  // Both child corrections share owner, folder and data type; the last clause is where they
  // differ, by job id or by parent GUID.
  auto children = [F](IdxExchangeFieldMapping& t, const std::string& owner,
                      const std::string& last) {
    // The C++ literal F\\\\G stands for F\\G in the query, which is the folder F\G with its
    // backslash escaped once.
    return "<![CDATA[" + F(t, IDX_EX_OWNER) + ":\"" + owner + "\" AND " + F(t, IDX_EX_FOLDER_STRING) +
           ":\"F\\\\G\" AND " + F(t, IDX_EX_DATATYPE) + ":2 AND " + last + "]]>";
  };
  return {
      {"mask",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesToMaskDoc(s, kMailbox, e);
       },
       0, [idQuery](IdxExchangeFieldMapping&, const std::string&) { return idQuery; },
       [F, status](IdxExchangeFieldMapping& t) {
         return std::vector<Field>{{F(t, IDX_EX_VISIBLE), FieldKind::Text, "false"}, status(t)};
       }},
      {"parent GUID",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesForDocs(s, kMailbox, e);
       },
       0, [idQuery](IdxExchangeFieldMapping&, const std::string&) { return idQuery; },
       [F, status](IdxExchangeFieldMapping& t) {
         // Only the new parent is written; the entry's old parent OLDP turns up in no query and no
         // field.
         return std::vector<Field>{{F(t, IDX_EX_PARENTGUID), FieldKind::Text, "NEWP"}, status(t)};
       }},
      {"import status",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesToResetImportStatus(s, kMailbox, e);
       },
       0, [idQuery](IdxExchangeFieldMapping&, const std::string&) { return idQuery; },
       [status](IdxExchangeFieldMapping& t) { return std::vector<Field>{status(t)}; }},
      {"children by job",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesForChildDocs(s, kMailbox, e, ChildDocsByJobId);
       },
       1,
       [F, children](IdxExchangeFieldMapping& t, const std::string& owner) {
         // The job id stands as a bare number, while the parent GUID of the next row is quoted as
         // text.
         return children(t, owner, F(t, IDX_EX_JOBID) + ":4294967301");
       },
       [F, status](IdxExchangeFieldMapping& t) {
         // Children found by job are attached to the object itself, so they get OBJ as parent. The
         // correction by parent goes on from there: it selects those under OBJ and moves them to
         // IDX.
         return std::vector<Field>{{F(t, IDX_EX_PARENTGUID), FieldKind::Text, "OBJ"}, status(t)};
       }},
      {"children by parent",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesForChildDocs(s, kMailbox, e, ChildDocsByParentGUID);
       },
       1,
       [F, children](IdxExchangeFieldMapping& t, const std::string& owner) {
         return children(t, owner, F(t, IDX_EX_PARENTGUID) + ":\"OBJ\"");
       },
       [F, status](IdxExchangeFieldMapping& t) {
         return std::vector<Field>{{F(t, IDX_EX_PARENTGUID), FieldKind::Text, "IDX"}, status(t)};
       }},
      {"owner",
       [](IdxGUIDReparation& j, SolrInfo& s, const ObjectParentReparationGUID& e) {
         return j.submitAtomicUpdatesForKwOwnerCorrection(s, kMailbox, e);
       },
       1,
       [F](IdxExchangeFieldMapping& t, const std::string& owner) {
         // The negative clause matches documents with no display name at all, so those that
         // already have one are left alone. Unlike the other queries, this one has no CDATA
         // wrapper.
         return F(t, IDX_EX_OWNER) + ":\"" + owner + "\" AND -" + F(t, IDX_EX_OWNERDISP) + ":*";
       },
       [F, status](IdxExchangeFieldMapping& t) {
         return std::vector<Field>{{F(t, IDX_EX_OWNERDISP), FieldKind::Text, "Ann (ann@x.com)"},
                                   status(t)};
       }},
  };
}

TEST_F(ReparationUpdatesTest, AtomicBuildersOnEveryKindOfIndex) {
  for (SolrType type : {SOLR_STANDALONE, SOLR_CLOUD, SOLR_MULTI_NODE}) {
    for (const Builder& b : AtomicBuilders()) {
      SCOPED_TRACE(std::string(b.name) + " on type " + std::to_string(type));
      // Dropping the events of the previous run keeps the check for exactly one taken document
      // valid in each of the 18 combinations.
      m_solr.Clear();
      auto solr = MakeSolr(type);
      IdxExchangeFieldMapping& table = *solr->getSolrSchema();
      ASSERT_FALSE(b.call(m_job, *solr, Entry(IdxMetadata::ObjectGUIDCorrection)).IsError());
      const std::vector<DocumentRecord> taken = Taken();
      ASSERT_EQ(1u, taken.size());
      EXPECT_EQ(b.opType, taken[0].opType);
      EXPECT_EQ(b.opType == 0 ? "OBJ" : "", taken[0].id);
      // Playback keeps the owner's case on standalone cores only.
      EXPECT_EQ(b.query(table, type == SOLR_STANDALONE ? "MBX\\-A" : "mbx\\-a"),
                taken[0].query);
      // Only the cloud index is routed. The route is the lower-cased owner without escaping,
      // mbx-a, whereas the same owner inside the query reads mbx\-a.
      EXPECT_EQ(type == SOLR_CLOUD ? "mbx-a" : "", taken[0].route);
      EXPECT_TRUE(taken[0].atomic);
      EXPECT_EQ(b.fields(table), taken[0].fields);
      EXPECT_EQ(0u, m_solr.Count(RecordingService::kFlush));  // sent at the core's flush
    }
  }
}

TEST_F(ReparationUpdatesTest, StandaloneNamesAreTheShortOnes) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(m_job
                   .submitAtomicUpdatesForChildDocs(*solr, kMailbox,
                                                    Entry(IdxMetadata::ObjectGUIDCorrection),
                                                    ChildDocsByJobId)
                   .IsError());
  // Here the names are literals. The test above takes both sides from the same table, so a wrong
  // name in the table would pass there and is caught only here.
  EXPECT_EQ(
      "<![CDATA[kwowner:\"MBX\\-A\" AND folder_string:\"F\\\\G\" AND datatype:2 AND "
      "jid:4294967301]]>",
      Taken().at(0).query);
  EXPECT_EQ("parentguid", Taken().at(0).fields.at(0).name);
}

TEST_F(ReparationUpdatesTest, QueryTextsCannotWidenTheSelection) {
  auto solr = MakeSolr(SOLR_CLOUD);
  // Each text carries query syntax: quotes and an ampersand in the folder, an OR with wildcards in
  // the object GUID, and brackets in the mailbox passed below.
  ObjectParentReparationGUID entry("\\M\\R\\a&b\"c", "route!OBJ OR *:*", "p", "p",
                                   IdxMetadata::ObjectGUIDCorrection);
  ASSERT_FALSE(m_job
                   .submitAtomicUpdatesForChildDocs(*solr, "MBX) OR (*", entry,
                                                    ChildDocsByParentGUID)
                   .IsError());
  const std::string query = Taken().at(0).query;
  // The searched text includes the opening quote and the closing quote with AND, which proves that
  // the value stays inside one quoted clause. Lower-casing the owner also turns its OR into or.
  EXPECT_NE(std::string::npos, query.find(":\"mbx\\) or \\(\\*\" AND "));
  // The folder a&b"c becomes a&amp;b\"c: the ampersand is escaped for XML and the quote for the
  // query.
  EXPECT_NE(std::string::npos, query.find(":\"a&amp;b\\\"c\" AND "));
  // The object GUID keeps its case, unlike the owner, and the closing ]]> shows that nothing
  // follows it.
  EXPECT_NE(std::string::npos, query.find(":\"route\\!OBJ OR \\*\\:\\*\"]]>"));
}

TEST_F(ReparationUpdatesTest, AMailboxGUIDHoldingANulSelectsNothing) {
  // The length, 6 + 1 + 4 = 11, has to be given: built from the literal alone, the string would
  // end at the NUL and hold just "victim".
  const std::string mailbox("victim\0tail", 11);
  for (SolrType type : {SOLR_STANDALONE, SOLR_CLOUD}) {
    auto solr = MakeSolr(type);
    const auto entry = Entry(IdxMetadata::ObjectGUIDCorrection);
    for (ChildDocCorrection correction : {ChildDocsByJobId, ChildDocsByParentGUID}) {
      EXPECT_EQ(22, FXErrorUtil::GetErrNo(
                        m_job.submitAtomicUpdatesForChildDocs(*solr, mailbox, entry, correction)));
    }
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(
                      m_job.submitAtomicUpdatesForKwOwnerCorrection(*solr, mailbox, entry)));
  }
  // The refusal comes before any document is created, so there is nothing to clean up.
  EXPECT_EQ(0u, m_solr.Count(RecordingService::kCreate));
  EXPECT_TRUE(Taken().empty());
}

TEST_F(ReparationUpdatesTest, FailuresEndTheBuilderAndNothingHalfWrittenIsKept) {
  // The cases fail the three successive steps of a builder: creating the document, writing a field
  // and submitting. A failed creation has its own error number, 150; the other two give 1001.
  const struct {
    const char* what;
    std::function<void(RecordingService&)> script;
    int error;
  } cases[] = {
      {"no document", [](RecordingService& s) { s.FailNext(RecordingService::kCreate); }, 150},
      {"refused write", [](RecordingService& s) { s.RefuseField("importStatus"); }, 1001},
      {"refused submit", [](RecordingService& s) { s.FailNext(RecordingService::kTake); }, 1001},
  };
  for (const auto& c : cases) {
    for (const Builder& b : AtomicBuilders()) {
      SCOPED_TRACE(std::string(c.what) + ", " + b.name);
      m_solr.Clear();
      c.script(m_solr);
      auto solr = MakeSolr(SOLR_STANDALONE);
      const CUrError err = b.call(m_job, *solr, Entry(IdxMetadata::ObjectGUIDCorrection));
      EXPECT_EQ(c.error, FXErrorUtil::GetErrNo(err));
      if (c.error == 150) {
        // The message names OBJ even for the builders that select by query, whose documents carry
        // no id of their own.
        EXPECT_EQ("Failed to to create the document object with id:[OBJ]",
                  FXErrorUtil::GetMessage(err));
      }
      // A document left behind after an error could go out half written with a later flush, so
      // both counts must be back at zero.
      EXPECT_EQ(0u, m_engine.PendingCount());
      EXPECT_EQ(0u, m_engine.UnsubmittedCount());
    }
  }
}

// The vectors are compared as a whole, so the order of the fields counts as well as their values.
// Parent and owner are parameters because their form depends on the index: NEWP and MBX-A on
// standalone, mbx-a!newp and mbx-a on cloud.
std::vector<Field> FakeFolderFields(IdxExchangeFieldMapping& t, const std::string& parent,
                                    const std::string& owner) {
  auto F = [&t](IDX_EXCHANGE_FIELD f) { return t.getFieldName(f); };
  return {
      {F(IDX_EX_PARENTGUID), FieldKind::Text, parent},
      {F(IDX_EX_IMPORTSTATUS), FieldKind::Integer, "1"},
      {F(IDX_EX_MIGRATED), FieldKind::Integer, "1"},
      {F(IDX_EX_ITEMSTATE), FieldKind::Integer, "1"},
      {F(IDX_EX_OWNER), FieldKind::Text, owner},
      {F(IDX_EX_LNKS), FieldKind::Text, "\\MBX\\ROOT\\F\\G"},
      {F(IDX_EX_APPTYPE), FieldKind::Integer, "137"},
      {F(IDX_EX_VISIBLE), FieldKind::Text, "true"},
      {F(IDX_EX_INDEXTIME), FieldKind::DateTime, "2023-11-14T22:13:20Z"},
      {F(IDX_EX_DATATYPE), FieldKind::Integer, "4"},
      {F(IDX_EX_BACKUPSTARTTIME), FieldKind::DateTime, "2023-11-14T22:13:21Z"},
      {F(IDX_EX_BACKUPENDTIME), FieldKind::DateTime, "2023-11-14T22:13:22Z"},
      {F(IDX_EX_JOBID), FieldKind::UInt64, "4294967301"},
      {F(IDX_EX_APPID), FieldKind::Integer, "11"},
      {F(IDX_EX_APPGUID), FieldKind::Text, "APP-GUID"},
      {F(IDX_EX_PLEXANUMBER), FieldKind::Integer, "2"},
      {F(IDX_EX_CLIENTID), FieldKind::Integer, "5"},
      {F(IDX_EX_OWNERDISP), FieldKind::Text, "Ann (ann@x.com)"},
  };
}

ObjectParentReparationGUID FakeFolder() {
  ObjectParentReparationGUID entry = Entry(IdxMetadata::PstFakeFolderInjection);
  MbxObject& facts = entry.mbxObject;
  // One and two seconds after the test clock, so index time, start and end are expected as :20,
  // :21 and :22 and a mix-up would show.
  facts.backupStartTime = 1700000001;
  facts.backupEndTime = 1700000002;
  facts.appId = 11;
  facts.appGUID = "APP-GUID";
  facts.appType = 137;
  facts.clientId = 5;
  facts.plexaNumber = 2;
  facts.documentType = 4;
  // No expected field holds this 3; the exact comparison of fields would show it if it were
  // written.
  facts.further = 3;
  facts.itemState = 1;
  facts.ownerDisplayName = "Ann (ann@x.com)";
  return entry;
}

TEST_F(ReparationUpdatesTest, StandaloneFakeFolderCarriesItsIdQuery) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  // The core id ends up in the URL checked below, solr/usermbx6/atomic.
  solr->coreId = 6;
  ASSERT_FALSE(m_job.submitAtomicUpdatesForFakeFolderInjection(*solr, kMailbox, FakeFolder())
                   .IsError());
  const DocumentRecord doc = Taken().at(0);
  EXPECT_EQ(0, doc.opType);
  EXPECT_EQ("OBJ", doc.id);
  EXPECT_EQ("<![CDATA[contentid:OBJ]]>", doc.query);
  EXPECT_EQ("", doc.route);
  EXPECT_EQ(FakeFolderFields(*solr->getSolrSchema(), "NEWP", "MBX-A"), doc.fields);
  EXPECT_STREQ("solr/usermbx6/atomic", m_engine.GetUrlExt());
  EXPECT_EQ(0u, m_solr.Count(RecordingService::kFlush));
  // The folder is taken but not yet sent, and this flag is what records that the core still has
  // something to flush.
  EXPECT_TRUE(solr->pendingDocuments);
}

TEST_F(ReparationUpdatesTest, CloudFakeFolderIsFlushedAroundIt) {
  auto solr = MakeSolr(SOLR_CLOUD);
  ASSERT_FALSE(m_job.setUpdateHandler(*solr, ATOMIC_UPDATE_HANDLER).IsError());
  // Together with the masked document below, this puts the index in the state of having atomic
  // updates waiting when the folder arrives.
  solr->pendingDocuments = true;
  ASSERT_FALSE(m_job.submitAtomicUpdatesToMaskDoc(*solr, kMailbox,
                                                  Entry(IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  ASSERT_FALSE(m_job.submitAtomicUpdatesForFakeFolderInjection(*solr, kMailbox, FakeFolder())
                   .IsError());

  const auto events = m_solr.Events();
  // Takes are left out, so the list shows just the order of sending and committing and the URL
  // used for each.
  std::vector<std::string> seen;
  for (const auto& e : events) {
    if (e.kind == RecordingService::kFlush) seen.push_back("flush " + e.extension + " " + e.docs[0].id);
    if (e.kind == RecordingService::kCommit) seen.push_back("commit " + e.extension);
  }
  // The waiting mask must leave through the atomic URL before the handler changes, or it would be
  // sent to the plain one. The folder then goes out alone through update and is committed before
  // the atomic handler returns.
  EXPECT_EQ((std::vector<std::string>{"flush solr/exch_c1/atomic OBJ", "commit solr/exch_c1/atomic",
                                      "flush solr/exch_c1/update OBJ", "commit solr/exch_c1/update"}),
            seen);
  // Index 1 is the second flush, the folder's; index 0 holds the masked document.
  const DocumentRecord folder = m_solr.EventsOf(RecordingService::kFlush).at(1).docs.at(0);
  EXPECT_EQ("", folder.query);
  EXPECT_EQ("", folder.route);
  // On cloud the parent is written as owner, exclamation mark and GUID in lower case, so NEWP
  // becomes mbx-a!newp, although the document itself has neither route nor query.
  EXPECT_EQ(FakeFolderFields(*solr->getSolrSchema(), "mbx-a!newp", "mbx-a"), folder.fields);
  EXPECT_STREQ("solr/exch_c1/atomic", m_engine.GetUrlExt());
  // The handler in force before the call is restored, so later atomic updates need no switch of
  // their own.
  EXPECT_EQ(ATOMIC_UPDATE_HANDLER, solr->updateHandlerType);
  EXPECT_FALSE(solr->pendingDocuments);
}

TEST_F(ReparationUpdatesTest, ARefusedFakeFolderLeavesThePlainHandlerInForce) {
  auto solr = MakeSolr(SOLR_CLOUD);
  m_solr.FailNext(RecordingService::kTake);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(
                      m_job.submitAtomicUpdatesForFakeFolderInjection(*solr, kMailbox, FakeFolder())));
  // After the error the engine's URL and the recorded handler type still agree. If they differed,
  // a caller relying on the type would post to the wrong URL.
  EXPECT_STREQ("solr/exch_c1/update", m_engine.GetUrlExt());
  EXPECT_EQ(PLAIN_UPDATE_HANDLER, solr->updateHandlerType);
}

}  // namespace
}  // namespace I2
