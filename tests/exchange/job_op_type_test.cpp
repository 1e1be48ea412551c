// The job's operation type: asked of the job manager once per job and
// process, never cached after a failed query, and the predicates on it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/recording_job_manager.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

using JobManager::RecordingJobManager;
using Utils::ConfigStore;

// Each test gives a recording job manager the operation type of a job, attaches that job's
// information to application objects, and checks the answers against the connections, queries and
// log lines recorded. An answer outlives the application object that asked for it, so the query
// tests take their ids from FreshJobId: a reused id could be answered without a query and upset
// the counts.
const char kManagementHost[] = "cs.example";

class JobOpTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, kManagementHost); }
  // The configuration store is shared by the whole process, so the host is cleared again to keep
  // it from reaching other tests.
  void TearDown() override { ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey); }

  // The application objects get only a raw pointer, so the caller must keep the returned object
  // alive while they use it.
  static std::unique_ptr<BackupJobInfo> Job(uint64_t jobId) {
    return std::make_unique<BackupJobInfo>("job" + std::to_string(jobId), "g1", "db1", jobId);
  }

  // Both recorders are built anew for each test, so their counts cover one test, but they run on
  // across the rows of a case table.
  RecordingJobManager jobs;
  EvDebugCapture log;
};

struct Predicates {
  bool dataCopy, import, pst, liveUpdate;
  bool operator==(const Predicates& o) const {
    return dataCopy == o.dataCopy && import == o.import && pst == o.pst &&
           liveUpdate == o.liveUpdate;
  }
};

// Makes four separate questions, in member order; while no answer is cached, each one is a new
// attempt, and the expected counts below rely on that.
Predicates Ask(IdxExchangeApp& app) {
  return {app.isDataCopyJob(), app.isImportJob(), app.isPSTIngestionJob(), app.isLiveUpdateJob()};
}

TEST_F(JobOpTypeTest, OneQueryPerJobServesEveryApplicationObject) {
  const uint64_t jobId = FreshJobId();
  jobs.SetOpType(jobId, KW_OPTYPE_DATA_COPY);
  auto job = Job(jobId);
  IdxExchangeApp first(137);
  IdxExchangeApp second(137);
  first.SetJobInfoObject(job.get());
  second.SetJobInfoObject(job.get());

  EXPECT_TRUE(first.isDataCopyJob());
  EXPECT_FALSE(first.isImportJob());
  EXPECT_EQ(KW_OPTYPE_DATA_COPY, second.getJobOpType());
  EXPECT_TRUE(second.isDataCopyJob());

  EXPECT_EQ(1u, jobs.QueryCount());
  const std::vector<std::pair<std::string, int>> connections = {{kManagementHost, 2}};
  EXPECT_EQ(connections, jobs.Connections());
  // Several calls answered from this type, yet the line appears once: it is not written for each
  // answer.
  EXPECT_EQ(1u, log.Count("jobId[" + std::to_string(jobId) + "] is Data Copy."));
}

