#include "bench/support/program_peak.h"

#include <fstream>

#include "host/host_process.h"

namespace {

const char kGnuTime[] = "/usr/bin/time";

}  // namespace

long RunForPeakKb(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir) {
  const std::string peakFile = workDir + "/program.peak";
  std::vector<std::string> timed = {"-f", "%M", "-o", peakFile, program};
  timed.insert(timed.end(), args.begin(), args.end());
  if (RunProgram(kGnuTime, timed, workDir + "/program.out", workDir + "/program.err") != 0) {
    return -1;
  }
  long peakKb = -1;
  std::ifstream(peakFile) >> peakKb;
  return peakKb > 0 ? peakKb : -1;
}

void MeasureProgramPeak(benchmark::State& state, const std::string& program,
                        const std::vector<std::string>& args, const std::string& workDir,
                        int64_t items, const char* failure) {
  for (auto _ : state) {
    const long peakKb = RunForPeakKb(program, args, workDir);
    if (peakKb < 0) {
      state.SkipWithError(failure);
      break;
    }
    state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
