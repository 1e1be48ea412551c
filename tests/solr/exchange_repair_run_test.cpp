// The GUID repair of an import job against real indexes, on the SolrCloud
// collection and on standalone user-mailbox cores: the mailbox's documents
// as playback writes them (upper-case mailbox GUID, a folder name holding
// "&"), each correction alone and all of them in one run. Every document
// changes exactly as its corrections say; twins of the mailbox's documents
// on another core (standalone) or under another route (SolrCloud) never
// change.

#include <boost/algorithm/string/case_conv.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_exchange_guid_cache.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "exchange/repair/repair_records.h"
#include "platform/services/solr_engine.h"
#include "solr/exchange_solr.h"
#include "solr/poisoned_field.h"

namespace I2 {
namespace testing {
namespace {

constexpr uint32_t kExchangeApp = 137;
constexpr int kFolder = 4;
constexpr int kMessage = 2;
const char kOldOwner[] = "Old (old@example.com)";
const char kNewOwner[] = "Ann (ann@example.com)";
const char kCaseField[] = "case_s";

// A document of the mailbox before the repair.
struct SeedDoc {
  const char* key;
  int type;
  const char* below;   // folders: the lnks below the mailbox root
  const char* folder;  // messages: their folder
  const char* parent;  // key of the parent
  int importStatus;    // -1: none
  int migrated;        // -1: none
  bool olderJob;
  bool ownerName;
};

// Two folders of an earlier backup ("olddup", with its message) and the
// documents the import job wrote.
const SeedDoc kSeeds[] = {
    {"top", kFolder, "Top", "", "root", 128, 1, false, true},
    {"sub", kFolder, "Top\\Sub", "", "oldp", 2, 1, false, true},
    {"olddup", kFolder, "Dup&Co", "", "top", -1, 0, true, true},
    {"newdup", kFolder, "Dup&Co", "", "top", 4, 1, false, true},
    {"dupmsg1", kMessage, "", "Dup&Co", "newdup", 4, 1, false, true},
    {"dupmsg2", kMessage, "", "Dup&Co", "newdup", 4, 1, false, true},
    {"oldmsg", kMessage, "", "Dup&Co", "olddup", -1, 0, true, true},
    {"inbox", kFolder, "Inbox", "", "top", 4, 1, false, true},
    {"inmsg", kMessage, "", "Inbox", "oldinbox", 4, 1, false, true},
    {"inmsgold", kMessage, "", "Inbox", "oldinbox", -1, 0, true, true},
    {"noowner", kMessage, "", "Other", "top", 4, 1, false, false},
};

// A correction the job files, in the order filed: the owner's comes with
// the mailbox, the job's first document.
enum Correction { kOwner, kParentGUID, kMaskDuplicate, kObjectGUID, kFakeFolder };

// What a document holds after the repair, where it changes.
struct After {
  std::string parent;  // key
  bool hidden = false;
  bool ownerName = false;
  bool corrected = false;  // import status 1
};

// One mailbox's documents on one kind of index, the job's filings, and the
// reads that show the outcome.
class RepairWorld {
 public:
  RepairWorld(SolrType kind, std::string node, std::string collection)
      : m_kind(kind),
        m_node(std::move(node)),
        m_collection(std::move(collection)),
        m_case(UniqueGuid()),
        m_mailbox(boost::algorithm::to_upper_copy(UniqueGuid())),
        m_job(UniqueNumber()) {
    SolrEngineInfo::getCoreId(m_mailbox, m_core);
  }

