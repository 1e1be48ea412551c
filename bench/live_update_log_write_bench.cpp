// The live-update write path: requests of ten commands each handed to the
// process-wide live-update handler and written by the backup set's
// transaction-log client into one stream, as a live update is served
// (the client's checks, the stream's log written staged, synced, renamed
// into place and its folder synced, its log line), beside a minimal
// writer that writes the very same bytes as one log file per request with
// the same system calls done plainly: the file made anew, written, synced,
// closed, renamed into place and its folder synced. The minimal writer
// shares no code with the path it is set beside: a slip there cannot grow
// both sides of a line.
//
// The timed run sets the time per request beside the minimal writer's (a
// figure: a sync's time is the disk's and the load's) and prints the
// program's peak memory. The counted run under callgrind, which CI runs,
// holds the goals the load does not move: the instructions per request,
// its system calls per request (an exact count: the path has no peer)
// and the waits of the program's own threads per request (none).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/plain_xml_text.h"
#include "exchange/repair/idx_ex_live_update_handler.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"

namespace {

using I2::IdxExLiveUpdateHandler;

// Requests a counted stretch writes, after one that makes the stream.
constexpr int kCountedRequests = 100;
// Requests a timed iteration writes.
constexpr int kTimedRequests = 100;
constexpr int kCommandsPerRequest = 10;
constexpr char kBackupSet[] = "4B7E2A90C13D4F5E8A6B0C1D2E3F4A5B";

// The most instructions per request the live-update path may take beside
// the minimal writer of the same bytes and calls, both counted under
// callgrind: 90.3k-90.4k and 30.2k (2.990-2.992, quiet, beside a busy loop
// per core and with every thread and eight busy loops on one CPU). A
// second log line per request reads 3.189.
constexpr double kInstructionsGoal = 3.05;
// The system calls per request of the path and of the minimal writer (the
// waits, the wakes and the clock left out, support/counted_instructions.cpp),
// the same in every run: the path has no peer. So the goal is their ratio
// itself, and one call more per request fails it; one more folder sync per
// log (an open, a sync, a close) reads 57 (6.333). The path's 54: three
// syncs (the file as it is written and again as it closes, the folder),
// the staged file opened anew, written and closed, the rename, the folder
// opened and closed, the log line's file opened, locked, written and
// closed, and 34 looks at paths, 25 of them resolving the stream folder
// and the live-logs root through every folder on their way (so the data
// root's depth is fixed, LiveLogWorld). The writer's 9: a look, an open, a
// write, a sync and a close of the file, the rename, and the folder's
// open, sync and close.
constexpr double kPathSystemCalls = 54;
constexpr double kWriterSystemCalls = 9;
constexpr double kSystemCallsGoal = kPathSystemCalls / kWriterSystemCalls;
// The requests and the waits of the program's own threads for time or a
// socket (a sleep, a poll, a yield, a timed wait nobody ends) over the
// requests: the path waits for nothing, so exactly 1. A sleep is no system
// call of the line above (a wait's length is the schedule's); a sleep of a
// millisecond per request reads 2 here.
constexpr double kOwnWaitsGoal = 1;

// One live-update command as plain values.
struct PlainCommand {
  int32_t type = 5;
  std::string key;
  int64_t dataType = 2;
  std::vector<std::pair<std::string, std::string>> pairs;
};

PlainCommand PlainCommandOf(int request, int n) {
  const int item = request * kCommandsPerRequest + n;
  PlainCommand command;
  command.key = "7d3f" + std::to_string(1000000 + item) + "c0de";
  command.pairs = {{"PARENT_GUID", "a1b2c3d4e5f60718293a4b5c6d7e8f90"},
                   {"KWOWNER", "Ann Example"},
                   {"SUBJECT", "Quarterly figures " + std::to_string(item % 97)},
                   {"MODIFIEDTIME", std::to_string(1700000000 + item)}};
  return command;
}

std::vector<PlainCommand> PlainCommandsOf(int request) {
  std::vector<PlainCommand> commands;
  for (int n = 0; n < kCommandsPerRequest; ++n) commands.push_back(PlainCommandOf(request, n));
  return commands;
}

// The commands of request `request` as a live update carries them.
Indexing::IdxCommandList CommandsOf(int request) {
  Indexing::IdxCommandList list;
  for (const PlainCommand& plain : PlainCommandsOf(request)) {
    LxMessageBase& command = list.AddToList(Indexing::IdxCommandList::kCommands);
    command.SetInt32(Indexing::IdxCommand::kType, plain.type);
    LxMessageBase& item = command.GetMessage(Indexing::IdxCommand::kIndexItem);
    item.SetString(App::KWCentralIndexItem::kKey, plain.key);
    item.SetInt64(App::KWCentralIndexItem::kDataType, plain.dataType);
    for (const auto& pair : plain.pairs) {
      LxMessageBase& value = item.GetMessage(App::KWCentralIndexItem::kValue)
                                 .AddToList(App::NameValueMaps::kNameValues);
      value.SetString(App::NameValueMap::kName, pair.first);
      value.SetString(App::NameValueMap::kValue, pair.second);
    }
  }
  return list;
}

// Where the logs go: the data root, as the host names it, and the folders
// of the log lines and of the minimal writer's logs, set once. Each is a
// scratch folder of the benchmarks (IDX_BENCH_DIR, default /tmp), not one
// under TMPDIR: every request resolves its stream folder and the live-logs
// root through every folder on their way, so how deep the data root lies
// moves the path's counts (five system calls and some 3,200 instructions a
// request per folder), and the goals are set for its depth by default.
class LiveLogWorld {
 public:
  static LiveLogWorld& Instance() {
    static LiveLogWorld world;
    return world;
  }