// The last two rows are types that none of the four predicates claims; getJobOpType still returns
// them unchanged.
TEST_F(JobOpTypeTest, EachPredicateAnswersForItsOperationType) {
  struct Case {
    KWOpType opType;
    Predicates expected;
  } cases[] = {
      {KW_OPTYPE_DATA_COPY, {true, false, false, false}},
      {KW_OPTYPE_EXCHANGE_IMPORT, {false, true, false, false}},
      {KW_OPTYPE_PST_INGESTION, {false, false, true, false}},
      {KW_OPTYPE_LIVE_UPDATE, {false, false, false, true}},
      {KW_OPTYPE_ARCHIVE, {false, false, false, false}},
      {static_cast<KWOpType>(1), {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opType);
    const uint64_t jobId = FreshJobId();
    jobs.SetOpType(jobId, c.opType);
    auto job = Job(jobId);
    IdxExchangeApp app(137);
    app.SetJobInfoObject(job.get());
    EXPECT_EQ(c.opType, app.getJobOpType());
    EXPECT_TRUE(Ask(app) == c.expected);
  }
}

// The third row breaks nothing: its fresh id simply has no type set yet, and the SetOpType after
// mendIt supplies it.
TEST_F(JobOpTypeTest, AFailedQueryAnswers0AndIsAskedAgainNextTime) {
  struct Case {
    const char* named;
    bool hostKnown;
    std::function<void()> breakIt;
    std::function<void()> mendIt;
  } cases[] = {
      {"job manager unreachable", true, [&] { jobs.SetReachable(false); },
       [&] { jobs.SetReachable(true); }},
      {"query fails", true, [&] { jobs.FailQueries(5); }, [] {}},
      {"job unknown to the job manager", true, [] {}, [] {}},
      {"no management host", false,
       [] { ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey); },
       [] { ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, kManagementHost); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const uint64_t jobId = FreshJobId();
    auto job = Job(jobId);
    IdxExchangeApp app(137);
    app.SetJobInfoObject(job.get());
    c.breakIt();
    // Connections of earlier rows are still counted, so each row measures from here.
    const unsigned connectsBefore = jobs.ConnectCount();
    EXPECT_EQ(KW_OPTYPE_NONE, app.getJobOpType());
    EXPECT_TRUE(Ask(app) == (Predicates{false, false, false, false}));
    const std::string failure = "Failed to get opType for jobId[" + std::to_string(jobId) + "]";
    // One direct call plus the four predicates make five failures, each logged.
    EXPECT_EQ(5u, log.Count(failure));

    c.mendIt();
    jobs.FailQueries(0);
    jobs.SetOpType(jobId, KW_OPTYPE_LIVE_UPDATE);
    EXPECT_TRUE(app.isLiveUpdateJob());
    EXPECT_TRUE(app.isLiveUpdateJob());
    // With a known host, the five failed attempts and the first successful one each connect,
    // giving 6; the second isLiveUpdateJob uses the cached answer. Without a host the failures
    // never get as far as connecting, so only the successful attempt counts.
    EXPECT_EQ(connectsBefore + (c.hostKnown ? 6u : 1u), jobs.ConnectCount());
  }
}

TEST_F(JobOpTypeTest, WithoutJobInformationTheTypeIs0AndEveryCallSaysSo) {
  IdxExchangeApp app(137);
  EXPECT_EQ(KW_OPTYPE_NONE, app.getJobOpType());
  EXPECT_TRUE(Ask(app) == (Predicates{false, false, false, false}));
  EXPECT_EQ(0u, jobs.ConnectCount());
  size_t errors = 0;
  for (const EvLogLine& line : log.Lines()) {
    if (line.text.find("Failed to get opType as jobObject is NULL") == std::string::npos) continue;
    EXPECT_EQ(-1, line.level);
    ++errors;
  }
  // One direct call and four predicates, with no connection tried for any of them.
  EXPECT_EQ(5u, errors);
}

TEST_F(JobOpTypeTest, FirstCallersOfANewJobAtOnceQueryOnce) {
  const uint64_t jobId = FreshJobId();
  jobs.SetOpType(jobId, KW_OPTYPE_PST_INGESTION);
  auto job = Job(jobId);
  std::vector<std::thread> workers;
  // Sized before the threads start, so each writes its own element without a lock; a slot left at
  // -1 would show a missing answer.
  std::vector<int> answers(8, -1);
  for (size_t i = 0; i < answers.size(); ++i) {
    workers.emplace_back([&job, &answers, i] {
      IdxExchangeApp app(137);
      app.SetJobInfoObject(job.get());
      answers[i] = app.getJobOpType();
    });
  }
  // All threads must finish before the answers are read and before job is destroyed.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(std::vector<int>(8, KW_OPTYPE_PST_INGESTION), answers);
  EXPECT_EQ(1u, jobs.QueryCount());
}

TEST(JobOpTypeNameTest, NamesOfTheOperationTypes) {
  // The types are written as numbers, which ties each name to its value; 0, the answer after a
  // failed query, shares the fallback name with unlisted values such as 200.
  const std::pair<int, const char*> cases[] = {
      {4, "Archive"},       {114, "Exchange Import"}, {133, "Data Copy"},
      {136, "Pst Ingestion"}, {148, "Live Update"},     {0, "UnKnown JobType"},
      {1, "UnKnown JobType"}, {200, "UnKnown JobType"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, IdxExchangeApp::getOpTypeName(static_cast<KWOpType>(c.first))) << c.first;
  }
}

}  // namespace
}  // namespace I2
