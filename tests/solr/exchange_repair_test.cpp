// The GUID repair's child corrections on a SolrCloud collection: each
// re-parents exactly the messages its query names, whatever characters the
// folder name or the object GUID holds, and leaves every other document of
// the mailbox as it was.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_records.h"
#include "platform/services/solr_engine.h"
#include "solr/local_solr.h"

namespace I2 {
namespace testing {
namespace {

constexpr const char* kExchangeCollection = "exchange";
const char kOldParent[] = "old-parent";
const char kNewParent[] = "new-parent";
constexpr int kMessage = 2;
constexpr int kFolder = 1;

struct ChildCase {
  const char* name;
  std::string folder;      // below the mailbox root
  // Of the repair entry: the new parent of a correction by job, the parent
  // matched by a correction by parent GUID.
  std::string objectGUID;
  ChildDocCorrection correction;
};

// One message (or folder) document of the mailbox; `changes` when the
// correction is to re-parent it.
struct Seeded {
  std::string folder;
  int type;
  int64_t job;
  std::string parent;
  bool changes;
};

std::string Name(IDX_EXCHANGE_FIELD field) {
  return IdxExchangeFieldMapping::Instance(SOLR_CLOUD)->getFieldName(field);
}

// The documents of a case: those the correction selects, and one beside
// them for each clause of its query (a longer folder name, a shorter one, a
// folder document, another job or a parent GUID that is only part of the
// entry's).
std::vector<Seeded> DocumentsOf(const ChildCase& c, int64_t job) {
  const bool byJob = c.correction == ChildDocsByJobId;
  const std::string parent = byJob ? kOldParent : c.objectGUID;
  std::vector<Seeded> docs = {
      {c.folder, kMessage, job, parent, true},
      {c.folder, kMessage, job, parent, true},
      {c.folder + "x", kMessage, job, parent, false},
      {c.folder.substr(0, c.folder.size() - 1), kMessage, job, parent, false},
      {c.folder, kFolder, job, parent, false},
  };
  if (byJob) {
    docs.push_back({c.folder, kMessage, job + 1, parent, false});
  } else {
    const size_t bang = c.objectGUID.find('!');
    docs.push_back({c.folder, kMessage, job, c.objectGUID.substr(0, bang), false});
    docs.push_back({c.folder, kMessage, job, c.objectGUID.substr(bang + 1), false});
  }
  return docs;
}

class ExchangeRepairTest : public SolrTest {
 protected:
  std::string CollectionUrl() const { return solr().CollectionUrl(kExchangeCollection); }
};

TEST_F(ExchangeRepairTest, AChildCorrectionReparentsExactlyTheMessagesItsQueryNames) {
  const ChildCase cases[] = {
      {"ampersand in the folder", "Inbox\\a&b", kNewParent, ChildDocsByJobId},
      {"quote in the folder", "Inbox\\a\"b", kNewParent, ChildDocsByJobId},
      {"bang in the object GUID", "Inbox\\plain", "obj!guid", ChildDocsByParentGUID},
  };
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mailbox = UniqueGuid();
    const int64_t job = UniqueNumber();
    const std::vector<Seeded> seeded = DocumentsOf(c, job);
    std::vector<Fields> docs;
    std::map<std::string, const Seeded*> byId;
    for (size_t i = 0; i < seeded.size(); ++i) {
      const std::string id = mailbox + "!" + std::to_string(i);
      byId[id] = &seeded[i];
      docs.push_back({{SolrEngine::kKeyField, id},
                      {Name(IDX_EX_OWNER), mailbox},
                      {Name(IDX_EX_FOLDER_STRING), seeded[i].folder},
                      {Name(IDX_EX_DATATYPE), std::to_string(seeded[i].type)},
                      {Name(IDX_EX_JOBID), std::to_string(seeded[i].job)},
                      {Name(IDX_EX_PARENTGUID), seeded[i].parent}});
    }
    std::string answer;
    ASSERT_TRUE(AddDocuments(CollectionUrl(), docs, &answer)) << answer;

    SolrEngine engine(1);
    const std::string node = solr().nodes()[0];
    ASSERT_EQ(engine.Init("127.0.0.1", std::stoul(node.substr(node.rfind(':') + 1)), 50, false,
                          nullptr, 0, true),
              0);
    SolrInfo info(&engine, SOLR_CLOUD, kExchangeCollection);
    IdxGUIDReparation repair;
    ASSERT_FALSE(repair.setUpdateHandler(info, ATOMIC_UPDATE_HANDLER).IsError());
    ObjectParentReparationGUID entry("\\" + mailbox + "\\{root}\\" + c.folder, c.objectGUID,
                                     kOldParent, kNewParent,
                                     IdxMetadata::ObjectGUIDCorrection);
    std::string folder;
    entry.getFolderName(folder);
    ASSERT_EQ(folder, c.folder);
    entry.mbxObject.jobId = static_cast<uint64_t>(job);
    entry.indexObjectGUID = kNewParent;
    const CUrError sent =
        repair.submitAtomicUpdatesForChildDocs(info, mailbox, entry, c.correction);
    ASSERT_FALSE(sent.IsError()) << sent.AsString();
    info.pendingDocuments = true;
    const CUrError flushed = repair.flushDocuments(info);
    ASSERT_FALSE(flushed.IsError()) << flushed.AsString();

    const nlohmann::json found =
        Select(CollectionUrl(), Name(IDX_EX_OWNER) + ":\"" + mailbox + "\"", "*", mailbox + "!");
    std::set<std::string> foundIds;
    for (const auto& doc : found) foundIds.insert(doc[SolrEngine::kKeyField].get<std::string>());
    std::set<std::string> seededIds;
    for (const auto& [id, doc] : byId) seededIds.insert(id);
    ASSERT_EQ(foundIds, seededIds);
    for (const auto& doc : found) {
      const std::string id = doc[SolrEngine::kKeyField].get<std::string>();
      const Seeded& expected = *byId.at(id);
      SCOPED_TRACE(id + " in [" + expected.folder + "]");
      EXPECT_EQ(doc[Name(IDX_EX_PARENTGUID)], expected.changes ? kNewParent : expected.parent);
      EXPECT_EQ(doc.contains(Name(IDX_EX_IMPORTSTATUS)), expected.changes);
      // The atomic update keeps the fields it does not name.
      EXPECT_EQ(doc[Name(IDX_EX_FOLDER_STRING)], expected.folder);
      EXPECT_EQ(doc[Name(IDX_EX_JOBID)], expected.job);
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