  // The folders from / to the data root, and how many the goals are set
  // for: /tmp/idxbenchXXXXXX/root.
  static constexpr int kCountedDepth = 3;
  int depth() const {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(m_root, error);
    return error ? -1 : static_cast<int>(std::distance(root.begin(), root.end())) - 1;
  }
  const std::string& root() const { return m_root; }

  // A stream name not used before in this program: each run of requests
  // starts a log folder of its own, numbered from its first log.
  std::string FreshStream() { return "stream-" + std::to_string(++m_streams); }

  // Writes `commands` to `stream` as a live update is written.
  static CUrError Write(const std::string& stream, Indexing::IdxCommandList& commands) {
    return IdxExLiveUpdateHandler::getInstance()
        ->getLiveUpdateTLogClient(kBackupSet, false)
        ->addItems(stream, commands);
  }

  // The folder of `stream`'s logs.
  std::string StreamFolder(const std::string& stream) const {
    const int32_t time = IdxExLiveUpdateHandler::getInstance()
                             ->getLiveUpdateTLogClient(kBackupSet, false)
                             ->getTLogTimeStamp();
    return m_root + "/LiveLogs/" + kClientName + "/" + kBackupSet + "/" + std::to_string(time) +
           "/" + stream;
  }

  // A folder of its own for the minimal writer's logs; empty when it could
  // not be made.
  std::string WriterFolder() {
    const std::string folder = m_writerLogs.File("w" + std::to_string(++m_writerFolders));
    return mkdir(folder.c_str(), 0777) == 0 ? folder : std::string();
  }

 private:
  static constexpr const char* kClientName = "indexserver01";

  LiveLogWorld() : m_root(m_data.File("root")) {
    mkdir(m_root.c_str(), 0777);
    I2::Utils::ConfigStore::Instance().Set(I2::IndexDirManager::kDataRootKey, m_root);
    I2::Utils::ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, kClientName);
    // Log lines are written, as in production: the line a request logs
    // costs what it costs there.
    EvDebug::SetLogDirectory(m_logs.path());
  }

  BenchDir m_data;
  const std::string m_root;
  BenchDir m_logs;
  BenchDir m_writerLogs;
  int m_streams = 0;
  int m_writerFolders = 0;
};

// The least a writer of these logs does: the header and the commands of
// each request as XML records, written by a minimal writer of the very
// bytes into one log file made anew, synced, renamed into place from its
// staged name and its folder synced, with the system's calls themselves.
class MinimalLogWriter {
 public:
  explicit MinimalLogWriter(std::string folder)
      : m_folder(std::move(folder)), m_staged(m_folder + "/.ActionLog.staged") {}

  // The bytes of the log of `commands`, in `m_log`; false when a text
  // needs a reference, which these never do.
  bool Make(const std::vector<PlainCommand>& commands) {
    m_log.assign("IDXALOG1");
    Record("<Indexing.LogHeader/>");
    const size_t start = Open();
    m_log += "<Indexing.IdxCommandList>";
    for (const PlainCommand& command : commands) {
      if (!Command(command)) return false;
    }
    m_log += "</Indexing.IdxCommandList>";
    Close(start);
    return true;
  }

