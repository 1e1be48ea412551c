// Why a benchmark's work failed, in the error message CI shows: the
// benchmarks remove their folders, log files included, so the library's
// own account of a failure (its error lines, level -1) has to travel in
// that message or it is lost.
//
//   const FailureReason why;  // before the work
//   if (!Play()) return why.Skip(state, "the playback failed");
//
// A skip reads "the playback failed: <the first error lines written while
// `why` lived>", or says that none was written; given the error the work
// returned, its text comes first.
#pragma once

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

class FailureReason {
 public:
  FailureReason();
  FailureReason(const FailureReason&) = delete;
  FailureReason& operator=(const FailureReason&) = delete;

  // `what`, then the text of `error` when it is one, then the error lines
  // kept.
  std::string Of(const std::string& what, const CUrError& error = CUrError()) const;
  // Skips `state` with Of(what, error).
  void Skip(benchmark::State& state, const std::string& what,
            const CUrError& error = CUrError()) const;

 private:
  // The first lines tell the cause; those after it its consequences.
  static constexpr size_t kLinesKept = 4;

  void Keep(const EvLogLine& line);

  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  size_t m_linesLeftOut = 0;
  EvDebugCapture m_capture;  // last: hands lines over once the rest is made
};
