// Where the repair's documents go, the flush and commit that end a core,
// and the delay before a run.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "tests/exchange/repair/repair_fixture.h"

namespace I2 {
namespace {

using Solr::RecordingService;

// Follows a repair document from the choice of update handler to the flush and commit, and checks
// the wait before a run. The engine's URL extension decides where held documents go, so it must
// not change while documents for the old handler are still waiting. SolrInfo carries the shared
// state: the core, the handler in force, the pending flag and the first stage's failed flush.
// Tests put a document in the client with Hold(), set that state by hand, call the job and read
// the recording service's events.
class ReparationRoutingTest : public RepairFixture {
 protected:
  // A document the client holds until the next flush.
  void Hold() {
    SolrXmlDocument* doc = m_engine.CreateDocument("held", SolrEngine::DOC_BY_ID, false);
    ASSERT_NE(nullptr, doc);
    ASSERT_TRUE(m_engine.SubmitDocument(doc, false, true));
  }

  IdxGUIDReparation m_job;
};

// A standalone core has one target, built from coreId: core 3 gives solr/usermbx3/atomic for
// either update type. As the requested type makes no difference, no flush is due, and both the
// handler type and the pending flag stay as they were.
TEST_F(ReparationRoutingTest, StandaloneAlwaysPointsAtTheCoresAtomicHandlerWithoutFlushing) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  solr->coreId = 3;
  solr->pendingDocuments = true;
  Hold();
  for (ATOMIC_UPDATE_TYPE type : {ATOMIC_UPDATE_HANDLER, PLAIN_UPDATE_HANDLER, ATOMIC_UPDATE_HANDLER}) {
    ASSERT_FALSE(m_job.setUpdateHandler(*solr, type).IsError());
    EXPECT_STREQ("solr/usermbx3/atomic", m_engine.GetUrlExt());
  }
  EXPECT_EQ(0u, m_solr.Count(RecordingService::kFlush));
  EXPECT_EQ(ATOMIC_UPDATE_NONE, solr->updateHandlerType);
  EXPECT_TRUE(solr->pendingDocuments);
}

TEST_F(ReparationRoutingTest, CollectionsSwitchHandlerOnlyOnAChangeAndFlushFirst) {
  for (SolrType type : {SOLR_CLOUD, SOLR_MULTI_NODE}) {
    m_solr.Clear();
    auto solr = MakeSolr(type);
    // Setting the old extension by hand lets the recorded flush show which handler received the
    // held document. A switch made before the flush would record "atomic" here.
    m_engine.SetUrlExtension("solr/exch_c1/update");
    solr->pendingDocuments = true;
    Hold();
    ASSERT_FALSE(m_job.setUpdateHandler(*solr, ATOMIC_UPDATE_HANDLER).IsError());
    EXPECT_STREQ("solr/exch_c1/atomic", m_engine.GetUrlExt());
    EXPECT_EQ(ATOMIC_UPDATE_HANDLER, solr->updateHandlerType);
    // The held document went to the handler in force before the switch.
    const auto flushes = m_solr.EventsOf(RecordingService::kFlush);
    ASSERT_EQ(1u, flushes.size());
    EXPECT_EQ("solr/exch_c1/update", flushes[0].extension);
    EXPECT_EQ(1u, m_solr.Count(RecordingService::kCommit));
    EXPECT_FALSE(solr->pendingDocuments);

    // The marker shows whether the extension is written at all. Asking again for the handler in
    // force must leave it alone, while the change to the plain handler below must replace it.
    m_engine.SetUrlExtension("untouched");
    ASSERT_FALSE(m_job.setUpdateHandler(*solr, ATOMIC_UPDATE_HANDLER).IsError());
    EXPECT_STREQ("untouched", m_engine.GetUrlExt());
    ASSERT_FALSE(m_job.setUpdateHandler(*solr, PLAIN_UPDATE_HANDLER).IsError());
    EXPECT_STREQ("solr/exch_c1/update", m_engine.GetUrlExt());
  }
}

// The collection name becomes part of the URL path, so a slash, a blank or a question mark is
// refused with 22 before the extension is changed. The bad character after 200 letters shows that
// a long name is checked to its end and not cut short first.
TEST_F(ReparationRoutingTest, ACollectionThatIsNoPlainNameIsRefusedUncut) {
  for (const std::string& name : {std::string("a/b"), std::string("a b"), std::string(200, 'c') + "?"}) {
    auto solr = MakeSolr(SOLR_CLOUD, name);
    m_engine.SetUrlExtension("before");
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(m_job.setUpdateHandler(*solr, ATOMIC_UPDATE_HANDLER)));
    EXPECT_STREQ("before", m_engine.GetUrlExt());
  }
  // Length alone is no ground for refusal: the same 200 letters without the question mark reach
  // the URL whole.
  auto longName = MakeSolr(SOLR_CLOUD, std::string(200, 'c'));
  ASSERT_FALSE(m_job.setUpdateHandler(*longName, ATOMIC_UPDATE_HANDLER).IsError());
  EXPECT_EQ("solr/" + std::string(200, 'c') + "/atomic", m_engine.GetUrlExt());
}

