/*
 * Runs a program under GNU time and reads its peak and CPU time back from the file that time
 * writes. MeasureProgramPeak repeats this per iteration, summing the CPU time but keeping only the
 * last run's peak.
 */
#include "bench/support/program_peak.h"

#include <fstream>

#include "host/host_process.h"

namespace {

const char kGnuTime[] = "/usr/bin/time";

}  // namespace

long RunForPeakKb(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, double* cpuSeconds) {
  const std::string peakFile = workDir + "/program.peak";
  // With -o the figures stay out of the program's own error output.
  std::vector<std::string> timed = {"-f", "%M %U %S", "-o", peakFile, program};
  timed.insert(timed.end(), args.begin(), args.end());
  if (RunProgram(kGnuTime, timed, workDir + "/program.out", workDir + "/program.err") != 0) {
    return -1;
  }
  long peakKb = -1;
  double user = 0, system = 0;
  std::ifstream(peakFile) >> peakKb >> user >> system;
  if (cpuSeconds != nullptr) *cpuSeconds = user + system;
  // An unopened file leaves -1 and unreadable text gives 0; both end as -1.
  return peakKb > 0 ? peakKb : -1;
}

void MeasureProgramPeak(benchmark::State& state, const std::string& program,
                        const std::vector<std::string>& args, const std::string& workDir,
                        int64_t items, const char* failure) {
  double cpuSeconds = 0;
  for (auto _ : state) {
    double cpu = 0;
    const long peakKb = RunForPeakKb(program, args, workDir, &cpu);
    if (peakKb < 0) {
      state.SkipWithError(failure);
      break;
    }
    cpuSeconds += cpu;
    state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  }
  state.SetItemsProcessed(state.iterations() * items);
  if (state.iterations() > 0 && items > 0) {
    // Two runs of 1,000 items taking 0.5 s each give 1.0 * 1e6 / 2,000 = 500 us.
    state.counters["cpu_us_per_item"] =
        cpuSeconds * 1e6 / static_cast<double>(state.iterations() * items);
  }
}
