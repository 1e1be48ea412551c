// The SharePoint restore end to end: the parent search on the web-server
// double, then the export of the restore search from a loopback server,
// both into the restore-result processor; failures of the parent search;
// and the restore result list, which hands on every item.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agents/idx_sharepoint_app.h"
#include "browse/result_items.h"
#include "core/temp_data_root.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/restore_result_processor.h"
#include "platform/services/service_settings.h"
#include "platform/services/zentra_call_helper.h"
#include "search/search_request_view.h"
#include "support/loopback_http_server.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWGraphSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;
using testing::Cond;

// The bit in an item's IdxFlags that marks it as backed up in extents. The items carry it as
// decimal text, "268435456".
constexpr uint32_t kExtents = 1u << 28;

// The flags are attached as a custom field only when given, so by default an item has no IdxFlags
// at all instead of an empty one.
GResultItem Item(const std::string& object, const std::string& version,
                 const std::string& flags = "") {
  GResultItem item;
  item.SetString(GResultItem::kObjectGuid, object);
  item.SetString(GResultItem::kVersionGuid, version);
  if (!flags.empty()) testing::AddCustom(item, "IdxFlags", flags);
  return item;
}

// A search answer holding the items, all of the results.
KWSearchResp Answer(const std::vector<GResultItem>& items) {
  KWSearchResp resp;
  resp.GetMessage(KWSearchResp::kResultInfo)
      .SetInt64(ResultInfo::kTotalHits, static_cast<int64_t>(items.size()));
  LxMessageBase& set = resp.GetMessage(KWSearchResp::kResultSet);
  for (const GResultItem& item : items) set.AddToList(ResultSet::kItems, item);
  return resp;
}

// Records the version of every item handed to it, and the delimiter; the
// refuseAt-th item (counting from 1) is refused with error 22.
class RecordingProcessor : public RestoreResultProcessor {
 public:
  explicit RecordingProcessor(bool keep) : m_keep(keep) {}
  // The item is recorded before the refusal is decided, so a refused item still shows up in the
  // list: refusing the third leaves three entries in handed.
  CUrError ProcessResultItem(GResultItem& item, char delimiter) override {
    handed.push_back(item.GetString(GResultItem::kVersionGuid));
    delimiters.push_back(delimiter);
    // The size is read after the push and is therefore at least 1. A refuseAt of 0 never matches,
    // which makes the default refuse nothing.
    if (handed.size() == refuseAt) return FXERR(22, "Item refused");
    // Without keep the base class is never called, so such a processor can be used without
    // Initialize, as the list tests do.
    if (!m_keep) return CUrError::Success();
    return RestoreResultProcessor::ProcessResultItem(item, delimiter);
  }

  size_t refuseAt = 0;
  std::vector<std::string> handed;
  std::string delimiters;

 private:
  bool m_keep;  // whether items go on into the cache
};

// Connects a complete restore: the parent search goes to the recording web server, the export goes
// to a loopback HTTP server, and the results go to a processor with a real cache below a temporary
// directory. Members are destroyed in reverse order, so those that use others are declared after
// them.
class SharePointRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The download wait runs on the test clock; a real pause keeps it from
    // spinning.
    clock.SetSleepHook([](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    Utils::ZentraCallHelper::Instance()->Reset();
    // Sends the export to the loopback server. The store is shared by the whole process, so
    // TearDown clears the key again.
    Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, exporter.Url("/SearchSvc"));
    app = std::make_unique<IdxSharePointApp>(78);
    app->SetJobInfoObject(&jobInfo);
    // The order matters: the session is opened on the network under the handle, then acquired for
    // the request, and only then can the reply handler be built from it.
    ASSERT_FALSE(network.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &network).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    // The job id and the path have to be in the request before it is given to Initialize below.
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .SetInt64(databrowse::BrowseReqInfo::kJobId, 4711);
    testing::AddPath(request, "\\site\\lib\\**\\*");
    bool cached = true;
    ASSERT_FALSE(results
                     .Initialize(request, replies.get(), &jobInfo,
                                 (root.root() / "restores" / "cache").string(), cached)
                     .IsError());
  }
  void TearDown() override {
    // Comes first so that no download is still running when the job info, the settings and then
    // the fixture's members are taken away.
    IdxLuceneDbManager::Instance()->GetDownloadThreadPool()->waitForAllWork();
    app->SetJobInfoObject(nullptr);
    Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
    Utils::ZentraCallHelper::Instance()->Reset();
  }

  // Picks the error replies out of everything sent on the session. Reading does not remove them,
  // so a test that runs several cases has to empty the sent messages itself.
  std::vector<std::shared_ptr<const LxMessageBase>> ErrorReplies() const {
    std::vector<std::shared_ptr<const LxMessageBase>> errors;
    for (const auto& sent : network.SentMessages(kHandle))
      if (sent->GetInt64(BrowseResponse::kResponseType) == databrowse::BROWSE_RESPONSE_ERROR)
        errors.push_back(sent);
    return errors;
  }
  // The search requests that reached the web-server double.
  std::vector<KWSearchReq> ParentSearches() const {
    std::vector<KWSearchReq> searches;
    for (const auto& call : web.Calls(KwWebSrvrClient::kSearch)) {
      searches.emplace_back();
      // The double records a request under its base type, so its contents are assigned through the
      // base part of a new KWSearchReq. The tests can then read it like any other search.
      static_cast<LxMessageBase&>(searches.back()) = *call.request;
    }
    return searches;
  }

  static constexpr int64_t kHandle = 78;
  Utils::ManualClock clock;
  // Declared after the clock it refers to, so it is destroyed first and never points to a clock
  // that is gone.
  Utils::ScopedClock useClock{clock};
  testing::TempDataRoot root;
  std::string exportBody;
  // The body is read when a request arrives, not when the server starts, so a test can set it
  // after SetUp. It must do so before calling Restore.
  LoopbackHttpServer exporter{[this](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "text/plain", exportBody, {}};
  }};
  WebServer::RecordingService web;
  CKwNetworkServer network;
  BrowseSession session;
  BrowseRequest request;
  std::unique_ptr<BrowseResponseHandler> replies;
  SolrBrowseJobInfo jobInfo{"session-1", "grp", "db"};
  std::unique_ptr<IdxSharePointApp> app;
  // Keeps items, so each one passes through the real processor after being recorded.
  RecordingProcessor results{true};
};

