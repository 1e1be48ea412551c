/*
 * Drives the web server client from its public calls down to the bytes on the wire. Most tests run
 * it against an HTTP server on loopback whose handler replays scripted replies while the requests
 * are kept, so a test scripts answers, makes the call and then checks both the returned error and
 * what arrived. Settings such as the server's URL travel through the process-wide configuration
 * store, and waits go to a manual clock that records them, which lets polls finish at once. The
 * last tests put a recording service in place of the wire and check what it records and how it
 * answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/app.h"
#include "platform/net/http/http_transport.h"
#include "platform/messages/common.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_reply_tree.h"
#include "platform/services/web_server_service.h"
#include "support/loopback_http_server.h"

namespace {

using I2::KwWebSrvrClient;

// An operation id of 0 means that the field is left out of the answer, not sent as 0.
// AsyncStatus(2, 5) carries both fields, AsyncStatus(2) the status alone.
App::GenericAsyncResp AsyncStatus(int64_t status, int64_t operationId = 0) {
  App::GenericAsyncResp r;
  r.SetInt64(App::GenericAsyncResp::kStatus, status);
  if (operationId != 0) r.SetInt64(App::GenericAsyncResp::kOperationId, operationId);
  return r;
}

// The request most tests send. Tests compare the received message with it as a whole or look for
// single values, such as the request id in a repeated poll, so a changed value here has to be
// followed there.
App::KWCentralIndexItemReq CollectRequest() {
  App::KWCentralIndexItemReq req;
  req.GetMessage(App::KWCentralIndexItemReq::kApp)
      .SetInt64(KwEntities::GenericEntity::kSubclientId, -5);
  req.SetInt64(App::KWCentralIndexItemReq::kJobId, 77);
  req.SetString(App::KWCentralIndexItemReq::kLogPath, "/logs/J77/log_1.xml");
  req.SetString(App::KWCentralIndexItemReq::kRequestId, "123_1700000000");
  return req;
}

// A web server on loopback that answers each operation path from a script
// (in order, the last answer repeating) and keeps every request.
class WebServerOnLoopback : public ::testing::Test {
 protected:
  // The port is known only once the server member is built, so the URL goes into the store in the
  // body. Clients made by mode find the server through that setting and therefore must be
  // constructed after it is stored.
  WebServerOnLoopback()
      : server([this](const LoopbackHttpServer::Request& r) { return Answer(r); }),
        useClock(clock) {
    I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey, server.Url("/ws"));
  }
  // The store outlives the test, so both URLs are taken out here, also for a test that ended early
  // on a failed assertion. The gateway URL is set by a test body and relies on this for its
  // removal.
  ~WebServerOnLoopback() override {
    auto& store = I2::Utils::ConfigStore::Instance();
    store.Clear(I2::Services::kWebServerUrlKey);
    store.Clear(I2::Services::kLocalGatewayUrlKey);
  }

  // Answers for one path queue up behind those already there. A test that wants a new answer to be
  // the next one has to clear the script first, or the old one is still given.
  void Script(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex);
    script[path].push_back(LoopbackHttpServer::Reply{status, "text/xml", body, {}});
  }
  void Script(const std::string& path, const LxMessageBase& reply) {
    // The message is turned into XML at this point, so later changes to it do not reach the
    // scripted answer.
    Script(path, 200, reply.ToXml());
  }

  // Runs on the server's side while the test's thread waits in a client call, hence the lock. A
  // path without a script gets an empty 200, which is enough for operations that read no reply.
  LoopbackHttpServer::Reply Answer(const LoopbackHttpServer::Request& r) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = script.find(r.target);
    if (it == script.end()) return LoopbackHttpServer::Reply{200, "text/xml", "", {}};
    // This has to be a copy, since the erase below removes the element it came from. The last
    // answer is not erased, so the list of a scripted path does not run empty and front() stays
    // valid: statuses 1, 2, 2, 3 answer a fifth question with 3 again.
    LoopbackHttpServer::Reply reply = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return reply;
  }

  // The requests that reached `path`, each read back into its message.
  std::vector<std::unique_ptr<LxMessageBase>> Received(const std::string& path) {
    // The server keeps requests for the whole test, and clearing the script does not drop them, so
    // tests with several rounds count from an earlier total. The checks in the loop do not end it:
    // a body that fails to parse is reported and still counted.
    std::vector<std::unique_ptr<LxMessageBase>> out;
    for (const auto& r : server.Requests()) {
      if (r.target != path) continue;
      EXPECT_EQ("POST", r.method);
      std::unique_ptr<LxMessageBase> msg;
      EXPECT_FALSE(ParseAnyMessage(r.body, msg).IsError()) << r.body;
      out.push_back(std::move(msg));
    }
    return out;
  }

  // Guards script, which the test fills and the server's handler reads.
  std::mutex mutex;
  std::map<std::string, std::vector<LoopbackHttpServer::Reply>> script;
  // Declared after the mutex and the script because its handler uses both: members are built in
  // this order and destroyed in reverse, so the server goes first while they still exist.
  LoopbackHttpServer server;
  // Starts at a fixed time and is put in force by useClock below, which must come after it so that
  // the clock outlives its use.
  I2::Utils::ManualClock clock{1700000000};
  I2::Utils::ScopedClock useClock;
};

TEST_F(WebServerOnLoopback, EachOperationPostsItsMessageToItsPath) {
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  EXPECT_EQ(server.Url("/ws"), client.getWebServerURL());
  App::KWCentralIndexItemReq req = CollectRequest();
  DM2ContentIndexing::KWSearchReq search;
  search.SetInt64(DM2ContentIndexing::KWSearchReq::kSiteMode, 4);
  Indexing::PopulateIdxStatsReq stats;
  databrowse::BrowseRequest browse;
  browse.SetInt64(databrowse::BrowseRequest::kOpType, 2);
  App::GenericResp genericReply;
  App::GenericAsyncResp asyncReply;
  App::KWCentralIndexItemResp collectReply;

  struct Case {
    const char* path;
    std::function<CUrError()> call;
    // Points at the message the call is expected to send. It is compared after the call has run,
    // so the messages must live as long as the table.
    const LxMessageBase* sent;
  };
  // The message search has two roles: SubmitEraseReq sends it, and ConvertBrowseRequest later
  // reads its answer into it. The Erase entry is checked before that happens, as the loop goes
  // through the table in order.
  const std::vector<Case> cases = {
      {"/ws/SubmitCollectRequest", [&] { return client.SubmitProcessCollectReq(req, collectReply); }, &req},
      {"/ws/DeleteCollectResponse", [&] { return client.SubmitDeleteCollectResponse(req); }, &req},
      {"/ws/InsertNewItems", [&] { return client.SubmitWebServerRequest(req, "InsertNewItems"); }, &req},
      {"/ws/UpdateMetadata", [&] { return client.SubmitWebServerRequest(req, "UpdateMetadata"); }, &req},
      {"/ws/Office365/PopulateIdxStats",
       [&] { return client.SubmitWebServerRequest("Office365/PopulateIdxStats", stats, genericReply); },
       &stats},
      {"/ws/ProcessRetentionRules", [&] { return client.SubmitProcessRetentionRules(req); }, &req},
      {"/ws/Erase", [&] { return client.SubmitEraseReq(search); }, &search},
      {"/ws/DropDeletedSubclientItems",
       [&] { return client.SubmitDropDeletedSubclientItemsRequest(req); }, &req},
      {"/ws/ConvertBrowseRequest", [&] { return client.ConvertBrowseRequest(browse, search); },
       &browse},
      {"/ws/ProcessPreviewRetention",
       [&] { return client.ProcessCIPreviewRetention(req, asyncReply); }, &req},
  };
  // Asking for the child message is what puts it into the reply. The error stays empty, so the
  // answer counts as a success, and its presence in collectReply later shows that the reply was
  // read.
  App::KWCentralIndexItemResp okCollect;
  okCollect.GetMessage(App::KWCentralIndexItemResp::kError);
  Script("/ws/SubmitCollectRequest", okCollect);
  App::GenericResp okGeneric;
  okGeneric.SetInt64(App::GenericResp::kErrorCode, 0);
  Script("/ws/Office365/PopulateIdxStats", okGeneric);
  Script("/ws/ConvertBrowseRequest", search);
  // Status 3 with operation id 9. The 9 is looked for in asyncReply below, which shows that the
  // caller's reply was filled from the answer.
  Script("/ws/ProcessPreviewRetention", AsyncStatus(3, 9));

  // Each path belongs to one entry, so exactly one request must have reached it after the call.
  // The size is asserted because the next line reads the first element.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(c.call().IsError());
    const auto received = Received(c.path);
    ASSERT_EQ(1u, received.size());
    EXPECT_TRUE(received[0]->Equals(*c.sent)) << received[0]->ToString();
  }
  EXPECT_TRUE(collectReply.Has(App::KWCentralIndexItemResp::kError));
  EXPECT_EQ(9, asyncReply.GetInt64(App::GenericAsyncResp::kOperationId));
  EXPECT_EQ(4, search.GetInt64(DM2ContentIndexing::KWSearchReq::kSiteMode));
}

// Status 2 means still pending and 3 processed, so the poll asks twice. It waits once in between,
// for the configured 2000, and not again after the final answer.
TEST_F(WebServerOnLoopback, CollectStatusIsReadUntilItIsNoLongerPending) {
  Script("/ws/GetCollectStatus", AsyncStatus(2));
  Script("/ws/GetCollectStatus", AsyncStatus(3));
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kPollIntervalKey, "2000");
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  ASSERT_FALSE(client.PollCollectStatus(req, status, {}).IsError());
  EXPECT_EQ(App::PROCESSING_PROCESSED, status);
  const auto polls = Received("/ws/GetCollectStatus");
  ASSERT_EQ(2u, polls.size());
  // Looks at the second poll, to show that a repeated question carries the full request and not
  // just the first one.
  EXPECT_EQ("123_1700000000", polls[1]->GetString(App::KWCentralIndexItemReq::kRequestId));
  EXPECT_EQ((std::vector<unsigned>{2000}), clock.Sleeps());
  I2::Utils::ConfigStore::Instance().Clear(I2::Services::kPollIntervalKey);
}

// Counts connections as well as requests: the server is told to keep connections open, and however
// many calls follow, the count must stay at one.
TEST_F(WebServerOnLoopback, PollsAndSubmitsShareOneKeptConnection) {
  server.KeepConnections();
  App::KWCentralIndexItemResp okCollect;
  okCollect.GetMessage(App::KWCentralIndexItemResp::kError);
  Script("/ws/SubmitCollectRequest", okCollect);
  // Three pending answers and then a final one, so the first poll takes four requests. The 3 stays
  // as the repeating answer, which ends the second poll further down on its first question.
  for (int64_t status : {1, 2, 2, 3}) Script("/ws/GetCollectStatus", AsyncStatus(status));
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  App::KWCentralIndexItemResp collectReply;

  ASSERT_FALSE(client.PollCollectStatus(req, status, {}).IsError());
  EXPECT_EQ(4u, Received("/ws/GetCollectStatus").size());
  EXPECT_EQ(1u, server.Connections());

  // Requests not safe to repeat go on the same connection: only a
  // failure of theirs is never sent again.
  ASSERT_FALSE(client.SubmitProcessCollectReq(req, collectReply).IsError());
  ASSERT_FALSE(client.SubmitDeleteCollectResponse(req).IsError());
  ASSERT_FALSE(client.PollCollectStatus(req, status, {}).IsError());
  EXPECT_EQ(1u, Received("/ws/SubmitCollectRequest").size());
  EXPECT_EQ(1u, server.Connections());
}

// Pins down which operations count as mere questions. A changing operation wrongly listed among
// them could be sent again after a failure and take effect twice, so a new operation belongs in
// one of these two lists.
TEST_F(WebServerOnLoopback, OnlyQuestionsAreTakenAsSafeToRepeat) {
  for (const char* asks : {KwWebSrvrClient::kCollectStatus, KwWebSrvrClient::kIndexOperationStatus,
                           KwWebSrvrClient::kSearch, KwWebSrvrClient::kConvertBrowseRequest}) {
    EXPECT_TRUE(I2::WebServer::OnlyAsks(asks)) << asks;
  }
  for (const char* changes :
       {KwWebSrvrClient::kAddItems, KwWebSrvrClient::kDeleteItems, KwWebSrvrClient::kSubmitCollect,
        KwWebSrvrClient::kDeleteCollectResponse, KwWebSrvrClient::kRetentionRules,
        KwWebSrvrClient::kErase, KwWebSrvrClient::kDropDeletedSubclientItems,
        KwWebSrvrClient::kPreviewRetention, "InsertNewItems", "Office365/PopulateIdxStats"}) {
    EXPECT_FALSE(I2::WebServer::OnlyAsks(changes)) << changes;
  }
}

// The answer stays pending for good, so only the stop check can end this poll. It says stop when
// asked for the third time, by which point three questions have been sent: the check follows an
// answer. The caller's status keeps its initial value, as no final state was read.
TEST_F(WebServerOnLoopback, AStopCheckEndsThePoll) {
  Script("/ws/GetCollectStatus", AsyncStatus(1));
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  int asked = 0;
  const CUrError err = client.PollCollectStatus(req, status, [&] { return ++asked == 3; });
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(1003, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(3u, Received("/ws/GetCollectStatus").size());
  EXPECT_EQ(App::PROCESSING_NOT_STARTED, status);
}

// With an empty stop check the poll has to notice the shutdown of the service by itself. It ends
// with 1003, the same error a stop check leads to.
TEST_F(WebServerOnLoopback, AServiceShutdownEndsAPollWithoutStopCheck) {
  Script("/ws/GetCollectStatus", AsyncStatus(2));
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  // The service goes down while the poll waits to ask again; the second
  // question is never sent.
  clock.SetSleepHook([](unsigned) { I2::IdxLuceneDbManager::Instance()->InitiateShutdown(); });
  const CUrError err = client.PollCollectStatus(req, status, {});
  // The manager is shared by the whole process, so it is reset before the assertions. A failing
  // one returns from the test and would leave the service shut down for the tests after it.
  I2::IdxLuceneDbManager::Instance()->Reset();
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(1003, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(1u, Received("/ws/GetCollectStatus").size());
  EXPECT_EQ(App::PROCESSING_NOT_STARTED, status);
}

// The operation stays pending and there is no stop check, so the configured limit is what ends the
// wait, with error 22 where a stop gives 1003.
TEST_F(WebServerOnLoopback, AWaitWithoutStopCheckEndsAtThePollLimit) {
  Script("/ws/GetIndexOperationStatus", AsyncStatus(2, 5));
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kPollLimitKey, "30");
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_0, 50);
  App::GenericAsyncResp reply;
  const CUrError err = client.WaitForIndexOperationComplete(5, reply, {});
  // Cleared ahead of the assertions, because the setting is shared and a failed assertion would
  // leave the short limit in place.
  I2::Utils::ConfigStore::Instance().Clear(I2::Services::kPollLimitKey);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
  const auto polls = Received("/ws/GetIndexOperationStatus");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(5, polls[0]->GetInt64(App::GenericAsyncResp::kOperationId));
  // A limit of 30 holds six intervals of 5, which makes seven questions with the one at the start.
  // The check leaves room for one more.
  EXPECT_LE(polls.size(), 8u);  // 30 s of 5 s intervals
}

// An error code ends the wait even though the status, 2, still says pending. The wait itself
// succeeds: the failure is the operation's, and the caller finds it as code 13 in the reply. The
// stop check answers false each time, so it plays no part in ending the wait.
TEST_F(WebServerOnLoopback, AnOperationWaitEndsWhenTheOperationReportsAnError) {
  App::GenericAsyncResp failing = AsyncStatus(2, 8);
  failing.SetInt64(App::GenericAsyncResp::kErrorCode, 13);
  Script("/ws/GetIndexOperationStatus", AsyncStatus(1, 8));
  Script("/ws/GetIndexOperationStatus", failing);
  KwWebSrvrClient client(server.Url("/ws"), 50);
  App::GenericAsyncResp reply;
  ASSERT_FALSE(client.WaitForIndexOperationComplete(8, reply, [] { return false; }).IsError());
  EXPECT_EQ(13, reply.GetInt64(App::GenericAsyncResp::kErrorCode));
  EXPECT_EQ(2u, Received("/ws/GetIndexOperationStatus").size());
}

// Goes through the ways an answer can fail: an HTTP error status, a body that is no known message,
// and an error message where the reply was expected. All give error 22, and the text the server
// sent must reach the caller's error.
TEST_F(WebServerOnLoopback, FailedAnswersAreErrors) {
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::KWCentralIndexItemResp resp;
  App::GenericResp failed;
  failed.SetInt64(App::GenericResp::kErrorCode, 5);
  failed.SetString(App::GenericResp::kErrorMessage, "collection missing");

  Script("/ws/SubmitCollectRequest", 500, "oops");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(client.SubmitProcessCollectReq(req, resp)));
  // Without this the 500 would still be first in the queue and would answer the next call too.
  script.clear();
  Script("/ws/SubmitCollectRequest", 200, "<not-a-message/>");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(client.SubmitProcessCollectReq(req, resp)));
  script.clear();
  Script("/ws/SubmitCollectRequest", failed);  // an error answer in place of the reply
  const CUrError replaced = client.SubmitProcessCollectReq(req, resp);
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(replaced));
  EXPECT_NE(std::string::npos, replaced.AsString().find("collection missing"));
  Script("/ws/InsertNewItems", failed);
  const CUrError err = client.SubmitWebServerRequest(req, "InsertNewItems");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos, err.AsString().find("collection missing"));

  // The client is made after the URL is gone from the store, so it has no server to send to, and
  // the call must come back as an error.
  I2::Utils::ConfigStore::Instance().Clear(I2::Services::kWebServerUrlKey);
  KwWebSrvrClient nowhere(I2::KWWEBSRVR_INIT_MODE_2, 50);
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(nowhere.SubmitProcessRetentionRules(req)));
}

// An answer of `className` padded with an attribute its class does not
// know (skipped, as a newer peer's) to exactly `size` bytes.
std::string PaddedAnswer(const std::string& className, size_t size) {
  // For "App.GenericResp" the head is 22 bytes and the tail 3, so a size of 100 is reached with 75
  // bytes of padding. The size must be at least head plus tail, because the subtraction below is
  // unsigned and would wrap to a huge count.
  const std::string head = "<" + className + " pad=\"";
  const std::string tail = "\"/>";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// An answer is read within what its request can bring back: a status and
// what it says of the request. At the bound it is read; one byte over, it
// is an error, with or without a reply to read it into.
TEST_F(WebServerOnLoopback, AnAnswerIsReadWithinWhatItsRequestCanBringBack) {
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  const struct {
    const char* what;
    std::string path;
    std::string answerClass;
    std::function<CUrError()> call;
  } calls[] = {
      {"with a reply", "/ws/SubmitCollectRequest", "App.KWCentralIndexItemResp",
       [&] {
         App::KWCentralIndexItemResp resp;
         return client.SubmitProcessCollectReq(req, resp);
       }},
      {"without a reply", "/ws/InsertNewItems", "App.GenericResp",
       [&] { return client.SubmitWebServerRequest(req, "InsertNewItems"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    script.clear();
    // A first round with a small answer shows that the padded form is accepted as such, and puts a
    // request on record whose length the bound is worked out from.
    Script(c.path, 200, PaddedAnswer(c.answerClass, 100));
    ASSERT_FALSE(c.call().IsError());
    const size_t sent = server.Requests().back().body.size();
    // The bound grows with the request: a fixed allowance plus six bytes for each byte sent, so a
    // body of 300 bytes adds 1800. Measuring the real body keeps this right when the request
    // changes.
    const size_t bound = I2::Http::kStatusAnswerBytes + 6 * sent;
    // The exact bound, one byte more, and 50 MiB as an answer far beyond it. The expected error
    // number is 0 for the first size and 22 for the other two.
    for (const size_t size : {bound, bound + 1, size_t{50} << 20}) {
      SCOPED_TRACE(size);
      script.clear();
      Script(c.path, 200, PaddedAnswer(c.answerClass, size));
      const CUrError err = c.call();
      EXPECT_EQ(size <= bound ? 0 : 22, FXErrorUtil::GetErrNo(err)) << err.AsString();
    }
  }
}

// Fills every field of `message` at its longest: each text the longest term
// the index keeps, all of it characters XML must escape; each number its
// longest; each list `entries` entries long.
void FillAtLongest(LxMessageBase& message, size_t entries) {
  // A quotation mark takes six bytes as &quot; in XML, so each text grows to six times its length
  // when the message is written.
  const std::string longest(I2::Solr::kMaxValueBytes, '"');
  for (const FieldSchema& field : message.GetSchema().fields) {
    switch (field.kind) {
      case FieldKind::Text:
        message.SetString(field.id, longest);
        break;
      case FieldKind::Int32:
        // The smallest values are the longest to write because of the sign: 11 characters for 32
        // bits and 20 for 64.
        message.SetInt64(field.id, INT32_MIN);
        break;
      case FieldKind::Int64:
        message.SetInt64(field.id, INT64_MIN);
        break;
      case FieldKind::Message:
        // Goes down into the child message, so the classes filled this way must not contain
        // themselves, or the recursion would not end.
        FillAtLongest(message.GetMessage(field.id), entries);
        break;
      case FieldKind::MessageList:
        // The same count holds at each level, so nested lists multiply: two entries that each hold
        // a list of two make four inner entries.
        for (size_t i = 0; i < entries; ++i) FillAtLongest(message.AddToList(field.id), entries);
        break;
      // Fields of other kinds are left unset and add nothing to the size.
      default:
        break;
    }
  }
}

// A search's answer is read within what its page may hold: the items it
// asks for, every field at its longest, and a status. The fullest such
// answer, padded to the bound, is read; one byte more is refused before
// it is parsed.
TEST_F(WebServerOnLoopback, ASearchAnswerIsReadWithinWhatItsPageMayHold) {
  using DM2ContentIndexing::GResultItem;
  using DM2ContentIndexing::KWSearchReq;
  using DM2ContentIndexing::KWSearchResp;
  using DM2ContentIndexing::ResultSet;
  using DM2ContentIndexing::SearchParameters;
  using DM2ContentIndexing::SearchProcessingInfo;
  // Builds the fullest answer for several page sizes and field lists and holds it against
  // SearchAnswerBytes, so the limit is shown to be wide enough for real answers as well as exact
  // to the byte.
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  const struct {
    const char* what;
    int64_t pageSize;
    std::string fieldList;  // empty: none sent
    // Follows the field list: two listed fields allow two pairs. Without a list an item may carry
    // as many as its class has fields, so the schema's own count is used.
    size_t customFields;    // the custom name-value pairs an item may carry
  } cases[] = {
      {"one item, two fields listed", 1, "FAST_URL,JOBID", 2},
      {"two items, two fields listed", 2, "FAST_URL,JOBID", 2},
      {"one item, no field list", 1, "", GResultItem::Schema().fields.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KWSearchReq req;
    LxMessageBase& info = req.GetMessage(KWSearchReq::kProcessingInfo);
    info.SetInt64(SearchProcessingInfo::kPageSize, c.pageSize);
    // The list is sent as a name and value pair among the search parameters. For the case without
    // a list the parameter is left out altogether, which is different from sending it empty.
    if (!c.fieldList.empty()) {
      LxMessageBase& param = info.AddToList(SearchProcessingInfo::kSearchParams);
      param.SetString(SearchParameters::kParam, "RESPONSE_FIELD_LIST");
      param.SetString(SearchParameters::kValue, c.fieldList);
    }
    const size_t bound = I2::WebServer::SearchAnswerBytes(req);
    KWSearchResp full;
    for (int64_t i = 0; i < c.pageSize; ++i) {
      FillAtLongest(full.GetMessage(KWSearchResp::kResultSet).AddToList(ResultSet::kItems),
                    c.customFields);
    }
    // Whatever follows the last '>' is cut off, so that the closing bracket is the final character
    // and the blanks below can go in directly before it.
    std::string fullest = full.ToXml();
    while (!fullest.empty() && fullest.back() != '>') fullest.pop_back();
    // Asserted, since the padding below is computed as size minus body size. A body already over
    // the bound would make that unsigned difference wrap.
    ASSERT_LE(fullest.size(), bound);
    for (const size_t size : {bound, bound + 1}) {
      SCOPED_TRACE(size);
      std::string body = fullest;
      // Blanks before the closing tag's '>' keep the answer what it was.
      body.insert(body.size() - 1, size - body.size(), ' ');
      script.clear();
      Script("/ws/Search", 200, body);
      KWSearchResp resp;
      const CUrError err = client.SendKwSearchReq(req, resp);
      EXPECT_EQ(size <= bound ? 0 : 22, FXErrorUtil::GetErrNo(err)) << err.AsString();
      // A refused answer must leave no items behind. The result set is looked up with FindMessage
      // first, because it may be missing then, and a missing set counts as 0 items.
      EXPECT_EQ(size <= bound ? static_cast<size_t>(c.pageSize) : 0u,
                resp.FindMessage(KWSearchResp::kResultSet) != nullptr
                    ? resp.GetMessage(KWSearchResp::kResultSet).ListSize(ResultSet::kItems)
                    : 0u);
    }
  }
  // A search that names no page size may bring back the largest page the
  // setting allows.
  KWSearchReq unpaged;
  KWSearchReq largest;
  // Naming the largest page explicitly must give the same bound as naming none.
  largest.GetMessage(KWSearchReq::kProcessingInfo)
      .SetInt64(SearchProcessingInfo::kPageSize, I2::Services::kMaxSearchPageSize);
  EXPECT_EQ(I2::WebServer::SearchAnswerBytes(largest), I2::WebServer::SearchAnswerBytes(unpaged));
}

// A search answer lists no more result items than its page asks for,
// however small the items: one that lists more is an error and none of its
// items is taken.
TEST_F(WebServerOnLoopback, ASearchAnswerListsNoMoreItemsThanItsPage) {
  using DM2ContentIndexing::GResultItem;
  using DM2ContentIndexing::KWSearchReq;
  using DM2ContentIndexing::KWSearchResp;
  using DM2ContentIndexing::ResultSet;
  using DM2ContentIndexing::SearchProcessingInfo;
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq req;
  req.GetMessage(KWSearchReq::kProcessingInfo).SetInt64(SearchProcessingInfo::kPageSize, 3);
  // The page asks for three items, so 3 is the last count accepted and 4 the first refused. With
  // 1000, the refusal must also hold for an answer far over the page.
  for (const size_t items : {size_t{3}, size_t{4}, size_t{1000}}) {
    SCOPED_TRACE(items);
    KWSearchResp answer;
    for (size_t i = 0; i < items; ++i) {
      // Each item carries a single number, which keeps the answer short, so that it is the count
      // of items that is tested and not the bytes.
      answer.GetMessage(KWSearchResp::kResultSet)
          .AddToList(ResultSet::kItems)
          .SetInt64(GResultItem::kJobId, static_cast<int64_t>(i));
    }
    script.clear();
    Script("/ws/Search", answer);
    KWSearchResp resp;
    const CUrError err = client.SendKwSearchReq(req, resp);
    EXPECT_EQ(items <= 3 ? 0 : 22, FXErrorUtil::GetErrNo(err)) << err.AsString();
    // Null when the response holds no result set, which is counted as no items taken.
    const LxMessageBase* set = resp.FindMessage(KWSearchResp::kResultSet);
    EXPECT_EQ(items <= 3 ? items : 0u, set != nullptr ? set->ListSize(ResultSet::kItems) : 0u);
  }
}

// An answer the message parser would refuse for its size is not read past
// that size, whatever the page would allow.
TEST_F(WebServerOnLoopback, NoAnswerIsReadPastWhatTheParserTakes) {
  using DM2ContentIndexing::KWSearchReq;
  using DM2ContentIndexing::KWSearchResp;
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  KWSearchReq unpaged;  // its page may hold more than the parser takes
  // The test rests on this: the page's bound must lie above the parser's limit, or the page would
  // be what refuses the longer answer and the parser's limit would go untested.
  ASSERT_GT(I2::WebServer::SearchAnswerBytes(unpaged), kMaxXmlBytes);
  // An answer without content, cut back to its last '>' so that the place for the padding can be
  // found from the end.
  std::string empty = KWSearchResp().ToXml();
  while (!empty.empty() && empty.back() != '>') empty.pop_back();
  for (const size_t size : {kMaxXmlBytes, kMaxXmlBytes + 1}) {
    SCOPED_TRACE(size);
    std::string body = empty;
    // Blanks before the element's end keep the answer what it was.
    const size_t end = body.size() - (body.compare(body.size() - 2, 2, "/>") == 0 ? 2 : 1);
    body.insert(end, size - body.size(), ' ');
    script.clear();
    Script("/ws/Search", 200, body);
    // The script holds its own copy, so this one of several bytes more or less than the parser's
    // limit is given up before the call adds further copies.
    body = std::string();
    KWSearchResp resp;
    const CUrError err = client.SendKwSearchReq(unpaged, resp);
    if (size <= kMaxXmlBytes) {
      EXPECT_FALSE(err.IsError()) << err.AsString();
    } else {
      // The error number alone would not tell who refused the answer. The text shows that reading
      // stopped at the limit, before the parser saw the body.
      EXPECT_NE(std::string::npos, err.AsString().find("larger than the request may read"))
          << err.AsString();
    }
  }
}

// The web server's URL may carry the credentials libcurl sends; they go to
// the server and nowhere else.
TEST_F(WebServerOnLoopback, APasswordInTheUrlReachesNeitherTheLogNorTheErrorText) {
  // The URL is put together by hand from the server's port, since the credentials have to stand in
  // front of the host. It replaces the one the fixture stored.
  I2::Utils::ConfigStore::Instance().Set(
      I2::Services::kWebServerUrlKey,
      "http://user:PW@127.0.0.1:" + std::to_string(server.Port()) + "/ws");
  App::KWCentralIndexItemReq req = CollectRequest();
  App::KWCentralIndexItemResp resp;
  App::GenericResp failed;
  failed.SetInt64(App::GenericResp::kErrorCode, 5);
  failed.SetString(App::GenericResp::kErrorMessage, "collection missing");
  // Three different failures, each with an error text of its own, so the credentials have to be
  // kept out of each of them.
  const struct {
    const char* what;
    int status;
    std::string body;
  } cases[] = {
      {"HTTP 500", 500, "oops"},
      {"unreadable answer", 200, "<not-a-message/>"},
      {"error answer", 200, failed.ToXml()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script.clear();
    Script("/ws/SubmitCollectRequest", c.status, c.body);
    // Opened before the client is made, so that anything logged during construction is searched
    // too.
    EvDebugCapture capture;
    KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
    const CUrError err = client.SubmitProcessCollectReq(req, resp);
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
    // The error text and the captured log lines are joined, so one search covers both places. The
    // masked form must be present as well: the host stays readable for whoever reads the log.
    std::string written = err.AsString();
    for (const EvLogLine& line : capture.Lines()) written += "\n" + line.text;
    EXPECT_EQ(std::string::npos, written.find("PW")) << written;
    EXPECT_NE(std::string::npos, written.find("http://***@127.0.0.1:")) << written;
    ASSERT_FALSE(server.Requests().empty());
    // Masking must affect the texts alone. The server still has to receive the credentials in the
    // request's header.
    EXPECT_EQ("Basic dXNlcjpQVw==", server.Requests().back().headers.at("authorization"));
  }
}

// An answer that carries an error code is a failure whatever its class,
// also where the operation reads no reply or reads one of another class.
TEST_F(WebServerOnLoopback, AnswersCarryingAnErrorCodeOfAnyClassAreErrors) {
  // Each answer is tried twice: on an operation that reads no reply, where only an error in it may
  // fail the call, and on one that expects a reply of another class.
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::GenericAsyncResp asyncError = AsyncStatus(3);
  asyncError.SetInt64(App::GenericAsyncResp::kErrorCode, 7);
  Common::Ack ackError;
  // The lower 32 bits of this value are all zero, so code that cut it down to 32 bits would see 0
  // and take the answer for a success.
  ackError.SetInt64(Common::Ack::kErrorCode, int64_t{1} << 32);
  Common::Ack ackText;
  // Has a text but no code, which must count as an error just the same.
  ackText.SetString(Common::Ack::kErrorMessage, "refused");
  DM2ContentIndexing::Error searchError;
  searchError.SetInt64(DM2ContentIndexing::Error::kErrorCode, -1);
  App::GenericAsyncResp asyncOk = AsyncStatus(3);
  // A code that is present but 0 is no error, so a test for the field alone would be wrong.
  asyncOk.SetInt64(App::GenericAsyncResp::kErrorCode, 0);
  const struct {
    const char* name;
    const LxMessageBase* answer;
    bool fails;
  } cases[] = {
      {"async answer with an error code", &asyncError, true},
      {"acknowledgement with a code beyond 32 bits", &ackError, true},
      {"acknowledgement with an error text", &ackText, true},
      {"search error", &searchError, true},
      {"async answer without an error", &asyncOk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.clear();
    Script("/ws/InsertNewItems", *c.answer);
    Script("/ws/SubmitCollectRequest", *c.answer);
    const CUrError plain = client.SubmitWebServerRequest(req, "InsertNewItems");
    EXPECT_EQ(c.fails ? 22 : 0, FXErrorUtil::GetErrNo(plain)) << plain.AsString();
    if (c.fails) {
      // The error names the class of the answer, which tells a reader what was sent in place of a
      // plain acknowledgement.
      EXPECT_NE(std::string::npos, plain.AsString().find(c.answer->GetClassName()));
    }
    // In place of a reply of another class.
    App::KWCentralIndexItemResp resp;
    // Fails for each case, the one without an error included: an answer of another class cannot be
    // read as the collect reply.
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(client.SubmitProcessCollectReq(req, resp)));
  }
}

// A collect status is read whole and must be one the gateway knows; an
// answer with an error code or without a status is no "processed".
TEST_F(WebServerOnLoopback, CollectStatusAnswersThatAreNotAKnownStateAreErrors) {
  // Says processed and reports an error at once. The error must win, or failed work would be taken
  // as done.
  App::GenericAsyncResp processedWithError = AsyncStatus(3);
  processedWithError.SetInt64(App::GenericAsyncResp::kErrorCode, 5);
  App::GenericAsyncResp noStatus;
  noStatus.SetInt64(App::GenericAsyncResp::kOperationId, 4);
  // The first value is 2^32 + 3: cut to 32 bits it would read as 3, which means processed. The
  // expected texts show the number in full, so they also prove that it was read whole.
  const struct {
    const char* name;
    App::GenericAsyncResp answer;
    const char* text;
  } cases[] = {
      {"status above 32 bits", AsyncStatus(4294967299ll), "Unknown collect status [4294967299]"},
      {"negative status", AsyncStatus(-1), "Unknown collect status [-1]"},
      {"status beyond the known ones", AsyncStatus(5), "Unknown collect status [5]"},
      {"processed with an error code", processedWithError, "answered error [5]"},
      {"no status", noStatus, "no status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.clear();
    Script("/ws/GetCollectStatus", c.answer);
    // Requests of earlier cases are still on record, so the check below compares with this count
    // and not with 1.
    const size_t before = Received("/ws/GetCollectStatus").size();
    KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
    App::KWCentralIndexItemReq req = CollectRequest();
    // Starts from a value other than processed, so that a status written by mistake would show.
    App::ProcessingStatus status = App::PROCESSING_QUEUED;
    const CUrError err = client.PollCollectStatus(req, status, {});
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
    EXPECT_NE(std::string::npos, err.AsString().find(c.text)) << err.AsString();
    EXPECT_EQ(App::PROCESSING_QUEUED, status);
    // Decided on the first answer: nothing waited for.
    EXPECT_EQ(before + 1, Received("/ws/GetCollectStatus").size());
    EXPECT_TRUE(clock.Sleeps().empty());
  }
  // An operation wait without a status is unreadable too.
  Script("/ws/GetIndexOperationStatus", noStatus);
  // The answer names operation 4, the one waited for, so the missing status is the one thing wrong
  // with it.
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::GenericAsyncResp reply;
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(client.WaitForIndexOperationComplete(4, reply, {})));
}

// A newer peer, or a proxy in between, may add attributes: the answer is
// read for what it holds, and what was skipped is logged once per answer.
TEST_F(WebServerOnLoopback, AttributesAnAnswerClassDoesNotKnowAreSkippedAndLogged) {
  // The debug level belongs to the process, so it is kept here and put back right after the three
  // calls, ahead of the checks.
  const int savedLevel = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(3);
  EvDebugCapture capture;
  // Two attributes here are unknown to the class, errorMessage and addedLater. They must appear
  // together in one log line, which is why that line is counted once with the number 2 in it.
  Script("/ws/GetCollectStatus", 200,
         "<App.GenericAsyncResp status=\"3\" errorMessage=\"\" addedLater=\"1\"/>");
  Script("/ws/InsertNewItems", 200, "<App.GenericResp errorCode=\"0\" traceId=\"t-1\"/>");
  // The unknown attribute must not hide the rest: code 7 and its text still make the call fail.
  Script("/ws/UpdateMetadata", 200,
         "<App.GenericResp errorCode=\"7\" errorMessage=\"full\" traceId=\"t-2\"/>");
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status = App::PROCESSING_NOT_STARTED;
  const CUrError polled = client.PollCollectStatus(req, status, {});
  const CUrError inserted = client.SubmitWebServerRequest(req, "InsertNewItems");
  const CUrError updated = client.SubmitWebServerRequest(req, "UpdateMetadata");
  EvDebug::SetDebugLevel(savedLevel);

  EXPECT_FALSE(polled.IsError()) << polled.AsString();
  EXPECT_EQ(App::PROCESSING_PROCESSED, status);
  EXPECT_FALSE(inserted.IsError()) << inserted.AsString();
  // What the answer does carry still counts.
  EXPECT_NE(std::string::npos, updated.AsString().find("full"));
  EXPECT_EQ(1u, capture.Count("Skipped 2 attribute(s) that [App::GenericAsyncResp]"));
  EXPECT_TRUE(capture.Contains("App.GenericAsyncResp@errorMessage"));
  // Two answers of this class came in, each with one unknown attribute, so there are two lines:
  // one per answer, not one per class.
  EXPECT_EQ(2u, capture.Count("that [App::GenericResp] does not know"));
}

TEST_F(WebServerOnLoopback, ATextXmlCannotCarryIsSentAsReplacementAndLogged) {
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  // The byte 0x01 is a control character that XML 1.0 does not allow. It arrives as U+FFFD, three
  // bytes in UTF-8, so the 14 bytes set here are 16 when read back, and the log must mention the
  // replacement.
  req.SetString(App::KWCentralIndexItemReq::kLogPath, std::string("/data/bad\x01name", 14));
  EvDebugCapture capture;
  ASSERT_FALSE(client.SubmitWebServerRequest(req, "UpdateMetadata").IsError());
  const auto received = Received("/ws/UpdateMetadata");
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ("/data/bad\xEF\xBF\xBDname",
            received[0]->GetString(App::KWCentralIndexItemReq::kLogPath));
  EXPECT_TRUE(capture.Contains("U+FFFD"));
}

// Requests of very different sizes, one after the other on one thread,
// each carry exactly their own message's text.
TEST_F(WebServerOnLoopback, EachRequestCarriesOnlyItsOwnText) {
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 50);
  std::vector<App::KWCentralIndexItemReq> sent;
  // Long and short paths take turns, so that text left over from a long request would show up at
  // the end of a shorter one after it. The empty path is the extreme case, right after the
  // longest.
  for (const size_t pathBytes : {size_t{40000}, size_t{10}, size_t{400000}, size_t{0}, size_t{3000}}) {
    App::KWCentralIndexItemReq req = CollectRequest();
    req.SetString(App::KWCentralIndexItemReq::kLogPath, std::string(pathBytes, 'l'));
    ASSERT_FALSE(client.SubmitWebServerRequest(req, "UpdateMetadata").IsError());
    sent.push_back(req);
  }
  const std::vector<LoopbackHttpServer::Request> seen = server.Requests();
  ASSERT_EQ(sent.size(), seen.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    // Compares the raw body with a fresh serialization of the kept copy, byte for byte, as a
    // parsed comparison could overlook trailing text.
    std::string expected;
    ASSERT_FALSE(sent[i].Serialize(expected).IsError());
    EXPECT_EQ(expected, seen[i].body) << i;
  }
}

// The waiting work of a request runs once while the web server has not
// answered yet (the server holds its answer until it ran, or gives up with
// 409 long after), whether the answer is a success or a failure; without a
// URL nothing is sent and it runs all the same. What the server answered
// is judged by its own record: an error's text holds the server's URL, and
// so its port.
TEST(WebServerWaitingWork, RunsOnceWhileTheAnswerIsAwaited) {
  // Guards ran and answered, which the test's thread and the server's handler share.
  std::mutex mutex;
  std::condition_variable cv;
  bool ran = false;
  std::vector<int> answered;
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
    std::unique_lock<std::mutex> lock(mutex);
    // The handler holds its answer back until the work has run. Were the work run only after the
    // answer, this would time out after 30 seconds and give 409, which fails the check of
    // answered. Waiting releases the mutex, so the work can take it to set ran.
    const bool seen = cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran; });
    const int status = !seen ? 409 : r.target == "/ws/Refused" ? 500 : 200;
    answered.push_back(status);
    return LoopbackHttpServer::Reply{status, "text/xml", "", {}};
  });
  KwWebSrvrClient client(server.Url("/ws"), 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  const struct {
    const char* operation;
    int status;
  } cases[] = {{"UpdateMetadata", 200}, {"Refused", 500}};
  for (const auto& c : cases) {
    {
      // Both are reset under the lock before each case, or the second request would find ran still
      // set from the first and not wait at all.
      std::lock_guard<std::mutex> lock(mutex);
      ran = false;
      answered.clear();
    }
    int runs = 0;
    // runs is counted separately from ran, because a flag could not show work that ran twice.
    const CUrError err = client.SubmitWebServerRequest(req, c.operation, [&] {
      ++runs;
      std::lock_guard<std::mutex> lock(mutex);
      ran = true;
      cv.notify_all();
    });
    EXPECT_EQ(c.status != 200, err.IsError()) << c.operation << ": " << err.AsString();
    EXPECT_EQ(1, runs) << c.operation;
    // The handler writes to answered from the server's side, so it is read under the lock too.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::vector<int>{c.status}, answered) << c.operation;
  }
  // An empty URL leaves nothing to send to. The call fails, yet the work must still have run once,
  // since callers count on it whatever the outcome.
  KwWebSrvrClient nowhere(std::string(), 50);
  int runs = 0;
  EXPECT_TRUE(nowhere.SubmitWebServerRequest(req, "UpdateMetadata", [&runs] { ++runs; }).IsError());
  EXPECT_EQ(1, runs);
}

TEST_F(WebServerOnLoopback, OperationNamesArePercentEncodedBySegment) {
  KwWebSrvrClient client(server.Url("/base"), 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  // The slash keeps its meaning as a separator, while the characters within a segment are encoded:
  // a blank becomes %20, '?' becomes %3F and '=' becomes %3D. Left as it is, the '?' would start a
  // query and cut the operation's name short.
  EXPECT_FALSE(client.SubmitWebServerRequest(req, "kwwebservice.svc/Process Rules?x=1").IsError());
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("/base/kwwebservice.svc/Process%20Rules%3Fx%3D1", server.Requests()[0].target);
}

TEST_F(WebServerOnLoopback, ItemsAreGatheredAndSentInOrderPerApplication) {
  // The 3 is the number of items gathered before they are sent, so the first two calls must leave
  // the server without a request.
  KwWebSrvrClient client(I2::KWWEBSRVR_INIT_MODE_2, 3);
  App::KWCentralIndexItem a, b, c, d;
  a.SetString(App::KWCentralIndexItem::kKey, "a");
  b.SetString(App::KWCentralIndexItem::kKey, "b");
  c.SetString(App::KWCentralIndexItem::kKey, "c");
  d.SetString(App::KWCentralIndexItem::kKey, "d");
  ASSERT_FALSE(client.AddItem(4294967295ul, a).IsError());
  ASSERT_FALSE(client.AddItem(4294967295ul, b).IsError());
  EXPECT_TRUE(server.Requests().empty());
  ASSERT_FALSE(client.DeleteItem(4294967295ul, c).IsError());  // the third item sends all
  // Belongs to another application and is alone in its batch, so it stays with the client until
  // the flush.
  ASSERT_FALSE(client.AddItem(7, d).IsError());
  ASSERT_FALSE(client.Flush().IsError());
  ASSERT_FALSE(client.Flush().IsError());  // nothing left: nothing sent

  const auto requests = server.Requests();
  // Items a and b go out as one AddItems, c as DeleteItems, and d as a further AddItems after the
  // flush. Adds and deletes cannot share a request, and their order must hold.
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/ws/AddItems", requests[0].target);
  EXPECT_EQ("/ws/DeleteItems", requests[1].target);
  EXPECT_EQ("/ws/AddItems", requests[2].target);
  const auto adds = Received("/ws/AddItems");
  EXPECT_EQ(2u, adds[0]->ListSize(App::KWCentralIndexItemReq::kItems));
  // The application id 4294967295 has all 32 bits set and is sent as the signed value -1.
  EXPECT_EQ(-1, adds[0]->GetMessage(App::KWCentralIndexItemReq::kApp)
                    .GetInt64(KwEntities::GenericEntity::kSubclientId));
  EXPECT_EQ("d", adds[1]->ListAt(App::KWCentralIndexItemReq::kItems, 0)
                     .GetString(App::KWCentralIndexItem::kKey));
}

// Mode 3 falls back to the web server as long as no gateway URL is set. The gateway's address is
// only read back and nothing is sent to it, so no server needs to stand behind it.
TEST_F(WebServerOnLoopback, ModeThreeSendsToTheLocalGatewayWhenOneIsInstalled) {
  EXPECT_FALSE(KwWebSrvrClient::isLocalIndexGateWayInstalled());
  KwWebSrvrClient before(I2::KWWEBSRVR_INIT_MODE_3, 11, 50);
  EXPECT_EQ(server.Url("/ws"), before.getWebServerURL());
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kLocalGatewayUrlKey, "http://gw:8090/gw/");
  EXPECT_TRUE(KwWebSrvrClient::isLocalIndexGateWayInstalled());
  // The trailing slash of the setting is dropped, so that an operation's path can be appended with
  // a single one.
  EXPECT_EQ("http://gw:8090/gw", KwWebSrvrClient::getLocalIndexGatewayUrl());
  KwWebSrvrClient gateway(I2::KWWEBSRVR_INIT_MODE_3, 11, 50);
  EXPECT_EQ("http://gw:8090/gw", gateway.getWebServerURL());
  // Mode 2 keeps to the web server even with a gateway installed.
  KwWebSrvrClient webServer(I2::KWWEBSRVR_INIT_MODE_2, 50);
  EXPECT_EQ(server.Url("/ws"), webServer.getWebServerURL());
}

// ---- the recording double ----

TEST(WebServerRecordingService, RecordsClientsCallsAndOverloadsAndScriptsAnswers) {
  // Created ahead of the clients, so that it records their construction and takes their calls.
  // Nothing goes over the network, which is why the target URL can be made up.
  I2::WebServer::RecordingService web;
  web.Reply(KwWebSrvrClient::kCollectStatus, AsyncStatus(3));
  // Scripts are kept by operation name. An operation with none, like UpdateMetadata below,
  // succeeds and is still recorded.
  web.Fail("PopulateExchangeIdxStats", FXERR(22, "scripted"));
  I2::Utils::ManualClock clock;
  I2::Utils::ScopedClock useClock(clock);

  KwWebSrvrClient byMode(I2::KWWEBSRVR_INIT_MODE_3, 42, 50);
  KwWebSrvrClient byUrl("http://target/", 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status;
  ASSERT_FALSE(byMode.PollCollectStatus(req, status, {}).IsError());
  EXPECT_EQ(App::PROCESSING_PROCESSED, status);
  Indexing::ExchangeIdxStatsReq stats;
  App::GenericResp reply;
  EXPECT_TRUE(byUrl.SubmitWebServerRequest("PopulateExchangeIdxStats", stats, reply).IsError());
  EXPECT_FALSE(byUrl.SubmitWebServerRequest(req, "UpdateMetadata").IsError());

  // Clients are listed in the order they were made, each with the arguments of its constructor.
  // The URL is recorded as given, with its trailing slash.
  const auto clients = web.Clients();
  ASSERT_EQ(2u, clients.size());
  EXPECT_EQ(I2::WebServer::ClientInfo::kByModeAndClient, clients[0].made);
  EXPECT_EQ(I2::KWWEBSRVR_INIT_MODE_3, clients[0].mode);
  EXPECT_EQ(42u, clients[0].clientId);
  EXPECT_EQ(50u, clients[0].value);
  EXPECT_EQ(I2::WebServer::ClientInfo::kByUrl, clients[1].made);
  EXPECT_EQ("http://target/", clients[1].baseUrl);

  const auto calls = web.Calls();
  // The poll, the call that failed by script and the plain submit: a failed call is recorded like
  // the others.
  ASSERT_EQ(3u, calls.size());
  // The instance ties a call to the client that made it, which tells two clients with equal
  // arguments apart.
  EXPECT_EQ(clients[0].instance, calls[0].client.instance);
  EXPECT_TRUE(calls[1].expectsReply);
  EXPECT_EQ("UpdateMetadata", calls[2].operation);
  EXPECT_FALSE(calls[2].expectsReply);
  EXPECT_TRUE(calls[2].request->Equals(req));

  // A recording service has no wire to wait on: waiting work runs first.
  int runs = 0;
  EXPECT_FALSE(byUrl.SubmitWebServerRequest(req, "UpdateMetadata", [&runs] { ++runs; }).IsError());
  EXPECT_EQ(1, runs);
  EXPECT_EQ(4u, web.Calls().size());
}

// A reply scripted for a call that reads no answer fails it as the wire
// does when it carries an error; a call that reads one takes it as it is.
TEST(WebServerRecordingService, AScriptedErrorAnswerFailsACallThatReadsNoAnswer) {
  App::GenericResp coded;
  coded.SetInt64(App::GenericResp::kErrorCode, 5);
  App::GenericResp texted;
  texted.SetString(App::GenericResp::kErrorMessage, "refused");
  App::GenericResp clean;
  clean.SetInt64(App::GenericResp::kErrorCode, 0);
  // One script, two outcomes: plainErrNo is what the call without a reply returns. The call with a
  // reply succeeds in each case and hands over the answer, error included, for the caller to
  // judge.
  const struct {
    const char* name;
    const App::GenericResp* answer;
    int plainErrNo;
  } cases[] = {
      {"error code", &coded, 22},
      {"error text", &texted, 22},
      {"no error", &clean, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, so that no script or record carries over.
    I2::WebServer::RecordingService web;
    web.Reply("ProcessExchangeIdxReparation", *c.answer);
    KwWebSrvrClient client("http://target/", 50);
    App::ExchangeIdxReparationReq req;
    const CUrError plain = client.SubmitWebServerRequest(req, "ProcessExchangeIdxReparation");
    EXPECT_EQ(c.plainErrNo, FXErrorUtil::GetErrNo(plain)) << plain.AsString();
    App::GenericResp reply;
    EXPECT_FALSE(
        client.SubmitWebServerRequest("ProcessExchangeIdxReparation", req, reply).IsError());
    EXPECT_TRUE(reply.Equals(*c.answer));
  }
}

TEST(WebServerRecordingService, OperationsWithoutAScriptGoToTheCatchAllHandler) {
  I2::WebServer::RecordingService web;
  web.Reply(KwWebSrvrClient::kCollectStatus, AsyncStatus(3));
  std::vector<std::string> others;
  // The reply is null for a call that reads no answer, so a handler has to check it before filling
  // it in.
  web.HandleOthers([&others](const LxMessageBase& request, LxMessageBase* reply) {
    others.push_back(request.GetClassName());
    return reply != nullptr ? reply->FromPeerXml("<App.GenericResp errorCode=\"4\"/>")
                            : CUrError::Success();
  });
  KwWebSrvrClient client("http://target/", 50);
  App::KWCentralIndexItemReq req = CollectRequest();
  App::ProcessingStatus status;
  ASSERT_FALSE(client.PollCollectStatus(req, status, {}).IsError());
  App::GenericResp reply;
  Indexing::ExchangeIdxStatsReq stats;
  ASSERT_FALSE(client.SubmitWebServerRequest("PopulateExchangeIdxStats", stats, reply).IsError());
  EXPECT_EQ(4, reply.GetInt64(App::GenericResp::kErrorCode));
  // The poll had a script of its own and must not show up here, so the statistics request is the
  // one entry.
  EXPECT_EQ((std::vector<std::string>{stats.GetClassName()}), others);
  // Takes the handler away as well: the next call succeeds without it, and the list stays at one
  // entry.
  web.Clear();
  EXPECT_FALSE(client.SubmitWebServerRequest(req, "UpdateMetadata").IsError());
  EXPECT_EQ(1u, others.size());
}

}  // namespace
