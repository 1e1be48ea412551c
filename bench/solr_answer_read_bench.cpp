// Reading a large Solr select answer into a property tree: our reader,
// which walks the document without recursing and caps its nesting, beside
// Boost's own XML reader, which recurses, on the same answer in one run.
// Metainfo selects ask for up to 10,000,000 rows in one answer, so the
// reader's rate bounds how fast the largest of them are read.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "bench/support/bench_report.h"
#include "platform/services/solr_reply_tree.h"

namespace {

constexpr int kDocs = 100000;

// A metainfo answer of kDocs archive-file records.
const std::string& Answer() {
  static const std::string answer = [] {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n"
        "<lst name=\"responseHeader\"><int name=\"status\">0</int><int name=\"QTime\">9</int>"
        "</lst>\n<result name=\"response\" numFound=\"" +
        std::to_string(kDocs) + "\" start=\"0\">\n";
    for (int i = 0; i < kDocs; ++i) {
      xml += "  <doc><long name=\"AchiveFileId\">" + std::to_string(3000000000u + i) +
             "</long><int name=\"PlexaNumber\">" + std::to_string(i % 7) + "</int></doc>\n";
    }
    return xml + "</result>\n</response>\n";
  }();
  return answer;
}

void BM_OurAnswerReader(benchmark::State& state) {
  const std::string& answer = Answer();
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    if (!I2::Solr::ReadXmlAnswer(answer, tree)) state.SkipWithError("answer refused");
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(state.iterations() * kDocs);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_OurAnswerReader)->Unit(benchmark::kMillisecond);

void BM_BoostXmlReader(benchmark::State& state) {
  const std::string& answer = Answer();
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    std::istringstream in(answer);
    boost::property_tree::read_xml(in, tree);
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(state.iterations() * kDocs);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_BoostXmlReader)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"documents read per second from a 100,000-document select answer", "BM_OurAnswerReader",
        "BM_BoostXmlReader", "items_per_second", true}});
}