// The two sources answer separately, so the order in handed shows the order of the steps: both
// parents from the search first, then the exported lines as they stand in the body. Two versions
// of F and the extents item G all arrive, so nothing is filtered on the way.
TEST_F(SharePointRestoreTest, ParentsReachTheProcessorBeforeTheRestoredItems) {
  web.Reply(KwWebSrvrClient::kSearch, Answer({Item("A", "parent-a"), Item("B", "parent-b")}));
  // Every version and the extents item too.
  exportBody = testing::ExportLine(Item("F", "f2")) + testing::ExportLine(Item("F", "f1")) +
               testing::ExportLine(Item("G", "g1", std::to_string(kExtents)));

  ASSERT_FALSE(app->Restore(request, replies.get(), results).IsError());
  EXPECT_EQ(results.handed, (std::vector<std::string>{"parent-a", "parent-b", "f2", "f1", "g1"}));
  EXPECT_EQ(results.delimiters, std::string(5, '\\'));
  EXPECT_TRUE(ErrorReplies().empty());

  // One parent search, starting at the restore path with its separator.
  const std::vector<KWSearchReq> searches = ParentSearches();
  ASSERT_EQ(searches.size(), 1u);
  const auto graphs =
      testing::Groups(searches[0], DM2ContentIndexing::SearchFilterSet::kGraphFilter);
  ASSERT_EQ(graphs.size(), 1u);
  // The walk starts at "\site\lib", with the wildcard tail cut off and the leading separator kept.
  // The export below names the same folder as "site\lib".
  EXPECT_EQ(testing::CondsOf(*graphs[0]->FindMessage(KWGraphSearchGroup::kStartGroup)),
            (std::vector<Cond>{{"CI_URL", 0, {"\\site\\lib"}}}));
  // Then the export of the restore search below the path.
  const auto exports = exporter.Requests();
  ASSERT_EQ(exports.size(), 1u);
  KWSearchReq exported;
  // The export request is XML, so it is parsed back into a search before its groups can be
  // inspected.
  ASSERT_FALSE(exported.FromXml(exports[0].body).IsError());
  EXPECT_TRUE(testing::Groups(exported, DM2ContentIndexing::SearchFilterSet::kGraphFilter).empty());
  // The path condition is in the second group, after the general conditions, so two groups must
  // exist before the index is used.
  ASSERT_GE(testing::FileGroups(exported).size(), 2u);
  EXPECT_EQ(testing::CondsOf(*testing::FileGroups(exported)[1]),
            (std::vector<Cond>{{"RECURSIVE_PATH", 0, {"site\\lib"}}}));
}

// An empty answer is not an error: items may have no parents to report, and the export still has
// to run.
TEST_F(SharePointRestoreTest, AParentSearchWithoutResultsGoesOnToTheRestore) {
  web.Reply(KwWebSrvrClient::kSearch, Answer({}));
  exportBody = testing::ExportLine(Item("F", "f1"));
  ASSERT_FALSE(app->Restore(request, replies.get(), results).IsError());
  EXPECT_EQ(results.handed, (std::vector<std::string>{"f1"}));
  EXPECT_EQ(exporter.Requests().size(), 1u);
  EXPECT_TRUE(ErrorReplies().empty());
}

