// The Solr work of the library against a local SolrCloud of two nodes that
// this program starts (scripts/solr_cluster.sh) and stops:
//   - documents through the Solr client beside plain HTTP posts of the very
//     bytes the client sends, to the same collection, in the same run;
//   - the aging delete by query and the carry-forward's streaming join at
//     10,000 and 100,000 documents, whose rates per document should match;
//   - the peak memory of the carry-forward at 100,000 documents beside
//     10,000: it covers the carry-forward alone, since the documents it
//     joins are indexed, and let go, before it.
// Without Java there is no Solr: the program says so, and each goal line
// reads not measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "bench/support/request_capture.h"
#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/solr_engine.h"
#include "support/launched_solr.h"

namespace {

constexpr int kDocsPerFlush = 1000;
constexpr unsigned long kUnixFs = 17;
constexpr uint64_t kJoinJob = 20;

LaunchedSolr* g_solr = nullptr;

std::string Collection(const char* name) { return g_solr->node() + "/solr/" + name; }

// One file-system document: a job's copy of an item.
struct Copy {
  std::string id;
  std::string item;
  std::string appGuid;
  uint64_t afileId;
  uint64_t jobId;
  int contentIndexed;
};

void Fill(SolrXmlDocument* doc, const Copy& c) {
  doc->AddTextField("KWTurboGUID", c.item.c_str());
  doc->AddTextField("ApplicationGUID", c.appGuid.c_str());
  doc->AddUInt64Field("AchiveFileId", c.afileId, SKIP_NEVER);
  doc->AddUInt64Field("ArchiveFileOffset", c.afileId * 4096, SKIP_NEVER);
  doc->AddUInt64Field("JobId", c.jobId, SKIP_NEVER);
  doc->AddIntegerField("ContentIndexingStatus", c.contentIndexed);
}

bool Init(SolrEngine& engine, const std::string& collectionUrl) {
  if (engine.InitForUrl(collectionUrl, 50, false, nullptr, 0, true) != 0) return false;
  engine.SetUrlExtension("update");
  return true;
}

// Takes the documents into the engine, `kDocsPerFlush` per flush.
bool Send(SolrEngine& engine, const std::vector<Copy>& copies) {
  for (size_t i = 0; i < copies.size(); ++i) {
    SolrXmlDocument* doc = engine.CreateDocument(copies[i].id.c_str(), SolrEngine::DOC_BY_ID, false);
    if (doc == nullptr) return false;
    Fill(doc, copies[i]);
    const bool flush = (i + 1) % kDocsPerFlush == 0 || i + 1 == copies.size();
    if (!engine.SubmitDocument(doc, flush, false)) return false;
  }
  return true;
}

std::vector<Copy> ClientBatch() {
  std::vector<Copy> copies;
  for (int i = 0; i < kDocsPerFlush; ++i) {
    copies.push_back(Copy{"bench-doc-" + std::to_string(i), "bench-item-" + std::to_string(i),
                          "bench-client-app", static_cast<uint64_t>(i + 1), 7, 0});
  }
  return copies;
}

// The one request a batch makes, caught without sending it.
const I2::Http::HttpRequest& BatchRequest() {
  static const I2::Http::HttpRequest request = CaptureRequest(
      [] {
        SolrEngine engine(1);
        Init(engine, Collection("fsindex"));
        Send(engine, ClientBatch());
      },
      "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>");
  return request;
}

// A fresh Solr answers its first requests slowly; both sides of the
// comparison are measured on a warm one.
bool WarmUp() {
  SolrEngine engine(1);
  const std::vector<Copy> batch = ClientBatch();
  std::string reply;
  for (int i = 0; i < 20; ++i) {
    if (!Init(engine, Collection("fsindex")) || !Send(engine, batch)) return false;
    const I2::Http::HttpRequest& request = BatchRequest();
    if (HttpPost(request.url, request.body, "text/xml; charset=utf-8", reply) != 0) return false;
  }
  return true;
}

void BM_ClientDocumentsToSolr(benchmark::State& state) {
  SolrEngine engine(1);
  const std::vector<Copy> batch = ClientBatch();
  if (!Init(engine, Collection("fsindex"))) {
    state.SkipWithError("cannot set up the client");
    return;
  }
  for (auto _ : state) {
    if (!Send(engine, batch)) {
      state.SkipWithError("Solr refused the documents");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
}
BENCHMARK(BM_ClientDocumentsToSolr)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainPostsToSolr(benchmark::State& state) {
  PostPlainly(state, BatchRequest(), kDocsPerFlush);
}
BENCHMARK(BM_PlainPostsToSolr)->UseRealTime()->Unit(benchmark::kMillisecond);

bool Commit(const std::string& collectionUrl) {
  std::string reply;
  return HttpGet(collectionUrl + "/update?commit=true&wt=json", reply) == 0;
}

// A file-system application whose metainfo and file-system collections are
// the local Solr's.
std::unique_ptr<I2::IdxLuceneFSApp> App() {
  I2::DbConfig config;
  config.collectionUrls["metainfo"] = Collection("metainfo");
  config.collectionUrls["fsindex"] = Collection("fsindex");
  I2::IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  return std::unique_ptr<I2::IdxLuceneFSApp>(
      dynamic_cast<I2::IdxLuceneFSApp*>(I2::CreateIdxLuceneApp(kUnixFs)));
}

// Indexes `count` AFILEID records of one deployment number, then ages them
// all: delete texts of 201 clauses each, and a commit.
void DeleteByQuery(benchmark::State& state, int count) {
  const std::string metainfo = Collection("metainfo");
  const int plexa = 1000 + count / 1000;
  std::string records = "<add>";
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    records += "<doc><field name=\"contentid\">bench-afile-" + std::to_string(plexa) + "-" + n +
               "</field><field name=\"IdxInfoType\">AFILEID</field><field name=\"AchiveFileId\">" +
               n + "</field><field name=\"PlexaNumber\">" + std::to_string(plexa) +
               "</field></doc>";
  }
  records += "</add>";
  Indexing::AfileTobackupSetGUID request;
  request.SetString(Indexing::AfileTobackupSetGUID::kBackupSetGuid, "0b1c2d3e-0000-4000-8000-00000000beef");
  for (int i = 1; i <= count; ++i) {
    LxMessageBase& entry = request.AddToList(Indexing::AfileTobackupSetGUID::kAgedAfiles);
    entry.SetInt64(Indexing::AgedAfile::kAfileId, i);
    entry.SetInt64(Indexing::AgedAfile::kDeploymentNumber, plexa);
    entry.SetInt64(Indexing::AgedAfile::kKeepFlag, 0);
  }
  auto app = App();
  std::string reply;
  for (auto _ : state) {
    state.PauseTiming();
    const bool indexed = HttpPost(metainfo + "/update?commit=true", records,
                                  "text/xml; charset=utf-8", reply) == 0;
    state.ResumeTiming();
    const CUrError err = indexed ? app->AgeAfiles(&request) : CUrError::Success();
    if (!indexed || err.IsError() || !Commit(metainfo)) {
      state.SkipWithError(("the delete failed: " + err.AsString()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Indexes `count` documents of the application: half of them
// content-indexed copies of other jobs and half job 20's copies of the same
// items. False when Solr refused them.
bool IndexJoinCopies(const std::string& fsindex, const std::string& appGuid, int count) {
  std::vector<Copy> copies;
  for (int i = 0; i < count / 2; ++i) {
    const std::string item = appGuid + "-item-" + std::to_string(i);
    copies.push_back(Copy{item + "-ci", item, appGuid, static_cast<uint64_t>(i + 1), 1, 1});
    copies.push_back(Copy{item + "-sf", item, appGuid, static_cast<uint64_t>(i + 100000000),
                          kJoinJob, 0});
  }
  SolrEngine engine(1);
  return Init(engine, fsindex) && Send(engine, copies) && Commit(fsindex);
}

// Indexes the documents, then carries them forward: the streaming join,
// two atomic updates per pair and a commit.
void StreamingJoin(benchmark::State& state, int count) {
  const std::string fsindex = Collection("fsindex");
  char appGuid[40];
  std::snprintf(appGuid, sizeof appGuid, "0b1c2d3e-0000-4000-8000-%012d", count);
  auto app = App();
  for (auto _ : state) {
    state.PauseTiming();
    const bool indexed = IndexJoinCopies(fsindex, appGuid, count);
    const bool reset = StartPeakMemory();
    state.ResumeTiming();
    if (!indexed || !reset) {
      state.SkipWithError(indexed ? "cannot reset the peak resident size"
                                  : "Solr refused the documents");
      return;
    }
    const CUrError err = app->CarryForwardCIdocs("benchdb", appGuid, kJoinJob);
    ReportPeakMemory(state);
    if (err.IsError() || !Commit(fsindex)) {
      state.SkipWithError(("the carry-forward failed: " + err.AsString()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void RegisterSized() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&, int);
    int count;
  } sized[] = {
      {"BM_DeleteByQuery10k", DeleteByQuery, 10000},
      {"BM_DeleteByQuery100k", DeleteByQuery, 100000},
      {"BM_StreamingJoin10k", StreamingJoin, 10000},
      {"BM_StreamingJoin100k", StreamingJoin, 100000},
  };
  for (const auto& s : sized) {
    const auto run = s.run;
    const int count = s.count;
    benchmark::RegisterBenchmark(s.name, [run, count](benchmark::State& state) {
      run(state, count);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  }
}

const std::vector<BenchComparison>& Lines() {
  static const std::vector<BenchComparison> lines =
      {{"documents into Solr: client vs plain posts", "BM_ClientDocumentsToSolr",
        "BM_PlainPostsToSolr", "items_per_second", true},
       {"delete by query per document: 100k vs 10k", "BM_DeleteByQuery100k",
        "BM_DeleteByQuery10k", "items_per_second", true},
       {"streaming join per document: 100k vs 10k", "BM_StreamingJoin100k",
        "BM_StreamingJoin10k", "items_per_second", true},
       {"peak memory: streaming join of 100k vs 10k", "BM_StreamingJoin100k",
        "BM_StreamingJoin10k", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}};
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  LaunchedSolr solr(IDX_SOLR_SCRIPT,
                    "--collection metainfo:metainfo:2 --collection fsindex:fsindex:2");
  if (!solr.ready()) {
    ReportNothingMeasured("no local Solr: " + solr.line(), Lines());
    return 0;
  }
  g_solr = &solr;
  if (!WarmUp()) {
    ReportNothingMeasured("the local Solr refused the warm-up documents", Lines());
    return 1;
  }
  RegisterSized();
  // Solr's own pace drifts over a run (merges, caches); interleaving the
  // repetitions of the two sides keeps that drift out of their ratio.
  return RunInterleavedAndCompare(argc, argv, Lines());
}
