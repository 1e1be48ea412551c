// All versions, list media and erase against a scripted web server: which
// versions are sent and how they are numbered, the count from the total
// hits, the three places versions go (data replies, media prediction,
// restore results), list-media paging with a stop between pages, erase
// submitted without a reply and refused without a path, and the errors of
// the preparer and the web server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/recording_restore_results.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer.h"
#include "browse_operation_fixture.h"

namespace I2 {
namespace {

using databrowse::BrowseData;
using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;
using DM2ContentIndexing::SearchProcessingInfo;

// Gives up before a search request is built, with an error number the tests can recognise. That
// shows whether an operation hands a preparer's error back and stops before it reaches the web
// server.
class FailingPreparer : public KwSearchRequestPreparer {
 public:
  FailingPreparer() : KwSearchRequestPreparer('/', true, nullptr) {}
  CUrError PrepareKWSearchRequest(KWSearchReq&, BrowseRequest&) override {
    return FXERR(22, "cannot prepare");
  }
};

// A Unix file-system application that notes the operation numbers its
// preparers are asked for and can be made to give a failing preparer.
class VersionsApp : public IdxLuceneUnixFSApp {
 public:
  VersionsApp() : IdxLuceneUnixFSApp(17) {}
  // Read on each request for a preparer, so a test can switch between failing and working
  // preparers on the same application object.
  bool failPreparer = false;
  // Grows with each preparer asked for. Tests compare the whole list with a single entry, so they
  // clear it between cases, and a second preparer for one operation would be noticed.
  std::vector<int> preparedFor;
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE op) override {
    // Noted before the failure check, so a failing preparer leaves its operation number here as
    // well.
    preparedFor.push_back(static_cast<int>(op));
    if (failPreparer) return std::make_unique<FailingPreparer>();
    return IdxLuceneUnixFSApp::GetKwSearchRequestPreparer(op);
  }
};

class VersionsOperationsTest : public testing::BrowseOperationFixture<VersionsApp> {
 protected:
  void SetUp() override {
    BrowseOperationFixture::SetUp();
    // A fatal assertion in the base SetUp ends only that function, not this one. Without this
    // check the converter would be built on a fixture that is not ready.
    if (HasFatalFailure()) return;
    converter = std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
    SetDbGroup("grp");
    AddQuery(0, "q1");
    InstallSearch();
  }

  // Forgets the calls made so far (and any scripted failure).
  void ResetWeb() {
    // The search handler has to be put back after the clear. The values it reads (hits, served,
    // searchError, onSearch) are fixture members and keep what the test last gave them.
    web.Clear();
    InstallSearch();
  }
  void InstallSearch() {
    // The search finds `hits` items and serves the first `served` of them
    // (all when negative), a page at a time: item k is "/data/f<k>" in
    // archive file k.
    web.Handle(KwWebSrvrClient::kSearch, [this](const LxMessageBase& req, LxMessageBase* reply) {
      if (searchError.IsError()) return searchError;
      // Runs while a search is being answered, so whatever it changes, such as the quit flag,
      // takes effect after that page has been asked for and before the next one.
      if (onSearch) onSearch();
      const LxMessageBase* paging = req.FindMessage(KWSearchReq::kProcessingInfo);
      const int64_t start = paging != nullptr ? paging->GetInt64(SearchProcessingInfo::kStartIndex) : 0;
      // A request without paging gets page size 0: the loop below adds no item, and the reply
      // carries the total alone.
      const int64_t size = paging != nullptr ? paging->GetInt64(SearchProcessingInfo::kPageSize) : 0;
      const int64_t available = served < 0 ? hits : served;
      // The total is hits even when served holds fewer items, which lets a test tell a count taken
      // from the total from one made by counting items.
      reply->GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, hits);
      LxMessageBase& set = reply->GetMessage(KWSearchResp::kResultSet);
      // Item numbers start at 1 while the start index starts at 0. With 2500 hits, start 2000 and
      // size 1000, k runs from 2001 to min(3000, 2500), so the last page has 500 items.
      for (int64_t k = start + 1; k <= std::min(start + size, available); ++k) {
        LxMessageBase& item = set.AddToList(ResultSet::kItems);
        item.SetString(GResultItem::kUrl, "/data/f" + std::to_string(k));
        item.SetInt64(GResultItem::kAfileId, k);
      }
      return CUrError::Success();
    });
  }

