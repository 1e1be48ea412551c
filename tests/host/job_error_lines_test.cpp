#include "host/job_error_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace I2 {
namespace {

EvLogLine Line(long long jobId, const std::string& text) {
  EvLogLine line;
  line.jobId = jobId;
  line.level = -1;
  line.text = text;
  return line;
}

// What a failed job's end shows: each text once with its count, the first
// texts in the order first logged, and only a count of the lines past them,
// however many lines and texts a run logs.
TEST(JobErrorLinesTest, KeepsTheFirstTextsOfEachJobAndCountsTheRest) {
  using Texts = std::vector<std::pair<std::string, size_t>>;
  const size_t shown = JobErrorLines::kShownTexts;
  struct Case {
    const char* name;
    std::vector<EvLogLine> lines;
    Texts texts;  // of job 7
    size_t otherLines;
  };
  std::vector<EvLogLine> perItem;
  Texts firstTexts;
  for (size_t item = 0; item < 10000; ++item) {
    perItem.push_back(Line(7, "item " + std::to_string(item)));
    perItem.push_back(Line(7, "Failed to get opType"));
    if (item < shown - 1) firstTexts.emplace_back("item " + std::to_string(item), 1);
    if (item == 0) firstTexts.emplace_back("Failed to get opType", 0);
  }
  firstTexts[1].second = 10000;
  const Case cases[] = {
      {"none", {}, {}, 0},
      {"one text, repeated", {Line(7, "a"), Line(7, "b"), Line(7, "a")}, {{"a", 2}, {"b", 1}}, 0},
      {"other jobs and lines of no job apart",
       {Line(8, "x"), Line(-1, "y"), Line(7, "a"), Line(0, "z")},
       {{"a", 1}},
       0},
      {"a line per item: the first texts, a count of the rest", perItem, firstTexts,
       10000 - (shown - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobErrorLines lines;
    for (const EvLogLine& line : c.lines) lines.Add(line);
    const JobErrorLines::Shown of = lines.Of(7);
    EXPECT_EQ(of.texts, c.texts);
    EXPECT_EQ(of.otherLines, c.otherLines);
  }
}

// Given the table as its sink, a capture keeps no line of its own.
TEST(JobErrorLinesTest, ACaptureWithASinkHandsItEveryLineAndKeepsNone) {
  JobErrorLines table;
  {
    EvDebugCapture capture(-1, [&](const EvLogLine& line) { table.Add(line); });
    Utils::DbgLogger logger;
    for (int i = 0; i < 100; ++i) logger.DebugAt(-1, "", "line %d", i % 3);
    logger.DebugAt(1, "", "not an error");
    EXPECT_TRUE(capture.Lines().empty());
  }
  const JobErrorLines::Shown of = table.Of(0);
  EXPECT_EQ(of.texts, (std::vector<std::pair<std::string, size_t>>{
                          {"line 0", 34}, {"line 1", 33}, {"line 2", 33}}));
}

}  // namespace
}  // namespace I2