  // Writes the log last made as log number `number`; false when a call
  // fails.
  bool Publish(uint32_t number) {
    struct stat old;
    if (lstat(m_staged.c_str(), &old) == 0 && unlink(m_staged.c_str()) != 0) return false;
    const int fd = open(m_staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    const bool written = write(fd, m_log.data(), m_log.size()) ==
                             static_cast<ssize_t>(m_log.size()) &&
                         fsync(fd) == 0;
    if (close(fd) != 0 || !written) return false;
    char name[32];
    snprintf(name, sizeof(name), "/ActionLog_%010u.log", number);
    if (rename(m_staged.c_str(), (m_folder + name).c_str()) != 0) return false;
    const int folder = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return false;
    const bool synced = fsync(folder) == 0;
    return close(folder) == 0 && synced;
  }

  const std::string& log() const { return m_log; }

 private:
  // A record's header, filled in by Close.
  size_t Open() {
    const size_t start = m_log.size();
    m_log.append(8, '\0');
    return start;
  }
  void Close(size_t start) {
    const size_t length = m_log.size() - start - 8;
    const uint32_t crc = libdeflate_crc32(0, m_log.data() + start + 8, length);
    Put(start, static_cast<uint32_t>(length));
    Put(start + 4, crc);
  }
  void Put(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) m_log[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
  void Record(std::string_view payload) {
    const size_t start = Open();
    m_log.append(payload.data(), payload.size());
    Close(start);
  }
  bool Command(const PlainCommand& command) {
    m_log += "<commands type=\"";
    Number(command.type);
    m_log += "\"><indexItem key=\"";
    if (!Text(command.key)) return false;
    m_log += "\" dataType=\"";
    Number(command.dataType);
    m_log += "\"><value>";
    for (const auto& pair : command.pairs) {
      m_log += "<nameValues name=\"";
      if (!Text(pair.first)) return false;
      m_log += "\" value=\"";
      if (!Text(pair.second)) return false;
      m_log += "\"/>";
    }
    m_log += "</value></indexItem></commands>";
    return true;
  }
  bool Text(std::string_view text) { return AppendPlainText(m_log, text); }
  void Number(int64_t value) { AppendDecimal(m_log, value); }

  const std::string m_folder;
  const std::string m_staged;
  std::string m_log;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the minimal writer writes the very bytes of the logs the
// live-update path writes for the same requests (the first two, the second
// being one of a stream already open).
bool WritesThePathsBytes(std::string& why) {
  LiveLogWorld& world = LiveLogWorld::Instance();
  const std::string stream = world.FreshStream();
  MinimalLogWriter writer(world.WriterFolder());
  for (int request = 0; request < 2; ++request) {
    Indexing::IdxCommandList commands = CommandsOf(request);
    const CUrError written = LiveLogWorld::Write(stream, commands);
    if (written.IsError()) {
      why = "a live update was not written: " + written.AsString();
      return false;
    }
    const std::string path = world.StreamFolder(stream) + "/" +
                             I2::Utils::makeLogfileName(static_cast<uint32_t>(request + 1));
    const std::string theirs = FileBytes(path);
    if (!writer.Make(PlainCommandsOf(request)) || writer.log() != theirs) {
      why = "the minimal writer's log differs from [" + path + "]: [" + writer.log() +
            "] beside [" + theirs + "]";
      return false;
    }
  }
  return true;
}

// What a counted stretch gives per request.
void SetCountsPerRequest(benchmark::State& state, const StretchCounts& counts) {
  if (counts.instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  state.counters["instructions_per_request"] =
      static_cast<double>(counts.instructions) / kCountedRequests;
  state.counters["system_calls_per_request"] =
      static_cast<double>(counts.systemCalls) / kCountedRequests;
}

// Each figure is the least of this many counts: what the heap's history
// adds to the allocator's searches varies from count to count.
constexpr int kCountedStretches = 3;

void CountedLiveUpdateWrites(benchmark::State& state) {
  LiveLogWorld& world = LiveLogWorld::Instance();
  if (world.depth() != LiveLogWorld::kCountedDepth) {
    const std::string why = "the data root [" + world.root() + "] lies " +
                            std::to_string(world.depth()) +
                            " folders deep, the goals are set for " +
                            std::to_string(LiveLogWorld::kCountedDepth) +
                            ": leave IDX_BENCH_DIR unset, or name a folder right below /";
    state.SkipWithError(why.c_str());
    return;
  }
  StretchCounts counted;
  WaitCounts waits;
  std::string why;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      const std::string stream = world.FreshStream();
      std::vector<Indexing::IdxCommandList> requests;
      for (int request = 0; request <= kCountedRequests; ++request) {
        requests.push_back(CommandsOf(request));
      }
      // The first request makes the stream and its folder, before the
      // stretch: a count restarted in the stretch keeps the system calls
      // made before.
      CUrError written = LiveLogWorld::Write(stream, requests.front());
      if (written.IsError()) {
        why = written.AsString();
        return StretchCounts();
      }
      CountedInstructions count;
      const WaitCounts before = ProgramWaitCounts();
      for (int request = 1; request <= kCountedRequests; ++request) {
        written = LiveLogWorld::Write(stream, requests[request]);
        if (written.IsError()) {
          why = written.AsString();
          return StretchCounts();
        }
      }
      waits = ProgramWaitCounts() - before;
      count.Stop();
      return count.counts();
    });
  }
  if (counted.instructions == 0 && !why.empty()) {
    state.SkipWithError(("a live update was not written: " + why).c_str());
    return;
  }
  SetCountsPerRequest(state, counted);
  if (CallCountsHooked()) {
    state.counters["own_waits_and_requests"] =
        static_cast<double>(waits.waits + kCountedRequests);
    state.counters["requests"] = kCountedRequests;
  }
}

void CountedMinimalWrites(benchmark::State& state) {
  std::string why;
  if (!WritesThePathsBytes(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  LiveLogWorld& world = LiveLogWorld::Instance();
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      MinimalLogWriter writer(world.WriterFolder());
      std::vector<std::vector<PlainCommand>> requests;
      for (int request = 0; request <= kCountedRequests; ++request) {
        requests.push_back(PlainCommandsOf(request));
      }
      CountedInstructions count;
      for (int request = 1; request <= kCountedRequests; ++request) {
        if (!writer.Make(requests[request]) || !writer.Publish(request)) return StretchCounts();
      }
      count.Stop();
      return count.counts();
    });
  }
  SetCountsPerRequest(state, counted);
}