  void AddPath(const std::string& path) {
    request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, path);
  }
  void AddQuery(int64_t type, const std::string& id, int64_t aggrType = 0) {
    LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
    query.SetInt64(databrowse::Query::kQueryType, type);
    query.SetString(databrowse::Query::kQueryId, id);
    // Zero stands for "no aggregate": the parameter message is then not created at all, as for the
    // data query "q1".
    if (aggrType != 0) {
      query.GetMessage(databrowse::Query::kAggrParam)
          .SetInt64(databrowse::AggregateParam::kAggrType, aggrType);
    }
  }
  void SetRestoreFlag() {
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .GetMessage(databrowse::BrowseReqInfo::kFlags)
        .SetInt64(databrowse::BrowseReqFlags::kRestore, 1);
  }

  CUrError ViewAllVersions() {
    return app.ViewAllVersions(request, replies.get(), converter, results);
  }
  CUrError ListMedia() { return app.ListMedia(request, replies.get(), converter); }

  // The replies the requester got so far of the given type.
  std::vector<std::shared_ptr<const LxMessageBase>> Sent(databrowse::BrowseResponseType type) const {
    std::vector<std::shared_ptr<const LxMessageBase>> found;
    for (const auto& sent : server.SentMessages(kHandle))
      if (sent->GetInt64(BrowseResponse::kResponseType) == type) found.push_back(sent);
    return found;
  }
  // (path, versionNumber) of a list of browse data items.
  struct Version {
    std::string path;
    int64_t number;
    // Needed by EXPECT_EQ to compare whole vectors of versions, so order and length are checked
    // together with the values.
    bool operator==(const Version& other) const {
      return path == other.path && number == other.number;
    }
  };
  // Takes the list's field number because versions sit in different messages: in the browse data
  // of a data reply and in the prediction list of the logical media.
  static std::vector<Version> VersionsIn(const LxMessageBase& holder, uint32_t list) {
    std::vector<Version> versions;
    for (size_t i = 0; i < holder.ListSize(list); ++i) {
      const LxMessageBase& data = holder.ListAt(list, i);
      versions.push_back(
          Version{data.GetString(BrowseData::kPath), data.GetInt64(BrowseData::kVersionNumber)});
    }
    return versions;
  }
  // Data replies: their query ids and the versions in them, in order.
  std::vector<Version> DataReplies(std::vector<std::string>* queryIds = nullptr) const {
    // Joins the versions of all data replies, so the tests do not depend on how versions are split
    // over replies. queryIds gets one entry per reply, not per version.
    std::vector<Version> versions;
    for (const auto& reply : Sent(databrowse::BROWSE_RESPONSE_DATA)) {
      if (queryIds != nullptr) queryIds->push_back(reply->GetString(BrowseResponse::kQueryId));
      for (const Version& v : VersionsIn(*reply, BrowseResponse::kBrowseData)) versions.push_back(v);
    }
    return versions;
  }
  std::vector<int64_t> SearchStarts() const {
    std::vector<int64_t> starts;
    for (const auto& call : web.Calls(KwWebSrvrClient::kSearch)) {
      const LxMessageBase* paging = call.request->FindMessage(KWSearchReq::kProcessingInfo);
      EXPECT_NE(paging, nullptr);
      // ASSERT_NE cannot be used in a function that returns a value, so the missing paging is
      // reported by EXPECT_NE and skipped here, before it would be dereferenced.
      if (paging == nullptr) continue;
      // The page size is the full 1000 even for a last page that holds fewer items, such as the
      // third page of 2500 hits.
      EXPECT_EQ(paging->GetInt64(SearchProcessingInfo::kPageSize), 1000);
      starts.push_back(paging->GetInt64(SearchProcessingInfo::kStartIndex));
    }
    return starts;
  }

  // The version expected for item k of the scripted search: V(3) is "/data/f3" with number 3. It
  // must stay in step with the names the search handler builds.
  static Version V(int64_t k) { return Version{"/data/f" + std::to_string(k), k}; }

  std::unique_ptr<GResultItem2BrowseDataConverter> converter;
  RecordingRestoreResults results;  // never initialised unless a test does
  // The total the scripted search reports, and also the number of items it serves while served is
  // negative.
  int64_t hits = 5;
  int64_t served = -1;
  CUrError searchError = CUrError::Success();
  // Empty unless a test sets it; the handler checks for that, since calling an empty std::function
  // throws.
  std::function<void()> onSearch;
};

// ---- View all versions ------------------------------------------------------

