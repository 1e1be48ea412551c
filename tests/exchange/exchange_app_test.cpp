// The Exchange application object: what it answers on its own, the browse
// requests it drops, and what its destruction leaves unsent.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "exchange/idx_exchange_app.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/work_items.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"

namespace I2 {
namespace {

constexpr int64_t kSession = 7101;

// Reaches the routing state the object owns.
class ExchangeAppProbe : public IdxExchangeApp {
 public:
  // The same application id that the other tests pass to the factory or the constructor.
  ExchangeAppProbe() : IdxExchangeApp(137) {}
  SolrEngineInfo& routing() { return m_solrEngineInfo; }
};

class ExchangeAppTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test checks for sent messages on
  // a session that never opened.
  void SetUp() override { ASSERT_FALSE(m_server.OpenSession(kSession).IsError()); }

  CKwNetworkServer m_server;
  EvDebugCapture m_log;
};

// On success the handler takes over the parameter and frees it, which is why it is created with
// new and not deleted here. A null parameter also succeeds.
TEST_F(ExchangeAppTest, ABrowseRequestIsDroppedUnansweredAndItsParameterFreed) {
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(137));
  // Counted before the parameter exists, so an equal count afterwards means it was freed.
  const int64_t live = MsgHandlerParam::LiveCount();
  auto* param = new MsgHandlerParam(new databrowse::BrowseRequest(), kSession, &m_server);
  EXPECT_FALSE(app->HandleBrowseReqMsg(param).IsError());
  EXPECT_EQ(live, MsgHandlerParam::LiveCount());
  EXPECT_FALSE(app->HandleBrowseReqMsg(nullptr).IsError());
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
}

// On an error the ownership stays with the caller, the reverse of the test above. The parameter
// lives on the stack here, so a handler that freed it would break the test. The error text names
// the message type it was given, or says that there was none.
TEST_F(ExchangeAppTest, AParameterWithoutABrowseRequestIsRefusedAndLeftToTheCaller) {
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(137));
  struct Case {
    LxMessageBase* message;
    std::string named;
  } cases[] = {{new App::GenericResp(), "App::GenericResp"}, {nullptr, "no message"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    MsgHandlerParam param(c.message, kSession, &m_server);
    // Counted after the parameter is built, so an equal count means it is still alive.
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError err = app->HandleBrowseReqMsg(&param);
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
    EXPECT_NE(std::string::npos, FXErrorUtil::GetMessage(err).find(c.named));
    EXPECT_EQ(live, MsgHandlerParam::LiveCount());
  }
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
}

// Each request is given as XML or fields before the calls and compared afterwards, so a handler
// that starts to fill in a reply or mark a request as validated fails here. The null arguments are
// part of the contract: these calls accept them and report success.
TEST_F(ExchangeAppTest, RequestsThatNeedNothingOfExchangeSucceedWithoutEffect) {
  IdxExchangeApp app(137);
  databrowse::BrowseRequest browse;
  browse.SetInt64(databrowse::BrowseRequest::kOpType, 27);
  const std::string browseBefore = browse.ToXml();
  Indexing::IdxLiveUpdateReq liveUpdate;
  liveUpdate.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, "g1");
  const std::string liveUpdateBefore = liveUpdate.ToXml();
  Indexing::AfileTobackupSetGUID afiles;
  const std::string afilesBefore = afiles.ToXml();
  Utils::data_req request;
  request.clientName = "c1";

  EXPECT_FALSE(app.ProcessBrowseReq(&browse, nullptr).IsError());
  EXPECT_FALSE(app.ProcessLiveUpdateReq(&liveUpdate).IsError());
  EXPECT_FALSE(app.ValidateReqwithDb(request).IsError());
  EXPECT_FALSE(app.GetAfileNumList(&afiles).IsError());
  EXPECT_FALSE(app.HandleAFileInfo(nullptr, Indexing::IDX_CMD_VALID_OFFSET).IsError());
  EXPECT_FALSE(app.DeleteItem("g1", "db1", nullptr).IsError());
  EXPECT_FALSE(app.EraseItem("g1", "db1", nullptr).IsError());

  EXPECT_EQ(browseBefore, browse.ToXml());
  EXPECT_EQ(liveUpdateBefore, liveUpdate.ToXml());
  EXPECT_EQ(afilesBefore, afiles.ToXml());
  EXPECT_EQ("c1", request.clientName);
  EXPECT_FALSE(request.validated);
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
}

// Nothing but the constructor has run, so these are the defaults that hold before a job or backup
// set is assigned.
TEST_F(ExchangeAppTest, ANewObjectHasAnEmptyIdentityAndCleansUpItsLogs) {
  IdxExchangeApp app(137);
  EXPECT_EQ("", app.getBackupsetGUID());
  const AppInfo info = app.getAppInfo();
  EXPECT_EQ(0u, info.subclient.id);
  EXPECT_EQ(0u, info.backupSetType);
  EXPECT_TRUE(app.ShouldCleanupLogsAfterPlayback());
  EXPECT_TRUE(app.deferredPlayback());
  EXPECT_FALSE(app.browseBypass());
}

TEST_F(ExchangeAppTest, DestroyingAnObjectWithBufferedDocumentsSendsNothing) {
  // Declared outside the inner block so that it outlives the application object and can still be
  // asked what the destructor sent.
  Solr::RecordingService solr;
  {
    ExchangeAppProbe app;
    SolrEngine* engine = app.routing().getSolrEngine(true);
    ASSERT_EQ(0, engine->Init("solr", 8983, 50, false, nullptr, 0, false));
    engine->SetUrlExtension("solr/usermbx6/update");
    SolrXmlDocument* doc = engine->CreateDocument("d1", SolrEngine::DOC_BY_ID, false);
    ASSERT_TRUE(engine->SubmitDocument(doc, false, true));
    // Proves that a document really is waiting; without it the zero counts below would also hold
    // for an empty buffer.
    ASSERT_EQ(1u, engine->PendingCount());
  }
  // Read after the block has destroyed the object: buffered documents are dropped, so a caller
  // that wants them sent has to flush first.
  EXPECT_EQ(0u, solr.Count(Solr::RecordingService::kFlush));
  EXPECT_EQ(0u, solr.Count(Solr::RecordingService::kCommit));
}

}  // namespace
}  // namespace I2