// There are two ways to fail: the web server answers with an error inside the answer (1015), or
// the call itself fails (22). The first is told to the requester by an event id, the second by its
// text. In both, one reply is sent and Restore returns the number.
TEST_F(SharePointRestoreTest, AFailedParentSearchIsToldOnceAndNothingIsRestored) {
  const struct {
    const char* name;
    int errorNumber;
    uint32_t eventId;     // 0: the reply carries a text
    const char* textPart;
  } cases[] = {
      {"search failure", 1015, 0xE000130, nullptr},
      {"web server unreachable", 22, 0, "index service unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web.Clear();
    // Takes away the replies of the previous case, so that exactly one error reply can be expected
    // in each round.
    network.TakeSentMessages(kHandle);
    // The double replies normally here, and the failure lies in the answer's error list. Its own
    // code, 7, is not what Restore returns.
    if (c.errorNumber == 1015) {
      KWSearchResp failed;
      LxMessageBase& error = failed.AddToList(KWSearchResp::kErrors);
      error.SetInt64(DM2ContentIndexing::Error::kErrorCode, 7);
      error.SetString(DM2ContentIndexing::Error::kErrorMessage, "index offline");
      web.Reply(KwWebSrvrClient::kSearch, failed);
    } else {
      web.Fail(KwWebSrvrClient::kSearch, FXERR(c.errorNumber, "index service unreachable"));
    }
    // Gives the exporter an item to deliver, so a restore that wrongly went on would show up as
    // "f1" in handed.
    exportBody = testing::ExportLine(Item("F", "f1"));

    const CUrError err = app->Restore(request, replies.get(), results);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errorNumber);
    const auto errors = ErrorReplies();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->GetInt64(BrowseResponse::kErrorCode), 1);
    if (c.eventId != 0) {
      EXPECT_EQ(errors[0]->GetInt64(BrowseResponse::kEventMessageId), c.eventId);
    } else {
      EXPECT_NE(errors[0]->GetString(BrowseResponse::kErrorMessage).find(c.textPart),
                std::string::npos);
    }
    EXPECT_TRUE(exporter.Requests().empty()) << "no export request";
    EXPECT_TRUE(results.handed.empty());
  }
}

// The refusal comes from the processor and not from the search, so its error goes back to the
// caller and no reply is sent. The second parent is not offered, and the export is not requested.
TEST_F(SharePointRestoreTest, ARefusedParentEndsTheWalkWithoutAReply) {
  web.Reply(KwWebSrvrClient::kSearch, Answer({Item("A", "parent-a"), Item("B", "parent-b")}));
  exportBody = testing::ExportLine(Item("F", "f1"));
  results.refuseAt = 1;
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->Restore(request, replies.get(), results)), 22);
  EXPECT_EQ(results.handed, (std::vector<std::string>{"parent-a"}));
  EXPECT_TRUE(ErrorReplies().empty());
  EXPECT_TRUE(exporter.Requests().empty());
}

// Two versions of one item and an extents item are in the page because they are the ones a list
// might merge or skip; all four must come through in order. Refusing the third item leaves "c1"
// unoffered and returns the processor's own error, 22.
TEST(SharePointRestoreListTest, EveryItemIsHandedOnUntilOneIsRefused) {
  const std::vector<GResultItem> page = {
      Item("A", "a2"), Item("A", "a1"),                  // two versions of one item
      Item("B", "b1", std::to_string(kExtents)),         // backed up as extents
      Item("C", "c1")};
  const struct {
    const char* name;
    size_t refuseAt;
    std::vector<std::string> handed;
    int errorNumber;
  } cases[] = {
      {"all handed on", 0, {"a2", "a1", "b1", "c1"}, 0},
      {"refused third item ends the page", 3, {"a2", "a1", "b1"}, 22},
      {"refused first item", 1, {"a2"}, 22},
  };
  IdxSharePointApp app(78);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessor processor(false);
    processor.refuseAt = c.refuseAt;
    // The function receives a pointer to a list it may change, so each case works on a copy and
    // the page stays the same for the next.
    std::vector<GResultItem> items = page;
    std::string key = "A";
    const CUrError err = app.ProcessRestoreResultItemList(&items, key, processor);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errorNumber);
    EXPECT_EQ(processor.handed, c.handed);
    EXPECT_EQ(processor.delimiters, std::string(c.handed.size(), '\\'));
    EXPECT_EQ(key, "A") << "the key is neither read nor written";
  }
  RecordingProcessor processor(false);
  std::string key;
  // A null list counts as an empty one: success, with nothing handed on.
  EXPECT_FALSE(app.ProcessRestoreResultItemList(nullptr, key, processor).IsError());
  EXPECT_TRUE(processor.handed.empty());
}

}  // namespace
}  // namespace I2
