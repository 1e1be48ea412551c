// Peak memory of idxhost playing a backup job of 10,000 action logs beside
// the same job with 1,000: a host that holds nothing per request it has
// finished shows about the same peak for both. Each figure is the peak
// resident size of the idxhost process, which plays the job against an
// index gateway on loopback in this process (keeping connections open, as a
// web server does).
//
// An Exchange job of 180,000 items played without the management server
// (IDX_MANAGEMENT_HOST unset), where every item logs lines of level -1 that
// the host sees, stands beside the same job played with it, where none
// does: what the host keeps of those lines for a failed job's end must not
// grow with the job. The same job of 60,000 items without the management
// server is measured beside them: the run three times as long must peak
// about as high, so what the host, the library or a double it installs
// keeps per item (a record of every call, say) shows as the growth itself.
//
// The logs a second of the 1,000-log run, from the host's start to its end,
// stand beside bare HTTP round trips of the very requests that run sent
// (same URLs, headers, bodies and order) over one kept connection, from a
// process of their own as idxhost's come: what the host, the library and
// their transport cost over the least any client process could do. The
// goal is on the CPU per log of each process, which the machine's load
// moves little.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/kept_connection.h"
#include "bench/support/program_peak.h"
#include "host/host_process.h"
#include "host/sample/exchange_sample.h"
#include "host/sample/sample_job.h"
#include "support/loopback_gateway.h"
#include "support/temp_dir.h"