  std::string Name(IDX_EXCHANGE_FIELD field) const {
    return IdxExchangeFieldMapping::Instance(m_kind)->getFieldName(field);
  }
  bool cloud() const { return m_kind == SOLR_CLOUD; }
  // The object GUID of a key, as the backup gives it.
  std::string Guid(const std::string& key) const {
    return boost::algorithm::to_upper_copy(m_case.substr(0, 8) + "-" + key);
  }
  // The id (and parent GUID) playback writes for a key.
  std::string Id(const std::string& key) const {
    return cloud() ? boost::algorithm::to_lower_copy(m_mailbox + "!" + Guid(key)) : Guid(key);
  }
  std::string Owner() const {
    return cloud() ? boost::algorithm::to_lower_copy(m_mailbox) : m_mailbox;
  }
  std::string Lnks(const std::string& below) const {
    return "\\" + m_mailbox + "\\R" + (below.empty() ? "" : "\\" + below);
  }
  std::string MailboxUrl() const {
    return cloud() ? m_node + "/solr/" + m_collection : m_node + "/solr/" + UserCore(m_core);
  }
  std::string TwinUrl() const {
    return cloud() ? MailboxUrl() : m_node + "/solr/" + UserCore((m_core + 1) % 8);
  }

  // The mailbox's documents, and their twins.
  void Populate() {
    if (cloud()) {
      m_twinRoute = RouteOnAnotherShard(MailboxUrl(), Owner(), m_case);
      ASSERT_FALSE(m_twinRoute.empty());
    }
    std::vector<Fields> docs;
    std::vector<Fields> twins;
    for (const auto& seed : kSeeds) {
      Fields doc = SeedFields(seed);
      docs.push_back(doc);
      doc[SolrEngine::kKeyField] = TwinId(seed.key);
      // The folder select asks the whole collection, and a mailbox's folder
      // only ever lies under its own route: a twin folder stays out of it.
      if (seed.type == kFolder) {
        doc[Name(IDX_EX_MIGRATED)] = "true";
        doc[Name(IDX_EX_IMPORTSTATUS)] = "3";
      }
      twins.push_back(doc);
    }
    std::string answer;
    ASSERT_TRUE(AddDocuments(MailboxUrl(), docs, &answer)) << answer;
    ASSERT_TRUE(AddDocuments(TwinUrl(), twins, &answer)) << answer;
    m_twinsBefore = Twins();
    ASSERT_EQ(m_twinsBefore.size(), std::size(kSeeds));
  }

  // A Solr client of the mailbox's index; null when it cannot be set up.
  std::unique_ptr<SolrEngine> Client() const {
    auto engine = std::make_unique<SolrEngine>(1);
    if (engine->Init("127.0.0.1", PortOf(m_node), 50, false, nullptr, 0, cloud()) != 0) {
      return nullptr;
    }
    return engine;
  }

  // Files the job's documents of the corrections and runs its repair.
  CUrError Repair(const std::set<Correction>& corrections) {
    const std::unique_ptr<SolrEngine> engine = Client();
    if (engine == nullptr) return FXERR(22, "No Solr client for %s", m_node.c_str());
    return Repair(corrections, *engine);
  }
  // The same, through `engine`.
  CUrError Repair(const std::set<Correction>& corrections, SolrEngine& engine) {
    IdxGUIDReparationWrapper* repair = IdxGUIDReparationWrapper::Instance();
    auto file = [&](const std::string& lnks, const std::string& object, const std::string& parent,
                    IdxMetadata::ExchMigrated kind) {
      DocumentInfo doc(m_mailbox, lnks, object, parent, kind);
      doc.mbxObject.jobId = static_cast<uint64_t>(m_job);
      if (kind == IdxMetadata::PstFakeFolderInjection) FakeFolderFacts(doc.mbxObject);
      return repair->addToCache(static_cast<unsigned long>(m_job), doc);
    };
    CUrError err = file(Lnks("Top"), Id("top"), Id("root"),
                        IdxMetadata::MigratedWithEntryIdBasedObjectGUID);
    for (Correction c : corrections) {
      if (err.IsError()) return err;
      switch (c) {
        case kParentGUID:
          err = file(Lnks("Top\\Sub"), Id("sub"), Id("oldp"), IdxMetadata::ParentGUIDCorrection);
          break;
        case kMaskDuplicate:
          err = file(Lnks("Dup&Co"), Id("newdup"), Id("top"), IdxMetadata::ObjectGUIDCorrection);
          break;
        case kObjectGUID:
          err = file(Lnks("Inbox"), Id("inbox"), Id("top"), IdxMetadata::ObjectGUIDCorrection);
          break;
        case kOwner:
          err = OwnerKnown();
          if (!err.IsError()) {
            err = file(Lnks(""), Id("mailbox"), kMailboxParentGUID,
                       IdxMetadata::KwOwnerDispCorrection);
          }
          break;
        case kFakeFolder:
          err = file(Lnks("Fake"), Id("fake"), Id("mbxroot"), IdxMetadata::PstFakeFolderInjection);
          break;
      }
    }
    if (err.IsError()) return err;
    SolrInfo solr(&engine, m_kind, cloud() ? m_collection : std::string());
    return repair->reparation(static_cast<unsigned long>(m_job), solr);
  }

