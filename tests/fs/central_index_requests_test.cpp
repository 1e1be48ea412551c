// The requests of the file-system family as the web server receives them:
// item adds, deletes and flushes through the application's client, the
// collect request of one action log, and the job-commit requests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/app.h"
#include "platform/messages/app_processing_status.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::KWCentralIndexOptions;
using App::NameValueMap;
using App::NameValueMaps;
using Pairs = testing::NameValuePairs;
using testing::PairsOf;

// Returns -999 when the request has no application entity, so a missing sub-message shows up as a
// failed comparison instead of a null dereference. FindMessage only looks; it does not create the
// sub-message as GetMessage does.
int64_t AppIdOf(const LxMessageBase& req) {
  const LxMessageBase* app = req.FindMessage(KWCentralIndexItemReq::kApp);
  return app != nullptr ? app->GetInt64(KwEntities::GenericEntity::kSubclientId) : -999;
}

// The key doubles as the FileName value, so a test can follow one string through both the key
// field and the value pairs. The pairs are appended in the order FileName, Size, and the flush
// test compares them in that order.
KWCentralIndexItem FileItem(const std::string& key) {
  KWCentralIndexItem item;
  item.SetString(KWCentralIndexItem::kKey, key);
  item.SetInt64(KWCentralIndexItem::kDataType, CentralIndex::kDataTypeFile);
  CentralIndex::AppendPair(item.GetMessage(KWCentralIndexItem::kValue), "FileName", key);
  CentralIndex::AppendPair(item.GetMessage(KWCentralIndexItem::kValue), "Size", "12");
  return item;
}

// The factory hands back a raw pointer of a more general type, which the unique_ptr takes over.
// The dynamic_cast gives null if the factory made anything other than an IdxLuceneFSApp.
std::unique_ptr<IdxLuceneFSApp> UnixApp() {
  return std::unique_ptr<IdxLuceneFSApp>(
      dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(17)));
}

// Pins the numbers that identify each message class. In every row the top byte of the class id
// repeats the module: 0x1e2c8dfb belongs to module 0x1e, 0x128c0c7a to module 0x12.
TEST(CentralIndexRequestTest, MessageTypesAndAccessorClassIds) {
  struct Case {
    std::unique_ptr<LxMessageBase> message;
    uint32_t module;
    uint32_t type;
    uint32_t classId;
  };
  Case cases[] = {
      {std::make_unique<KWCentralIndexItemReq>(), 0x1e, 0x1ee, 0x1e2c8dfb},
      {std::make_unique<KWCentralIndexOptions>(), 0x1e, 0x666, 0x1e35c68e},
      {std::make_unique<KwEntities::GenericEntity>(), 0x12, 0x2e, 0x128c0c7a},
      {std::make_unique<KWCentralIndexItem>(), 0x1e, 0x1ec, 0x1eb2eba3},
      {std::make_unique<NameValueMaps>(), 0x1e, 0x1eb, 0x1e606d3d},
      {std::make_unique<NameValueMap>(), 0x1e, 0x1ea, 0x1ed9d1f6},
      {std::make_unique<App::KWCentralIndexItemResp>(), 0x1e, 0x1ef, 0x1e653213},
      {std::make_unique<App::GenericResp>(), 0x1e, 0x63b, 0x1ef2be27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message->GetClassName());
    EXPECT_EQ(c.message->GetSchema().module, c.module);
    EXPECT_EQ(c.message->GetSchema().type, c.type);
    EXPECT_EQ(c.message->getTagID(), c.classId);
    // The module and type alone must be enough for the message factory to build an instance; an
    // unregistered pair would give null here.
    EXPECT_NE(CreateMessage(c.module, c.type), nullptr);
  }
  // Sub-messages are made of their own classes on first access.
  KWCentralIndexItemReq req;
  // The request starts out empty, so GetMessage has to create the sub-message, and it must pick
  // the entity class and not a generic one. The next two checks do the same for the options and
  // for a list element.
  EXPECT_EQ(req.GetMessage(KWCentralIndexItemReq::kApp).getTagID(), 0x128c0c7au);
  EXPECT_EQ(req.GetMessage(KWCentralIndexItemReq::kOptions).getTagID(), 0x1e35c68eu);
  EXPECT_EQ(req.AddToList(KWCentralIndexItemReq::kItems).getTagID(), 0x1eb2eba3u);
}