TEST_F(VersionsOperationsTest, VersionsAreNumberedInSearchOrderAndChosenByVersionsPaths) {
  // The last row names 5 before 2 and still expects 2 before 5: the paths only choose versions,
  // the search decides their order. Numbers past the five items are passed over without an error,
  // and the marker is also recognised in capitals.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<Version> sent;
  } cases[] = {
      {"no versions path: all", {"/data/f"}, {V(1), V(2), V(3), V(4), V(5)}},
      {"versions 2 and 5", {"/data/f/|versions|2,5"}, {V(2), V(5)}},
      {"a number beyond the items", {"/data/f/|versions|2,9"}, {V(2)}},
      {"only numbers beyond the items", {"/data/f/|VERSIONS|6"}, {}},
      {"two versions paths add up", {"/data/f/|versions|5", "/data/f/|versions|2"}, {V(2), V(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one request. Paths left from the case before would add up with the new ones,
    // as the last row shows they do.
    request.Clear(BrowseRequest::kPaths);
    for (const std::string& path : c.paths) AddPath(path);
    // Takes away the replies of the previous case, which DataReplies would otherwise count again.
    server.TakeSentMessages(kHandle);
    ResetWeb();
    app.preparedFor.clear();

    ASSERT_FALSE(ViewAllVersions().IsError());
    EXPECT_EQ(web.Calls(KwWebSrvrClient::kSearch).size(), 1u);
    EXPECT_EQ(app.preparedFor, (std::vector<int>{BROWSE_OP_ALL_VERSIONS}));
    std::vector<std::string> ids;
    EXPECT_EQ(DataReplies(&ids), c.sent);
    // The request's data query is "q1"; versions always go under "0".
    for (const std::string& id : ids) EXPECT_EQ(id, "0");
    EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_PREDICTION).empty());
    EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_AGGREGATE).empty());
  }
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(VersionsOperationsTest, TheCountIsTheSearchTotalNotTheVersionsSent) {
  // The three possible counts are kept apart: 40 hits in total, 5 items served, 1 version sent.
  // Only a count of 40 can come from the search total.
  hits = 40;
  served = 5;
  AddPath("/data/f/|versions|2");
  // Of the two aggregate queries only the one with aggregate type 4 is answered, so exactly one
  // aggregate reply is expected further down.
  AddQuery(1, "folder", 3);
  AddQuery(1, "count", 4);
  ASSERT_FALSE(ViewAllVersions().IsError());
  replies->FlushAll();  // the count waits with the sender like every aggregate
  EXPECT_EQ(DataReplies(), (std::vector<Version>{V(2)}));
  const auto counts = Sent(databrowse::BROWSE_RESPONSE_AGGREGATE);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0]->GetString(BrowseResponse::kQueryId), "count");
  ASSERT_EQ(counts[0]->ListSize(BrowseResponse::kAggrResults), 1u);
  EXPECT_EQ(counts[0]
                ->ListAt(BrowseResponse::kAggrResults, 0)
                .GetInt64(databrowse::AggregateResult::kAggrValue),
            40);
}

TEST_F(VersionsOperationsTest, OpType6PredictsTheMediaOfTheVersionsInOneReply) {
  request.SetInt64(BrowseRequest::kOpType, 6);
  AddPath("/data/f/|versions|1,3");
  ASSERT_FALSE(ViewAllVersions().IsError());
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_DATA).empty());
  const auto predictions = Sent(databrowse::BROWSE_RESPONSE_PREDICTION);
  ASSERT_EQ(predictions.size(), 1u);
  // Unlike data replies, which go under "0", the prediction carries the id of the request's data
  // query.
  EXPECT_EQ(predictions[0]->GetString(BrowseResponse::kQueryId), "q1");
  const LxMessageBase* media = predictions[0]->FindMessage(BrowseResponse::kLogicalMedia);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(VersionsIn(*media, databrowse::LogicalMedia::kPrediction),
            (std::vector<Version>{V(1), V(3)}));
  // Versions 1 and 3 lie in archive files 1 and 3. The one archive file id of the media is 3, not
  // that of the first version chosen.
  EXPECT_EQ(media->GetInt64(databrowse::LogicalMedia::kAfileId), 3);
  EXPECT_TRUE(results.Records().empty());
}

