// Peak memory of idxhost playing a backup job of 10,000 action logs beside
// the same job with 1,000: a host that holds nothing per request it has
// finished shows about the same peak for both. Each figure is the peak
// resident size of the idxhost process, which plays the job against an
// index gateway on loopback in this process.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/support/bench_report.h"
#include "host/host_process.h"
#include "host/sample/sample_job.h"
#include "support/loopback_gateway.h"
#include "support/temp_dir.h"

namespace {

// Writes the job of `logs` logs (one item each, in one stream) and the
// settings of a run against the gateway; the arguments of that run.
std::vector<std::string> PrepareRun(const I2::testing::TempDir& dir, uint32_t logs,
                                    const LoopbackGateway& gateway) {
  I2::Sample::SampleJobSpec spec;
  spec.streams = {{"1", "default", logs}};
  spec.itemsPerLog = 1;
  spec.itemsPerList = 1;
  if (I2::Sample::WriteSampleJob(dir / "job", spec).IsError()) return {};
  std::string solrUrl = gateway.MetainfoUrl();
  solrUrl.erase(solrUrl.find("/solr/"));
  std::ofstream(dir / "settings.conf") << "IDX_DATA_ROOT=" << (dir / "data") << "\n"
                                       << "IDX_LOCAL_CLIENT_NAME=indexserver01\n"
                                       << "INDEXSERVER_WEBSERVER_URL=" << gateway.WebServerUrl()
                                       << "\n";
  return {"--config",
          dir / "settings.conf",
          "--solr-url",
          solrUrl,
          "--subclient",
          spec.appGuid + "=" + std::to_string(spec.subclientId) + ":" +
              std::to_string(spec.clientId),
          "play",
          dir / "job"};
}

// The counter is the peak resident size of idxhost, in KiB.
void PlayAndMeasure(benchmark::State& state, uint32_t logs) {
  I2::testing::TempDir dir("host_memory_bench");
  LoopbackGateway gateway;
  gateway.SetPendingPolls(0);
  const std::vector<std::string> args = PrepareRun(dir, logs, gateway);
  if (args.empty()) {
    state.SkipWithError("cannot write the job");
    return;
  }
  for (auto _ : state) {
    long peakKb = 0;
    if (RunProgram(IDXHOST_PROGRAM, args, dir / "host.out", dir / "host.err", &peakKb) != 0) {
      state.SkipWithError("idxhost did not play the job");
      break;
    }
    state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  }
}

void BM_HostPlay1000Logs(benchmark::State& state) { PlayAndMeasure(state, 1000); }
void BM_HostPlay10000Logs(benchmark::State& state) { PlayAndMeasure(state, 10000); }

BENCHMARK(BM_HostPlay1000Logs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HostPlay10000Logs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"memory: idxhost playing 10,000 vs 1,000 logs", "BM_HostPlay10000Logs",
        "BM_HostPlay1000Logs", "peak_rss_kb", false}});
}