// Three queued items become two requests: the two adds for application 7 share one, and the delete
// gets its own, sent after them. The fields are read back by raw number to pin the ids as well as
// the contents.
TEST(CentralIndexRequestTest, AddsAndDeletesReachTheGatewayOnFlushInOrder) {
  WebServer::RecordingService web;
  std::unique_ptr<IdxLuceneFSApp> app = UnixApp();
  KWCentralIndexItem a = FileItem("key-a");
  KWCentralIndexItem b = FileItem("key-b");
  // A delete is identified by its key, so this item has neither a data type nor value pairs.
  KWCentralIndexItem gone;
  gone.SetString(KWCentralIndexItem::kKey, "key-gone");
  ASSERT_FALSE(app->webClient().AddItem(7, a).IsError());
  ASSERT_FALSE(app->webClient().AddItem(7, b).IsError());
  // This id is above the signed 32-bit maximum of 2147483647, to show how the request stores it:
  // 3000000000 - 4294967296 = -1294967296.
  ASSERT_FALSE(app->webClient().DeleteItem(3000000000ul, gone).IsError());
  EXPECT_TRUE(web.Calls().empty());  // gathered until the flush

  ASSERT_FALSE(app->FlushDocuments("reason not used").IsError());
  // The copy must stay in scope, because the references taken below point into the requests it
  // holds.
  const auto calls = web.Calls();
  ASSERT_EQ(calls.size(), 2u);

  const LxMessageBase& adds = *calls[0].request;
  EXPECT_EQ(calls[0].operation, "AddItems");
  EXPECT_EQ(adds.GetSchema().module, 0x1eu);
  EXPECT_EQ(adds.GetSchema().type, 0x1eeu);
  EXPECT_EQ(adds.getTagID(), 0x1e2c8dfbu);
  EXPECT_EQ(AppIdOf(adds), 7);
  ASSERT_EQ(adds.ListSize(KWCentralIndexItemReq::kItems), 2u);
  const LxMessageBase& first = adds.ListAt(KWCentralIndexItemReq::kItems, 0);
  EXPECT_EQ(first.getTagID(), 0x1eb2eba3u);
  // 0x309689 is the field that FileItem filled through kKey. Likewise 0xb199e4 below is kDataType
  // and 0xb71b84 is kValue.
  EXPECT_EQ(first.GetString(0x309689), "key-a");
  EXPECT_EQ(first.GetInt64(0xb199e4), 1);
  EXPECT_EQ(PairsOf(first, 0xb71b84), (Pairs{{"FileName", "key-a"}, {"Size", "12"}}));
  EXPECT_EQ(adds.ListAt(KWCentralIndexItemReq::kItems, 1).GetString(0x309689), "key-b");

  const LxMessageBase& deletes = *calls[1].request;
  EXPECT_EQ(calls[1].operation, "DeleteItems");
  EXPECT_EQ(AppIdOf(deletes), -1294967296);  // the 32-bit id, sign-extended
  ASSERT_EQ(deletes.ListSize(KWCentralIndexItemReq::kItems), 1u);
  EXPECT_EQ(deletes.ListAt(KWCentralIndexItemReq::kItems, 0).GetString(0x309689), "key-gone");

  // Nothing is left to send.
  ASSERT_FALSE(app->FlushDocuments("again").IsError());
  // The count stays at 2 because the first flush emptied the batches; a flush with nothing
  // gathered makes no call at all.
  EXPECT_EQ(web.Calls().size(), 2u);
}

// AddItem succeeds because it merely queues the item; the gateway's refusal can surface no earlier
// than the flush, which must return it unchanged.
TEST(CentralIndexRequestTest, AFailedFlushIsTheFlushDocumentsResult) {
  WebServer::RecordingService web;
  web.Fail("AddItems", FXERR(22, "gateway refused"));
  std::unique_ptr<IdxLuceneFSApp> app = UnixApp();
  KWCentralIndexItem a = FileItem("key-a");
  ASSERT_FALSE(app->webClient().AddItem(7, a).IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->FlushDocuments("")), 22);
  // The close returns 0 although the adds were refused, so the error belongs to the one flush that
  // met it.
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->CloseDb()), 0);  // the failed batch is gone
}