TEST_F(VersionsOperationsTest, ARestoreOfVersionsGoesOnlyToTheRestoreResults) {
  testing::TempDataRoot root;
  // Starts as true so that the check after Initialize proves the call set it to false.
  bool cached = true;
  ASSERT_FALSE(results.Initialize(request, replies.get(), &jobInfo,
                                  (root.root() / "cache").string(), cached)
                   .IsError());
  ASSERT_FALSE(cached);
  SetRestoreFlag();
  request.SetInt64(BrowseRequest::kOpType, 2);
  // Asked for as 4,2 but handed over as 2,4, because the order of the search holds for restore
  // results too.
  AddPath("/data/f/|versions|4,2");
  ASSERT_FALSE(ViewAllVersions().IsError());

  std::vector<Version> handed;
  for (const auto& record : results.Records()) {
    EXPECT_EQ(record.kind, RecordingRestoreResults::Record::kBrowseData);
    handed.push_back(Version{record.message->GetString(BrowseData::kPath),
                             record.message->GetInt64(BrowseData::kVersionNumber)});
  }
  EXPECT_EQ(handed, (std::vector<Version>{V(2), V(4)}));
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_DATA).empty());
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_PREDICTION).empty());
  EXPECT_FALSE(results.Finalize().IsError());
}

TEST_F(VersionsOperationsTest, VersionsForAProcessorNobodyInitialisedAreRefused) {
  // opType 6 with the restore flag: the processor is not set up for it.
  request.SetInt64(BrowseRequest::kOpType, 6);
  SetRestoreFlag();
  AddPath("/data/f");
  CUrError err = ViewAllVersions();
  // The refusal has to come before anything is delivered, so the three places versions can go are
  // checked one by one below.
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_TRUE(results.Records().empty());
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_DATA).empty());
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_PREDICTION).empty());

  // The same request through the whole browse: refused, nothing written
  // under the data root.
  testing::TempDataRoot root;
  server.TakeSentMessages(kHandle);
  // This call is not given the fixture's results, so the refusal is tested here without the test
  // supplying a processor.
  err = app.ProcessBrowseReq(&request, replies.get());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // is_empty throws for a path that does not exist, so this line also needs the root directory
  // itself to be there.
  EXPECT_TRUE(std::filesystem::is_empty(root.root()));
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_PREDICTION).empty());
}

TEST_F(VersionsOperationsTest, AllVersionsThroughTheWholeBrowse) {
  // Operation type 2 without the restore flag leads to data replies. The restore test above uses
  // the same type with the flag and gets none.
  request.SetInt64(BrowseRequest::kOpType, 2);
  AddPath("/data/f/|versions|3");
  ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());
  EXPECT_EQ(DataReplies(), (std::vector<Version>{V(3)}));
}

// ---- List media -------------------------------------------------------------

TEST_F(VersionsOperationsTest, ListMediaPagesThroughTheTotalInThousands) {
  // 1000 hits fit one page exactly and must not cause a second search, while 1001 need one for the
  // last item. With 0 hits the first search still runs, since the total is known only from its
  // reply.
  struct Case {
    int64_t hits;
    std::vector<int64_t> starts;
    size_t predicted;  // items in the one prediction; 0: no prediction
  } cases[] = {
      {2500, {0, 1000, 2000}, 2500},
      {1000, {0}, 1000},
      {1001, {0, 1000}, 1001},
      {0, {0}, 0},
  };
  AddPath("/data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hits);
    hits = c.hits;
    ResetWeb();
    server.TakeSentMessages(kHandle);
    app.preparedFor.clear();
    ASSERT_FALSE(ListMedia().IsError());
    EXPECT_EQ(SearchStarts(), c.starts);
    EXPECT_EQ(app.preparedFor, (std::vector<int>{BROWSE_OP_LIST_MEDIA}));
    const auto predictions = Sent(databrowse::BROWSE_RESPONSE_PREDICTION);
    EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_DATA).empty());
    if (c.predicted == 0) {
      EXPECT_TRUE(predictions.empty());
      continue;
    }
    // The pages are gathered before they are sent: 2500 items come from three searches but leave
    // in one prediction.
    ASSERT_EQ(predictions.size(), 1u);
    EXPECT_EQ(predictions[0]->GetString(BrowseResponse::kQueryId), "q1");
    const LxMessageBase* media = predictions[0]->FindMessage(BrowseResponse::kLogicalMedia);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->ListSize(databrowse::LogicalMedia::kPrediction), c.predicted);
  }
}

TEST_F(VersionsOperationsTest, AStopBetweenListMediaPagesEndsWith1003BeforeTheNextSearch) {
  hits = 2500;
  // The flag is raised while the first page is being answered. That search still succeeds, and the
  // stop is noticed before the search starting at 1000.
  onSearch = [this] { jobInfo.SetQuitFlag(); };
  CUrError err = ListMedia();
  jobInfo.ResetQuitFlag();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003);
  EXPECT_EQ(SearchStarts(), (std::vector<int64_t>{0}));
  // The 1000 items of the page already fetched are dropped, not sent as a partial prediction.
  EXPECT_TRUE(Sent(databrowse::BROWSE_RESPONSE_PREDICTION).empty());
}