  // Every document of the mailbox holds what `after` says of it (the seed
  // where it says nothing), the fake folder is there when filed, and no
  // core or route beside the mailbox's holds anything new.
  void Expect(const std::map<std::string, After>& after, bool fakeFolder) const {
    const nlohmann::json found =
        Select(MailboxUrl(), OwnerQuery(), "*", cloud() ? Owner() + "!" : std::string());
    std::map<std::string, nlohmann::json> byId;
    for (const auto& doc : found) byId[doc[SolrEngine::kKeyField].get<std::string>()] = doc;
    EXPECT_EQ(byId.size(), std::size(kSeeds) + (fakeFolder ? 1 : 0));
    for (const auto& seed : kSeeds) {
      SCOPED_TRACE(seed.key);
      const auto doc = byId.find(Id(seed.key));
      ASSERT_NE(doc, byId.end());
      const auto change = after.find(seed.key);
      const After want = change != after.end() ? change->second : After{seed.parent};
      const nlohmann::json& fields = doc->second;
      EXPECT_EQ(Get(fields, IDX_EX_PARENTGUID),
                Id(want.parent.empty() ? seed.parent : want.parent));
      EXPECT_EQ(Get(fields, IDX_EX_VISIBLE), !want.hidden);
      EXPECT_EQ(fields.value(Name(IDX_EX_OWNERDISP), std::string()),
                want.ownerName ? kNewOwner : seed.ownerName ? kOldOwner : "");
      const int status = want.corrected ? 1 : seed.importStatus;
      if (status < 0) {
        EXPECT_FALSE(fields.contains(Name(IDX_EX_IMPORTSTATUS)));
      } else {
        EXPECT_EQ(Get(fields, IDX_EX_IMPORTSTATUS), status);
      }
      EXPECT_EQ(Get(fields, IDX_EX_OWNER), Owner());
    }
    if (fakeFolder) ExpectFakeFolder(byId);
    EXPECT_EQ(Twins(), m_twinsBefore);
    if (cloud()) return;
    for (int core = 0; core < SolrEngineInfo::kCoreCount; ++core) {
      const std::string url = m_node + "/solr/" + UserCore(core);
      if (url == MailboxUrl()) continue;
      EXPECT_EQ(Count(url, OwnerQuery()), url == TwinUrl() ? std::size(kSeeds) : 0u)
          << UserCore(core);
    }
  }

