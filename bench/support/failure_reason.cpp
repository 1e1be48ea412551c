/*
 * Collects the error lines logged while the object lives and joins them, after the caller's
 * description and any error's text, into one message for a skipped benchmark.
 */
#include "bench/support/failure_reason.h"

namespace {

constexpr int kErrorLevel = -1;

}  // namespace

FailureReason::FailureReason()
    : m_capture(kErrorLevel, [this](const EvLogLine& line) { Keep(line); }) {}

void FailureReason::Keep(const EvLogLine& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first four lines stay and later ones are only counted: six lines end as four in brackets,
  // then "and 2 more error lines".
  if (m_lines.size() == kLinesKept) {
    ++m_linesLeftOut;
    return;
  }
  m_lines.push_back(line.prefix.empty() ? line.text : line.prefix + ": " + line.text);
}

std::string FailureReason::Of(const std::string& what, const CUrError& error) const {
  std::string text = what + ":";
  if (error.IsError()) text.append(" ").append(error.AsString());
  // Keep may still be adding lines while this reads them.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_lines.empty()) return text + " (the library wrote no error line)";
  for (const std::string& line : m_lines) text.append(" [").append(line).append("]");
  if (m_linesLeftOut != 0) {
    text.append(" and ").append(std::to_string(m_linesLeftOut)).append(" more error lines");
  }
  return text;
}

void FailureReason::Skip(benchmark::State& state, const std::string& what,
                         const CUrError& error) const {
  state.SkipWithError(Of(what, error).c_str());
}