// ---- Erase ------------------------------------------------------------------

TEST_F(VersionsOperationsTest, EraseIsSubmittedAndRepliesNothing) {
  // The root alone is a valid path to erase; it is submitted just like a path below it.
  for (const char* path : {"/data/old", "/"}) {
    SCOPED_TRACE(path);
    request.Clear(BrowseRequest::kPaths);
    AddPath(path);
    ResetWeb();
    app.preparedFor.clear();
    ASSERT_FALSE(app.Erase(request, replies.get()).IsError());
    EXPECT_EQ(web.Calls(KwWebSrvrClient::kErase).size(), 1u);
    EXPECT_TRUE(web.Calls(KwWebSrvrClient::kSearch).empty());
    EXPECT_EQ(app.preparedFor, (std::vector<int>{BROWSE_OP_ERASE}));
  }
  // Sends whatever the sender may still hold, so the check that follows also catches a reply that
  // was merely waiting.
  replies->FlushAll();
  EXPECT_TRUE(server.SentMessages(kHandle).empty());
}

TEST_F(VersionsOperationsTest, AnEraseNamingNoPathIsRefusedWith22AndSubmitsNothing) {
  // Empty strings do not count as paths, so a request holding only those is refused like one with
  // an empty list.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
  } cases[] = {
      {"no paths", {}},
      {"only empty paths", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    request.Clear(BrowseRequest::kPaths);
    for (const std::string& path : c.paths) AddPath(path);
    EXPECT_EQ(FXErrorUtil::GetErrNo(app.Erase(request, replies.get())), 22);
  }
  // Through the whole browse as well (opType 7 is an erase).
  request.SetInt64(BrowseRequest::kOpType, 7);
  request.Clear(BrowseRequest::kPaths);
  CUrError err = app.ProcessBrowseReq(&request, replies.get());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // The text is checked along with the number because other refusals, such as versions for an
  // uninitialised processor, give 22 too.
  EXPECT_NE(err.AsString().find("names no path"), std::string::npos) << err.AsString();
  // The web server is not reset in this test, so this covers the direct calls in the loop as well
  // as the whole browse.
  EXPECT_TRUE(web.Calls(KwWebSrvrClient::kErase).empty());
}

// ---- Errors -----------------------------------------------------------------

TEST_F(VersionsOperationsTest, PreparerAndWebServerErrorsAreReturned) {
  enum Failure { kPreparer, kWebServer };
  struct Case {
    const char* operation;
    Failure failure;
    // View all versions and list media fail with the error of their search. Erase makes no search,
    // so its web server case expects the number scripted for the erase call instead.
    int errNo;
  } cases[] = {
      {"ViewAllVersions", kPreparer, 22}, {"ViewAllVersions", kWebServer, 1015},
      {"ListMedia", kPreparer, 22},       {"ListMedia", kWebServer, 1015},
      {"Erase", kPreparer, 22},           {"Erase", kWebServer, 1001},
  };
  // Erase without a path is refused with 22, the same number the failing preparer gives, so a
  // missing path would let that case pass for the wrong reason.
  AddPath("/data/f");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.failure == kPreparer ? " preparer" : " web"));
    ResetWeb();
    server.TakeSentMessages(kHandle);
    // Both failures are set anew for each case, so that the one from the previous case does not
    // carry over.
    app.failPreparer = c.failure == kPreparer;
    searchError = c.failure == kWebServer ? FXERR(1015, "search failed") : CUrError::Success();
    if (c.failure == kWebServer) web.Fail(KwWebSrvrClient::kErase, FXERR(1001, "erase failed"));
    const std::string op = c.operation;
    // Compared as std::string, because == on two const char pointers would compare addresses.
    CUrError err = op == "ViewAllVersions" ? ViewAllVersions()
                   : op == "ListMedia"     ? ListMedia()
                                           : app.Erase(request, replies.get());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    if (c.failure == kPreparer) {
      // Looks at calls of every kind: once the preparer fails, neither a search nor an erase may
      // go out.
      EXPECT_TRUE(web.Calls().empty());
    }
    replies->FlushAll();
    EXPECT_TRUE(server.SentMessages(kHandle).empty());
  }
}

}  // namespace
}  // namespace I2