 private:
  Fields SeedFields(const SeedDoc& seed) const {
    Fields doc = {{SolrEngine::kKeyField, Id(seed.key)},
                  {kCaseField, m_case},
                  {Name(IDX_EX_OWNER), Owner()},
                  {Name(IDX_EX_DATATYPE), std::to_string(seed.type)},
                  {Name(IDX_EX_JOBID), std::to_string(seed.olderJob ? m_job - 1 : m_job)},
                  {Name(IDX_EX_PARENTGUID), Id(seed.parent)},
                  {Name(IDX_EX_VISIBLE), "true"}};
    if (seed.type == kFolder) doc[Name(IDX_EX_LNKS)] = Lnks(seed.below);
    if (seed.type == kMessage) doc[Name(IDX_EX_FOLDER_STRING)] = seed.folder;
    if (seed.importStatus >= 0) doc[Name(IDX_EX_IMPORTSTATUS)] = std::to_string(seed.importStatus);
    if (seed.migrated >= 0) doc[Name(IDX_EX_MIGRATED)] = seed.migrated ? "true" : "false";
    if (seed.ownerName) doc[Name(IDX_EX_OWNERDISP)] = kOldOwner;
    return doc;
  }
  std::string TwinId(const std::string& key) const {
    return cloud() ? m_twinRoute + "!" + boost::algorithm::to_lower_copy(Guid(key)) : Id(key);
  }
  std::string OwnerQuery() const { return Name(IDX_EX_OWNER) + ":\"" + Owner() + "\""; }
  // The twins, with their versions: a twin that any update reached has
  // another.
  nlohmann::json Twins() const {
    return Select(TwinUrl(), std::string(kCaseField) + ":" + m_case, "*",
                  cloud() ? m_twinRoute + "!" : std::string());
  }
  nlohmann::json Get(const nlohmann::json& fields, IDX_EXCHANGE_FIELD field) const {
    return fields.value(Name(field), nlohmann::json());
  }
  void FakeFolderFacts(MbxObject& facts) const {
    facts.backupStartTime = 1700000001;
    facts.backupEndTime = 1700000002;
    facts.appId = 11;
    facts.appGUID = "app-guid";
    facts.appType = static_cast<int>(kExchangeApp);
    facts.clientId = 5;
    facts.plexaNumber = 2;
    facts.documentType = kFolder;
    facts.further = 3;
    facts.itemState = 1;
    facts.ownerDisplayName = kNewOwner;
  }
  CUrError OwnerKnown() const {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(kExchangeApp));
    auto* exchange = dynamic_cast<IdxExchangeApp*>(app.get());
    if (exchange == nullptr) return FXERR(22, "No Exchange application");
    std::string mailbox = m_mailbox;
    Triplet owner("Ann", "ann@example.com", m_mailbox);
    return exchange->addToTripletMap(mailbox, owner);
  }
  void ExpectFakeFolder(const std::map<std::string, nlohmann::json>& byId) const {
    SCOPED_TRACE("fake folder");
    const auto doc = byId.find(Id("fake"));
    ASSERT_NE(doc, byId.end());
    const nlohmann::json& fields = doc->second;
    EXPECT_EQ(Get(fields, IDX_EX_OWNER), Owner());
    EXPECT_EQ(Get(fields, IDX_EX_LNKS), Lnks("Fake"));
    EXPECT_EQ(Get(fields, IDX_EX_PARENTGUID), Id("mbxroot"));
    EXPECT_EQ(Get(fields, IDX_EX_DATATYPE), kFolder);
    EXPECT_EQ(Get(fields, IDX_EX_JOBID), m_job);
    EXPECT_EQ(Get(fields, IDX_EX_VISIBLE), true);
    EXPECT_EQ(Get(fields, IDX_EX_MIGRATED), true);
    EXPECT_EQ(Get(fields, IDX_EX_IMPORTSTATUS), 1);
    EXPECT_EQ(Get(fields, IDX_EX_OWNERDISP), kNewOwner);
  }