// The timed runs: kTimedRequests requests each, the time per request.
void BM_LiveUpdateWrites(benchmark::State& state) {
  LiveLogWorld& world = LiveLogWorld::Instance();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string stream = world.FreshStream();
    std::vector<Indexing::IdxCommandList> requests;
    for (int request = 0; request < kTimedRequests; ++request) {
      requests.push_back(CommandsOf(request));
    }
    state.ResumeTiming();
    for (Indexing::IdxCommandList& commands : requests) {
      const CUrError written = LiveLogWorld::Write(stream, commands);
      if (written.IsError()) {
        state.SkipWithError(("a live update was not written: " + written.AsString()).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimedRequests);
}
BENCHMARK(BM_LiveUpdateWrites)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinimalWrites(benchmark::State& state) {
  LiveLogWorld& world = LiveLogWorld::Instance();
  for (auto _ : state) {
    state.PauseTiming();
    MinimalLogWriter writer(world.WriterFolder());
    std::vector<std::vector<PlainCommand>> requests;
    for (int request = 0; request < kTimedRequests; ++request) {
      requests.push_back(PlainCommandsOf(request));
    }
    state.ResumeTiming();
    for (int request = 0; request < kTimedRequests; ++request) {
      if (!writer.Make(requests[request]) || !writer.Publish(request + 1)) {
        state.SkipWithError("the minimal writer's log was not written");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimedRequests);
}
BENCHMARK(BM_MinimalWrites)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    // The minimal writer first: the heap it starts from is then the same
    // in every run.
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedMinimalWrites", CountedMinimalWrites),
          benchmark::RegisterBenchmark("CountedLiveUpdateWrites", CountedLiveUpdateWrites)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"live-update log instructions/request: path vs minimal writer",
          "CountedLiveUpdateWrites", "CountedMinimalWrites", "instructions_per_request", false,
          "", kInstructionsGoal},
         {"live-update log system calls/request: path vs minimal writer",
          "CountedLiveUpdateWrites", "CountedMinimalWrites", "system_calls_per_request", false,
          "", kSystemCallsGoal},
         {"live-update log requests and our own waits vs requests", "CountedLiveUpdateWrites",
          "CountedLiveUpdateWrites", "own_waits_and_requests", false, "requests",
          kOwnWaitsGoal}});
  }
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"live-update log requests/s: path vs minimal writer", "BM_LiveUpdateWrites",
        "BM_MinimalWrites", "items_per_second", true}});
}
