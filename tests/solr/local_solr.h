// The local Solr the ctest fixture "solr_cluster" starts for the run
// (scripts/solr_cluster.sh): where its nodes are, the base class of the
// tests that use it, and the few requests the tests make of Solr directly to
// set up and read back what the library did.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace I2 {
namespace testing {

// The collections the fixture creates: two shards each, compositeId router.
constexpr const char* kMetainfo = "metainfo";
constexpr const char* kFsIndex = "fsindex";
// A file-system index that one test alone writes and commits: the tests
// run side by side, and any commit to a shared collection shows every
// change made before it.
constexpr const char* kFsIndexOwnCommits = "fsindex_own_commits";
constexpr const char* kExchangeCollection = "exchange";

class LocalSolr {
 public:
  // Read once from the file IDX_SOLR_READY_FILE names.
  static const LocalSolr& Get();

  bool ready() const { return m_ready; }
  // Why there is no Solr: a skip reason ("skip: ...") or a setup fault.
  const std::string& reason() const { return m_reason; }
  bool skipped() const { return m_skipped; }
  // "http://127.0.0.1:PORT" of each node.
  const std::vector<std::string>& nodes() const { return m_nodes; }
  // "<node>/solr/<collection>".
  std::string CollectionUrl(const std::string& collection, size_t node = 0) const;

 private:
  LocalSolr();
  bool m_ready = false;
  bool m_skipped = false;
  std::string m_reason;
  std::vector<std::string> m_nodes;
};

// Every test against the local Solr derives from this; it skips only when
// the run asked for it (IDX_SKIP_SOLR=1), and fails when the cluster should
// be there but is not.
class SolrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const LocalSolr& solr() const { return LocalSolr::Get(); }
};

// A GUID-shaped text of lower-case hexadecimal digits that no other test
// (or run) uses.
std::string UniqueGuid();
// A positive number, distinct per call within the process and unlikely to
// repeat across processes.
int32_t UniqueNumber();

// One document to add: field name to value. Values go as they are; a value
// of a multi-valued field is not needed here.
using Fields = std::map<std::string, std::string>;

// Adds the documents through a plain update request (not through the
// library's client) and commits. False, with Solr's answer in `answer`,
// when Solr refuses them.
bool AddDocuments(const std::string& collectionUrl, const std::vector<Fields>& docs,
                  std::string* answer = nullptr);
bool Commit(const std::string& collectionUrl);
// The documents a query selects, as Solr answers them (JSON), all fields
// unless `fl` names some; ordered by contentid.
nlohmann::json Select(const std::string& collectionUrl, const std::string& query,
                      const std::string& fl = "*", const std::string& route = "");
// The number of documents a query selects.
uint64_t Count(const std::string& collectionUrl, const std::string& query,
               const std::string& route = "");
// A routing key ("13", not "13!") whose shard is not the shard of `route`:
// a probe document "<key>!<probeId>" under it is not found by a select
// routed to `route`. Empty, with a test failure, when none is found.
std::string RouteOnAnotherShard(const std::string& collectionUrl, const std::string& route,
                                const std::string& probeId);
// GET of a URL under the node; the answer's body as JSON (null when it is
// not JSON) and the HTTP status.
nlohmann::json GetJson(const std::string& url, long* status = nullptr);

}  // namespace testing
}  // namespace I2
