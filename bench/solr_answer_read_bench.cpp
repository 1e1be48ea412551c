// Reading a large Solr select answer into a property tree: our reader,
// which walks the document without recursing and caps its nesting, beside
// Boost's own XML reader, which recurses, on the same answers in one run.
// Metainfo selects ask for up to 10,000,000 rows in one answer, so the
// reader's rate bounds how fast the largest of them are read.
//
// Each reader reads an answer of 4,000 and one of 40,000 documents. Beside
// the rate, the peak resident memory a read adds to the answer it reads is
// reported per answer, and per document with its largest over its smallest
// across the two sizes: a tree of the whole answer grows with it, but per
// document it must stay flat. The larger answer keeps the program's peak
// (Boost's reader, the larger) below the memory bound.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "bench/support/bench_report.h"
#include "bench/support/process_memory.h"
#include "platform/services/solr_reply_tree.h"

namespace {

constexpr int kFewDocs = 4000;
constexpr int kManyDocs = 40000;

// A metainfo answer of `docs` archive-file records, made once per size.
const std::string& Answer(int docs) {
  static std::map<int, std::string> answers;
  std::string& xml = answers[docs];
  if (!xml.empty()) return xml;
  xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n"
      "<lst name=\"responseHeader\"><int name=\"status\">0</int><int name=\"QTime\">9</int>"
      "</lst>\n<result name=\"response\" numFound=\"" +
      std::to_string(docs) + "\" start=\"0\">\n";
  for (int i = 0; i < docs; ++i) {
    xml += "  <doc><long name=\"AchiveFileId\">" + std::to_string(3000000000u + i) +
           "</long><int name=\"PlexaNumber\">" + std::to_string(i % 7) + "</int></doc>\n";
  }
  xml += "</result>\n</response>\n";
  return xml;
}

bool ReadOurs(const std::string& answer) {
  boost::property_tree::ptree tree;
  const bool read = I2::Solr::ReadXmlAnswer(answer, tree);
  benchmark::DoNotOptimize(tree);
  return read;
}

bool ReadWithBoost(const std::string& answer) {
  boost::property_tree::ptree tree;
  std::istringstream in(answer);
  boost::property_tree::read_xml(in, tree);
  benchmark::DoNotOptimize(tree);
  return true;
}

// Every iteration reads the answer of `docs` documents with `read`. The
// peak resident size is counted from the live memory before each read,
// with what earlier reads freed handed back to the system first (else a
// read would reuse it unseen).
template <bool (*read)(const std::string&)>
void ReadAnswer(benchmark::State& state, int docs) {
  const std::string& answer = Answer(docs);
  long peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    if (!ResetPeak()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    const long baseKb = StatusKb("VmRSS");
    state.ResumeTiming();
    if (!read(answer)) {
      state.SkipWithError("answer refused");
      return;
    }
    state.PauseTiming();
    peakKb = std::max(peakKb, StatusKb("VmHWM") - baseKb);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * docs);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
  state.counters["peak_mb"] = static_cast<double>(peakKb) / 1024;
  state.counters["peak_bytes_per_doc"] = static_cast<double>(peakKb) * 1024 / docs;
}

void BM_OurAnswerReader4k(benchmark::State& state) { ReadAnswer<ReadOurs>(state, kFewDocs); }
void BM_OurAnswerReader40k(benchmark::State& state) { ReadAnswer<ReadOurs>(state, kManyDocs); }
void BM_BoostXmlReader4k(benchmark::State& state) { ReadAnswer<ReadWithBoost>(state, kFewDocs); }
void BM_BoostXmlReader40k(benchmark::State& state) {
  ReadAnswer<ReadWithBoost>(state, kManyDocs);
}
BENCHMARK(BM_OurAnswerReader4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurAnswerReader40k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostXmlReader4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostXmlReader40k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"documents read per second from a 40,000-document select answer",
        "BM_OurAnswerReader40k", "BM_BoostXmlReader40k", "items_per_second", true},
       {"peak memory (MB) reading 4,000 documents: ours vs Boost", "BM_OurAnswerReader4k",
        "BM_BoostXmlReader4k", "peak_mb", false},
       {"peak memory (MB) reading 40,000 documents: ours vs Boost", "BM_OurAnswerReader40k",
        "BM_BoostXmlReader40k", "peak_mb", false}},
      {{"our reader: peak memory per document, 40,000 vs 4,000",
        {"BM_OurAnswerReader4k", "BM_OurAnswerReader40k"}, "peak_bytes_per_doc",
        kFlatMemoryGoal},
       {"Boost's reader: peak memory per document, 40,000 vs 4,000",
        {"BM_BoostXmlReader4k", "BM_BoostXmlReader40k"}, "peak_bytes_per_doc"}});
}