  const SolrType m_kind;
  const std::string m_node;
  const std::string m_collection;
  const std::string m_case;
  const std::string m_mailbox;
  const int64_t m_job;
  int m_core = 0;
  std::string m_twinRoute;
  nlohmann::json m_twinsBefore;
};

struct RunCase {
  const char* name;
  std::set<Correction> corrections;
  std::map<std::string, After> after;
  bool fakeFolder;
};

std::vector<RunCase> RunCases() {
  const std::map<std::string, After> parent = {{"sub", {"top", false, false, true}}};
  const std::map<std::string, After> mask = {{"newdup", {"", true, false, true}},
                                             {"dupmsg1", {"olddup", false, false, true}},
                                             {"dupmsg2", {"olddup", false, false, true}}};
  const std::map<std::string, After> object = {{"inbox", {"", false, false, true}},
                                               {"inmsg", {"inbox", false, false, true}}};
  const std::map<std::string, After> owner = {{"noowner", {"", false, true, true}}};
  std::map<std::string, After> all;
  for (const auto* part : {&parent, &mask, &object, &owner}) all.insert(part->begin(), part->end());
  return {
      {"parent GUID update", {kParentGUID}, parent, false},
      {"masking of the duplicate", {kMaskDuplicate}, mask, false},
      {"object GUID correction", {kObjectGUID}, object, false},
      {"owner correction", {kOwner}, owner, false},
      {"fake folder", {kFakeFolder}, {}, true},
      {"whole run", {kOwner, kParentGUID, kMaskDuplicate, kObjectGUID, kFakeFolder}, all, true},
  };
}

class ExchangeRepairRunTest : public ExchangeStandaloneTest,
                              public ::testing::WithParamInterface<SolrType> {
 protected:
  void SetUp() override {
    ExchangeStandaloneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam() != SOLR_CLOUD) return;
    const LocalSolr& cluster = LocalSolr::Get();
    if (cluster.skipped()) GTEST_SKIP() << cluster.reason();
    ASSERT_TRUE(cluster.ready()) << cluster.reason();
  }
  void TearDown() override { IdxExchangeGUIDCache::destory(); }

  std::unique_ptr<RepairWorld> World() const {
    if (GetParam() == SOLR_CLOUD) {
      return std::make_unique<RepairWorld>(SOLR_CLOUD, LocalSolr::Get().nodes().front(),
                                           kExchangeCollection);
    }
    return std::make_unique<RepairWorld>(SOLR_STANDALONE, s_node->node(), "");
  }
};

TEST_P(ExchangeRepairRunTest, EachCorrectionChangesTheMailboxsDocumentsAndNothingElse) {
  for (const RunCase& c : RunCases()) {
    SCOPED_TRACE(c.name);
    IdxExchangeGUIDCache::destory();
    const std::unique_ptr<RepairWorld> world = World();
    ASSERT_NO_FATAL_FAILURE(world->Populate());
    const CUrError run = world->Repair(c.corrections);
    ASSERT_FALSE(run.IsError()) << run.AsString();
    world->Expect(c.after, c.fakeFolder);
  }
}

// A correction Solr refuses is lost to the index: the repair says so
// instead of reporting success, every other correction of the run reaches
// the index (on SolrCloud the fake folder too, sent after a switch of
// handler whose flush held the refusal), and the refusal is the repair's
// alone, not the next flush's of its client.
TEST_P(ExchangeRepairRunTest, ARefusedCorrectionFailsTheRepairAndOnlyItsOwnDocument) {
  const RunCase whole = RunCases().back();
  const std::set<Correction> corrections = whole.corrections;
  IdxExchangeGUIDCache::destory();
  const std::unique_ptr<RepairWorld> world = World();
  ASSERT_NO_FATAL_FAILURE(world->Populate());
  const std::unique_ptr<SolrEngine> engine = world->Client();
  ASSERT_NE(engine, nullptr);
  CUrError run;
  {
    // The parent GUID correction of "sub" with an import status that is no number.
    PoisonedField poison(world->Id("sub"), world->Name(IDX_EX_IMPORTSTATUS));
    run = world->Repair(corrections, *engine);
  }
  ASSERT_TRUE(run.IsError());
  EXPECT_NE(run.AsString().find("failed to flushdocuments"), std::string::npos) << run.AsString();

  const SolrEngine::FlushAnswer next = engine->Flush();
  EXPECT_TRUE(next.sent);
  EXPECT_EQ(next.refused.count, 0u);
  // The corrections Solr took are committed with the rest.
  std::map<std::string, After> after = whole.after;
  after.erase("sub");  // refused whole: as it was
  world->Expect(after, whole.fakeFolder);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExchangeRepairRunTest,
                         ::testing::Values(SOLR_CLOUD, SOLR_STANDALONE),
                         [](const ::testing::TestParamInfo<SolrType>& info) {
                           return std::string(info.param == SOLR_CLOUD ? "SolrCloud"
                                                                       : "Standalone");
                         });

}  // namespace
}  // namespace testing
}  // namespace I2