// Builds the same request under four flag combinations. The application, job, path and request id
// must come out alike each time, while the three flags may change nothing but their own option
// fields.
TEST(CentralIndexRequestTest, CollectRequestCarriesItsFieldsAndOptions) {
  struct Case {
    bool runningJob;
    bool optimized;
    bool laptop;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, true},
               {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.runningJob << c.optimized << c.laptop);
    CentralIndex::CollectRequest collect;
    collect.appId = 3000000000ul;
    // The job id needs more than 32 bits: 4294967296 + 5 must arrive as 4294967301, whereas a cut
    // to 32 bits would leave 5.
    collect.jobId = 4294967296ull + 5;
    collect.collectType = 2;
    collect.logPath = "/logs/group1/42/db1/s1/default/p0/log_1";
    // The id is the two numbers joined by an underscore, here 1234_1700000000.
    collect.requestId = CentralIndex::CollectRequestId(1234, 1700000000);
    collect.runningJob = c.runningJob;
    collect.optimizedSynthFull = c.optimized;
    collect.cloudLaptop = c.laptop;
    KWCentralIndexItemReq req;
    CentralIndex::BuildCollectRequest(collect, req);

    EXPECT_EQ(AppIdOf(req), -1294967296);
    // The builder leaves the request type unset, which differs from storing a zero: Has would
    // report a stored zero as present.
    EXPECT_FALSE(req.Has(KWCentralIndexItemReq::kRequestType));
    EXPECT_EQ(req.GetUInt64(0x9a9b8), 4294967301ull);
    EXPECT_EQ(req.GetInt64(0x76bf84), 2);
    EXPECT_EQ(req.GetString(0x74946f), "/logs/group1/42/db1/s1/default/p0/log_1");
    EXPECT_EQ(req.GetString(0xb79c79), "1234_1700000000");
    EXPECT_EQ(req.ListSize(KWCentralIndexItemReq::kItems), 0u);
    // FindMessage is used because GetMessage would create the options itself and hide a builder
    // that never made them.
    const LxMessageBase* options = req.FindMessage(0xa30eae);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->getTagID(), 0x1e35c68eu);
    EXPECT_EQ(options->GetSchema().type, 0x666u);
    // This option is 1 in all four cases, whatever the flags say.
    EXPECT_EQ(options->GetInt64(0x8e1ba3), 1);
    // A flag that is off is left out rather than written as 0. Has is checked beside the value
    // because reading an absent field also gives 0, so the value alone could not tell the two
    // apart.
    EXPECT_EQ(options->Has(0x76aeb0), c.runningJob);
    EXPECT_EQ(options->GetInt64(0x76aeb0), c.runningJob ? 1 : 0);
    EXPECT_EQ(options->Has(0x7da68), c.optimized);
    EXPECT_EQ(options->GetInt64(0x7da68), c.optimized ? 1 : 0);
    // The routing prefix writes the id unsigned.
    EXPECT_EQ(options->GetString(0x7c7b9), c.laptop ? "3000000000!" : "");
    EXPECT_FALSE(options->Has(0x27cb79));
  }
}

// An error sub-message counts only if it has a text. Absent and present-but-empty both give an
// empty string, which callers take as success.
TEST(CentralIndexRequestTest, ReplyReportsAnErrorOnlyWithAText) {
  App::KWCentralIndexItemResp none;
  EXPECT_EQ(CentralIndex::ReplyError(none), "");
  App::KWCentralIndexItemResp empty;
  // GetMessage is called for its side effect: it creates the error sub-message and leaves it
  // without a text.
  empty.GetMessage(App::KWCentralIndexItemResp::kError);
  EXPECT_EQ(CentralIndex::ReplyError(empty), "");
  App::KWCentralIndexItemResp failed;
  failed.GetMessage(0xc4d208).SetString(0xb7ecdf, "bad log");
  EXPECT_EQ(CentralIndex::ReplyError(failed), "bad log");
}