// A failed flush before a switch is the run's result, and the switch and
// the run go on: a refused correction holds back no later one.
TEST_F(ReparationRoutingTest, AFailedFlushBeforeASwitchIsTheRunsResultAndTheSwitchGoesOn) {
  auto solr = MakeSolr(SOLR_CLOUD);
  solr->pendingDocuments = true;
  Hold();
  m_solr.FailNext(RecordingService::kFlush);
  EXPECT_FALSE(m_job.setUpdateHandler(*solr, PLAIN_UPDATE_HANDLER).IsError());
  // The switch itself reports success, so the flush error survives only in failedFlush; a caller
  // that looks at the return value alone would miss it.
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(solr->failedFlush));
  EXPECT_STREQ("solr/exch_c1/update", m_engine.GetUrlExt());
}

TEST_F(ReparationRoutingTest, FlushSendsAndCommitsPendingDocuments) {
  const struct {
    const char* what;
    bool pending;
    bool refuseFlush;
    bool refuseCommit;
    int error;
    bool pendingAfter;
    size_t commits;
  } cases[] = {
      {"nothing pending", false, false, false, 0, false, 0},
      {"sent and committed", true, false, false, 0, false, 1},
      {"refused flush", true, true, false, 1001, true, 0},
      {"refused commit", true, false, true, 1001, false, 1},
  };
  // The pending flag tells which stage was reached. A refused flush keeps it set and no commit is
  // tried; once the flush is through it is cleared, even if the commit is then refused. The commit
  // count includes the refused attempt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_solr.Clear();
    auto solr = MakeSolr(SOLR_STANDALONE);
    m_engine.SetUrlExtension("solr/usermbx2/atomic");
    solr->pendingDocuments = c.pending;
    Hold();
    if (c.refuseFlush) m_solr.FailNext(RecordingService::kFlush);
    if (c.refuseCommit) m_solr.FailNext(RecordingService::kCommit);
    const CUrError err = m_job.flushDocuments(*solr);
    EXPECT_EQ(c.error, FXErrorUtil::GetErrNo(err));
    if (c.error != 0) {
      EXPECT_NE(std::string::npos, FXErrorUtil::GetMessage(err).find("url[solr/usermbx2/atomic]"));
    }
    EXPECT_EQ(c.pendingAfter, solr->pendingDocuments);
    // The flag decides and not the client's contents: in the first case a document is held, yet
    // nothing is flushed because pendingDocuments is false.
    EXPECT_EQ(c.pending ? 1u : 0u, m_solr.Count(RecordingService::kFlush));
    EXPECT_EQ(c.commits, m_solr.Count(RecordingService::kCommit));
    m_engine.SubmitDocument(nullptr, true, true);  // nothing left for the next case
  }
}

// Routing and flushing report 1001 without an engine, and submitDocument answers false. The
// pending flag is set here so that the flush has work to do and cannot end early as having nothing
// pending.
TEST_F(ReparationRoutingTest, WithoutAClientNothingIsSentAndTheRunCannotRoute) {
  SolrInfo solr(nullptr, SOLR_STANDALONE, "");
  solr.pendingDocuments = true;
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(m_job.setUpdateHandler(solr, ATOMIC_UPDATE_HANDLER)));
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(m_job.flushDocuments(solr)));
  EXPECT_FALSE(m_job.submitDocument(solr, nullptr, true));
}

class ReparationDelayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The setting lives in a process-wide store, so it is cleared to keep a delay from reaching
    // later tests.
    Utils::ConfigStore::Instance().Clear(CONFIGID_INDEXSERVER_LUCENE_REPARATION_DELAY_TIME_SEC);
  }
  Utils::ManualClock m_clock;
  // Declared after m_clock because it is built from it; members are destroyed in reverse order, so
  // the clock outlives its use.
  Utils::ScopedClock m_use{m_clock};
};

TEST_F(ReparationDelayTest, TheDelayIsSleptOnTheClockBeforeEveryRun) {
  const struct {
    const char* setting;  // null: not set
    uint64_t sleptMs;
  } cases[] = {
      {nullptr, 0}, {"0", 0}, {"2", 2000}, {"-5", 0}, {"-1", 0}, {"5000000", 5000000000ull},
  };
  SolrInfo solr(nullptr, SOLR_STANDALONE, "");
  // The unset case has to stay first, since the loop sets values but does not clear them between
  // cases. Zero and negative settings mean no wait.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    if (c.setting != nullptr) {
      Utils::ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_LUCENE_REPARATION_DELAY_TIME_SEC,
                                         c.setting);
    }
    // The clock keeps its sleeps across cases, so only those added by this run are summed.
    const size_t before = m_clock.Sleeps().size();
    EXPECT_FALSE(IdxGUIDReparationWrapper::Instance()->reparation(930001, solr).IsError());
    const std::vector<unsigned> sleeps = m_clock.Sleeps();
    // 5000000 seconds are 5000000000 ms, more than a 32-bit unsigned can hold, so the wait has to
    // arrive as several sleeps. The uint64_t start value makes the sum 64 bits wide; a plain 0
    // would add up in int.
    const uint64_t slept =
        std::accumulate(sleeps.begin() + before, sleeps.end(), uint64_t{0});
    EXPECT_EQ(c.sleptMs, slept);
  }
}

}  // namespace
}  // namespace I2
