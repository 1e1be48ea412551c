// The Solr the Exchange tests write to: a standalone node of their own with
// the eight user-mailbox cores and the journal core, or the run's SolrCloud
// with its two-shard collection "exchange"; and the reads that show where
// the documents of a job landed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/solr_engine_info.h"
#include "platform/net/http/url_encode.h"
#include "solr/local_solr.h"
#include "support/launched_solr.h"

namespace I2 {
namespace testing {

constexpr const char* kJournalCore = "journalmbx";

// The port of "http://127.0.0.1:PORT".
inline unsigned PortOf(const std::string& node) {
  return static_cast<unsigned>(std::stoul(node.substr(node.rfind(':') + 1)));
}

inline std::string UserCore(int core) { return "usermbx" + std::to_string(core); }

// The ids of the documents of a select's answer.
inline std::set<std::string> IdsOf(const nlohmann::json& docs) {
  std::set<std::string> ids;
  for (const auto& doc : docs) ids.insert(doc["contentid"].get<std::string>());
  return ids;
}

// The launcher options of a standalone node with the nine Exchange cores.
inline std::string StandaloneExchangeCores() {
  std::string cores = "--standalone";
  for (int core = 0; core < SolrEngineInfo::kCoreCount; ++core) {
    cores += " --core " + UserCore(core) + ":exchange";
  }
  return cores + " --core " + kJournalCore + ":exchange";
}

// A standalone node with the nine Exchange cores, shared by the tests of
// the suite; each test writes a job of its own.
class ExchangeStandaloneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_node = new LaunchedSolr(IDX_SOLR_SCRIPT, StandaloneExchangeCores());
  }
  static void TearDownTestSuite() {
    delete s_node;
    s_node = nullptr;
  }
  void SetUp() override {
    if (s_node->skipped()) GTEST_SKIP() << s_node->line();
    ASSERT_TRUE(s_node->ready()) << s_node->line();
  }

  static std::string CoreUrl(const std::string& core) { return s_node->node() + "/solr/" + core; }
  static std::vector<std::string> AllCores() {
    std::vector<std::string> cores;
    for (int core = 0; core < SolrEngineInfo::kCoreCount; ++core) cores.push_back(UserCore(core));
    cores.push_back(kJournalCore);
    return cores;
  }
  // Every core holds exactly the job's documents `expected` names for it
  // (none for a core not named). The library's commits showed them
  // already; the commit here shows any sent to a core it did not commit.
  static void ExpectPlacement(const std::string& query,
                              const std::map<std::string, std::set<std::string>>& expected) {
    for (const auto& [core, ids] : expected) {
      EXPECT_EQ(IdsOf(Select(CoreUrl(core), query, "contentid")), ids) << core;
    }
    for (const std::string& core : AllCores()) {
      ASSERT_TRUE(Commit(CoreUrl(core))) << core;
      const auto found = expected.find(core);
      const std::set<std::string> ids =
          found == expected.end() ? std::set<std::string>() : found->second;
      EXPECT_EQ(IdsOf(Select(CoreUrl(core), query, "contentid")), ids) << core;
    }
  }

  inline static LaunchedSolr* s_node = nullptr;
};

class ExchangeCloudTest : public SolrTest {
 protected:
  std::string CollectionUrl() const { return solr().CollectionUrl(kExchangeCollection); }
  // The documents of a select limited to one shard.
  std::set<std::string> IdsOnShard(const std::string& shard, const std::string& query) const {
    const std::string url = CollectionUrl() + "/select?wt=json&rows=1000&fl=contentid&shards=" +
                            shard + "&q=" + Utils::UrlEncode(query);
    long status = 0;
    const nlohmann::json answer = GetJson(url, &status);
    EXPECT_EQ(status, 200) << url << "\n" << answer.dump();
    if (!answer.is_object() || !answer.contains("response")) return {};
    return IdsOf(answer["response"]["docs"]);
  }
};

}  // namespace testing
}  // namespace I2