namespace {

// The most CPU per log that idxhost may take, its start and end included,
// over the bare round trips of its requests from a process of their own:
// 2.7-4.0 measured at a load of 20-26 on 8 cores, some beside a busy
// thread per core (the rates' ratio moved with the load around its goal).
// A cost that adds half again to the host's CPU per log fails it.
constexpr double kHostCpuGoal = 6;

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

// Writes the sample Exchange job of `spec` from a child process of its own:
// the sample, every item at once, is far larger than anything else this
// program holds, whose own peak is held to a bound.
bool WriteExchangeSampleApart(const std::string& dir, const I2::Sample::ExchangeSampleSpec& spec) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    _exit(I2::Sample::WriteExchangeSample(dir, I2::Sample::MakeExchangeSample(spec)).IsError() ? 1
                                                                                               : 0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes the sample Exchange job with `messagesPerMailbox` messages in each
// of its three mailboxes, its world and the settings of a run against the
// index gateway program at `port` (which answers the Solr updates too),
// naming the management server or not; the arguments of that run.
std::vector<std::string> PrepareExchangeRun(const I2::testing::TempDir& dir,
                                            uint32_t messagesPerMailbox, unsigned port,
                                            bool managementServer) {
  I2::Sample::ExchangeSampleSpec spec;
  spec.messagesPerMailbox = messagesPerMailbox;
  spec.itemsPerLog = 5000;
  spec.itemsPerList = 100;
  if (!WriteExchangeSampleApart(dir / "exchange", spec)) return {};
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::ofstream(dir / "exchange.conf") << "IDX_DATA_ROOT=" << (dir / "data") << "\n"
                                       << "IDX_LOCAL_CLIENT_NAME=indexserver01\n"
                                       << "INDEXSERVER_WEBSERVER_URL=" << url << "/SearchSvc\n"
                                       << "INDEXSERVER_SERVICE_POLL_INTERVAL_MS=20\n"
                                       << (managementServer ? "IDX_MANAGEMENT_HOST=cs01.example\n"
                                                            : "");
  return {"--config", dir / "exchange.conf",       "--solr-url", url,
          "--world",  dir / "exchange/world.json", "play",       dir / "exchange/job"};
}

// A gateway on loopback and the job and settings of a run against it.
struct HostRun {
  explicit HostRun(uint32_t logs) : dir("host_memory_bench") {
    gateway.SetPendingPolls(0);
    gateway.KeepConnections();
    gateway.WaitWithoutBound();
    args = PrepareRun(dir, logs, gateway);
  }

  I2::testing::TempDir dir;
  LoopbackGateway gateway;
  std::vector<std::string> args;  // empty: the job could not be written
};

// The counter is the peak resident size of idxhost, in KiB.
void PlayAndMeasure(benchmark::State& state, uint32_t logs) {
  HostRun run(logs);
  // Answered, not kept: this program's memory stays its own.
  run.gateway.ForgetRequests();
  if (run.args.empty()) {
    state.SkipWithError("cannot write the job");
    return;
  }
  MeasureProgramPeak(state, IDXHOST_PROGRAM, run.args, run.dir.str(), logs,
                     "idxhost did not play the job");
}

// The requests of one run of the host, as bare HTTP requests to the same
// gateway; empty when the host failed.
std::vector<I2::Http::HttpRequest> RequestsOfARun(HostRun& run) {
  std::vector<I2::Http::HttpRequest> requests;
  if (run.args.empty() ||
      RunProgram(IDXHOST_PROGRAM, run.args, run.dir / "host.out", run.dir / "host.err") != 0) {
    return requests;
  }
  for (const LoopbackHttpServer::Request& sent : run.gateway.HttpRequests()) {
    I2::Http::HttpRequest request;
    request.method = sent.method;
    request.url = run.gateway.Url(sent.target);
    auto type = sent.headers.find("content-type");
    if (type != sent.headers.end()) request.headers.emplace_back("Content-Type", type->second);
    request.body = sent.body;
    requests.push_back(std::move(request));
  }
  return requests;
}

void BM_BareHttpOf1000Logs(benchmark::State& state) {
  HostRun run(1000);
  MeasureBareRoundTripsFromAProcessOfItsOwn(state, RequestsOfARun(run), 1000);
}

// The counter is the peak resident size of idxhost playing the Exchange
// job against the index gateway program, in KiB; the items are the job's
// messages.
void PlayExchangeAndMeasure(benchmark::State& state, uint32_t messagesPerMailbox,
                            bool managementServer) {
  I2::testing::TempDir dir("host_memory_bench");
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, dir.str());
  const std::vector<std::string> args =
      gateway.Port() == 0 ? std::vector<std::string>()
                          : PrepareExchangeRun(dir, messagesPerMailbox, gateway.Port(),
                                               managementServer);
  if (args.empty()) {
    state.SkipWithError("cannot start the gateway or write the Exchange job");
    return;
  }
  MeasureProgramPeak(state, IDXHOST_PROGRAM, args, dir.str(), int64_t{3} * messagesPerMailbox,
                     "idxhost did not play the Exchange job");
}

void BM_HostPlay1000Logs(benchmark::State& state) { PlayAndMeasure(state, 1000); }
void BM_HostPlayExchange60kItems(benchmark::State& state) {
  PlayExchangeAndMeasure(state, 20000, false);
}
void BM_HostPlayExchange180kItems(benchmark::State& state) {
  PlayExchangeAndMeasure(state, 60000, false);
}
void BM_HostPlayExchange180kItemsWithManagementServer(benchmark::State& state) {
  PlayExchangeAndMeasure(state, 60000, true);
}
void BM_HostPlay10000Logs(benchmark::State& state) { PlayAndMeasure(state, 10000); }

BENCHMARK(BM_HostPlay1000Logs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostPlay10000Logs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostPlayExchange60kItems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostPlayExchange180kItems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostPlayExchange180kItemsWithManagementServer)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_BareHttpOf1000Logs)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"memory: idxhost playing 10,000 vs 1,000 logs", "BM_HostPlay10000Logs",
        "BM_HostPlay1000Logs", "peak_rss_kb", false, "", kFlatMemoryGoal},
       {"memory: idxhost playing an Exchange job of 180,000 vs 60,000 items",
        "BM_HostPlayExchange180kItems", "BM_HostPlayExchange60kItems", "peak_rss_kb", false, "",
        kFlatMemoryGoal},
       {"memory: idxhost playing an Exchange job of 180,000 items without vs with the "
        "management server",
        "BM_HostPlayExchange180kItems", "BM_HostPlayExchange180kItemsWithManagementServer",
        "peak_rss_kb", false, "", kFlatMemoryGoal},
       {"logs/s: idxhost playing 1,000 logs vs bare HTTP of its requests", "BM_HostPlay1000Logs",
        "BM_BareHttpOf1000Logs", "items_per_second", true},
       {"CPU/log: idxhost playing 1,000 logs vs bare HTTP of its requests",
        "BM_HostPlay1000Logs", "BM_BareHttpOf1000Logs", "cpu_us_per_item", false, "",
        kHostCpuGoal}});
}
