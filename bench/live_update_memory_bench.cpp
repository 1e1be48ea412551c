// Peak memory of idxhost serving 20,000 live updates, each naming a backup
// set and a stream of its own (the worst case of a long-running host that
// has seen many of them), beside the same 20,000 requests to one stream of
// one backup set, and beside 1,000 distinct ones. The host itself keeps a
// little for every request it served (its session and replies, printed at
// the end), so the one-stream run is the baseline of the distinct one, whose
// peak must stay within the flat-memory goal of it. With
// an idle time of one second the streams and backup sets the run left
// behind are let go as it goes; with the default idle time (ten minutes,
// longer than the run) everything the run saw is still held at its end,
// which is what the host kept before idle streams were let go at all.
//
// Each figure is the peak resident size of the idxhost process, read by GNU
// time, which starts idxhost from its own small process (a program this
// large process started itself would report this process's peak when that
// is the larger: the kernel keeps it across the exec).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/program_peak.h"
#include "platform/messages/indexing.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned long kExchangeAppType = 137;
const char kIdleKey[] = "INDEXSERVER_LIVE_UPDATE_IDLE_SECS";

// One live update of one command for backup set and stream number i.
bool WriteRequest(const std::string& path, int i) {
  Indexing::IdxLiveUpdateReq request;
  request.SetInt32(Indexing::IdxLiveUpdateReq::kType, 0);
  request.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, "bs-" + std::to_string(i));
  request.SetString(Indexing::IdxLiveUpdateReq::kStreamName, "stream-" + std::to_string(i));
  request.SetUInt32(Indexing::IdxLiveUpdateReq::kAppType, kExchangeAppType);
  LxMessageBase& command = request.AddToList(Indexing::IdxLiveUpdateReq::kCommands);
  command.SetInt32(Indexing::IdxCommand::kType, 5);
  std::string text;
  if (request.Serialize(text, true).IsError()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The requests and settings of one run; the arguments of idxhost.
struct LiveUpdateRun {
  // `requests` requests over `streams` distinct streams, in turn.
  LiveUpdateRun(int requests, int streams, const std::string& idleSeconds) : dir("lu_mem") {
    std::ofstream(dir / "settings.conf") << "IDX_DATA_ROOT=" << (dir / "data") << "\n"
                                         << "IDX_LOCAL_CLIENT_NAME=indexserver01\n"
                                         << kIdleKey << "=" << idleSeconds << "\n";
    args = {"--config", dir / "settings.conf", "--replies", dir / "replies.txt", "send"};
    std::filesystem::create_directories(dir.path() / "r");
    for (int i = 0; i < requests; ++i) {
      const std::string path = dir / ("r/" + std::to_string(i));
      if (!WriteRequest(path, i % streams)) {
        args.clear();
        return;
      }
      args.push_back(path);
    }
  }

  I2::testing::TempDir dir;
  std::vector<std::string> args;  // empty: the requests could not be written
};

// The counter is the peak resident size of idxhost, in KiB.
void ServeAndMeasure(benchmark::State& state, int requests, int streams,
                     const std::string& idleSeconds) {
  LiveUpdateRun run(requests, streams, idleSeconds);
  if (run.args.empty()) {
    state.SkipWithError("cannot write the requests");
    return;
  }
  MeasureProgramPeak(state, IDXHOST_PROGRAM, run.args, run.dir.str(), requests,
                     "idxhost did not serve the requests");
}

void BM_LiveUpdate1000Streams(benchmark::State& state) {
  ServeAndMeasure(state, 1000, 1000, "1");
}
void BM_LiveUpdate20000Streams(benchmark::State& state) {
  ServeAndMeasure(state, 20000, 20000, "1");
}
void BM_LiveUpdate20000StreamsAllHeld(benchmark::State& state) {
  ServeAndMeasure(state, 20000, 20000, "600");
}
void BM_LiveUpdate20000RequestsOneStream(benchmark::State& state) {
  ServeAndMeasure(state, 20000, 1, "1");
}

BENCHMARK(BM_LiveUpdate1000Streams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveUpdate20000Streams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveUpdate20000StreamsAllHeld)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_LiveUpdate20000RequestsOneStream)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"memory: idxhost serving 20,000 distinct live-update streams vs one stream",
        "BM_LiveUpdate20000Streams", "BM_LiveUpdate20000RequestsOneStream", "peak_rss_kb", false,
        "", kFlatMemoryGoal},
       {"memory: idxhost serving 20,000 vs 1,000 distinct live-update streams",
        "BM_LiveUpdate20000Streams", "BM_LiveUpdate1000Streams", "peak_rss_kb", false},
       {"memory: 20,000 streams let go when idle vs all held", "BM_LiveUpdate20000Streams",
        "BM_LiveUpdate20000StreamsAllHeld", "peak_rss_kb", false}});
}