// Makes one step misbehave per case and compares the whole sequence of calls. The response is
// deleted after a successful follow-up and after an error inside the submit reply; a failed
// submit, poll, status or follow-up ends the sequence without a delete. A failing delete does not
// change the result.
TEST(CentralIndexRequestTest, CollectRequestRunsInTheGatewaysOrder) {
  enum Fault { kNone, kSubmitFails, kReplyError, kReplyEmptyError, kPollFails, kFollowUpFails,
               kDeleteFails };
  struct Case {
    const char* name;
    Fault fault;
    // Status put into the poll's reply. With 3 the sequence goes on to the follow-up; with 4 it
    // ends in error 1001.
    int64_t status;
    int errNo;
    const char* message;  // null: not checked
    // The full expected order. The vectors are compared whole, so an extra call fails the case
    // just as a missing one does.
    std::vector<std::string> steps;
  } cases[] = {
      {"processed", kNone, 3, 0, nullptr,
       {"SubmitCollectRequest", "GetCollectStatus", "followUp", "DeleteCollectResponse"}},
      {"empty error text", kReplyEmptyError, 3, 0, nullptr,
       {"SubmitCollectRequest", "GetCollectStatus", "followUp", "DeleteCollectResponse"}},
      {"delete fails", kDeleteFails, 3, 0, nullptr,
       {"SubmitCollectRequest", "GetCollectStatus", "followUp", "DeleteCollectResponse"}},
      {"reply error", kReplyError, 3, 1001, "Received error [log unreadable]",
       {"SubmitCollectRequest", "DeleteCollectResponse"}},
      {"submit fails", kSubmitFails, 3, 22, nullptr, {"SubmitCollectRequest"}},
      {"poll fails", kPollFails, 3, 22, nullptr, {"SubmitCollectRequest", "GetCollectStatus"}},
      {"failed status", kNone, 4, 1001, "Failed to play log file /logs/log_7 received status 4",
       {"SubmitCollectRequest", "GetCollectStatus"}},
      {"follow-up fails", kFollowUpFails, 3, 5, nullptr,
       {"SubmitCollectRequest", "GetCollectStatus", "followUp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case keeps handlers and recorded calls from leaking into the next
    // one.
    WebServer::RecordingService web;
    std::vector<std::string> steps;
    // Makes a handler that notes its operation, fills the reply and returns the given result. The
    // result and answer are captured by value because the handler runs after this call has
    // returned; steps is captured by reference so that all handlers share one list.
    auto step = [&steps](const char* operation, CUrError result,
                         std::shared_ptr<LxMessageBase> answer) {
      return [&steps, operation, result, answer](const LxMessageBase&, LxMessageBase* reply) {
        steps.push_back(operation);
        // The delete handler has no answer to give, and a caller may pass no reply object, so both
        // are checked before the copy.
        if (answer && reply != nullptr) *reply = *answer;
        return result;
      };
    };
    auto submitted = std::make_shared<App::KWCentralIndexItemResp>();
    if (c.fault == kReplyError) {
      submitted->GetMessage(App::KWCentralIndexItemResp::kError)
          .SetString(App::GenericResp::kErrorMessage, "log unreadable");
    }
    if (c.fault == kReplyEmptyError) submitted->GetMessage(App::KWCentralIndexItemResp::kError);
    auto status = std::make_shared<App::GenericAsyncResp>();
    status->SetInt64(App::GenericAsyncResp::kStatus, c.status);
    const CUrError refused = FXERR(22, "refused");
    web.Handle("SubmitCollectRequest",
               step("SubmitCollectRequest", c.fault == kSubmitFails ? refused : CUrError(),
                    submitted));
    web.Handle("GetCollectStatus",
               step("GetCollectStatus", c.fault == kPollFails ? refused : CUrError(), status));
    web.Handle("DeleteCollectResponse",
               step("DeleteCollectResponse", c.fault == kDeleteFails ? refused : CUrError(),
                    nullptr));

    std::unique_ptr<IdxLuceneFSApp> app = UnixApp();
    CentralIndex::CollectRequest collect;
    // The path returns in the message of the failed-status case, which shows that the text is
    // built from the request.
    collect.logPath = "/logs/log_7";
    KWCentralIndexItemReq req;
    CentralIndex::BuildCollectRequest(collect, req);
    // The follow-up runs between the poll and the delete. If it fails, its own error 5 is the
    // result and the response is left undeleted.
    const CUrError err = CentralIndex::RunCollectRequest(
        app->webClient(), req, {},
        [&]() {
          steps.push_back("followUp");
          return c.fault == kFollowUpFails ? FXERR(5, "record failed") : CUrError();
        },
        FXCODELOC);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    if (c.message != nullptr) {
      EXPECT_EQ(FXErrorUtil::GetMessage(err), c.message);
    }
    EXPECT_EQ(steps, c.steps);
    // Every request of the sequence is the collect request itself.
    for (const auto& call : web.Calls()) EXPECT_TRUE(call.request->Equals(req));
  }
}

TEST(CentralIndexRequestTest, JobCommittedMarkerSelectsTheJobsArchiveFileRecords) {
  KWCentralIndexItemReq req;
  // The last two times differ in size on purpose: 1700000000 fits a signed 32-bit number and
  // prints unchanged, while 0x80000000 does not and prints as -2147483648. The job id keeps its
  // full 64 bits.
  CentralIndex::BuildJobCommittedMarker(7, "bs-guid", 4294967296ull, 1700000000u, 0x80000000u,
                                        req);
  EXPECT_EQ(AppIdOf(req), 7);
  ASSERT_EQ(req.ListSize(KWCentralIndexItemReq::kItems), 1u);
  const LxMessageBase& item = req.ListAt(KWCentralIndexItemReq::kItems, 0);
  // The item names its records through the pairs in 0xb6d2ba, so it must have no key of its own
  // and no data type.
  EXPECT_FALSE(item.Has(KWCentralIndexItem::kKey));
  EXPECT_FALSE(item.Has(KWCentralIndexItem::kDataType));
  EXPECT_EQ(PairsOf(item, 0xb6d2ba),
            (Pairs{{"BackupSetGUID", "bs-guid"}, {"JobId", "4294967296"}, {"IdxInfoType", "AFILEID"}}));
  EXPECT_EQ(PairsOf(item, 0xb71b84), (Pairs{{"IdxIsJobCommitted", "True"},
                                            {"BackupStartTime", "1700000000"},
                                            {"BackupEndTime", "-2147483648"}}));
  EXPECT_EQ(req.FindMessage(KWCentralIndexItemReq::kOptions)->GetInt64(KWCentralIndexOptions::kFlag),
            1);
}

}  // namespace
}  // namespace I2
