// Browse, find, filtered-browse and find-by-GUID operations end to end: the
// browse request through the processor, the application's preparer, the
// results fetcher over the web server and the replies; the folder-size and
// size-distribution searches of a browse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer.h"
#include "browse_operation_fixture.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;

// Marks the search requests it prepares with a site mode of its own.
class MarkingPreparer : public KwSearchRequestPreparer {
 public:
  // The mark must be something other than 6, because the web handler in the fixture answers with
  // items only for site mode 6 and tells the marked searches apart by this value alone.
  explicit MarkingPreparer(int64_t mark)
      : KwSearchRequestPreparer('/', true, nullptr), m_mark(mark) {}
  // Leaves the browse request unread and writes a single field, so the search that reaches the web
  // server can be recognised but carries no filters or statistics request. It cannot fail, so an
  // error in a size search has to come from the web handler.
  CUrError PrepareKWSearchRequest(KWSearchReq& search, BrowseRequest&) override {
    search.SetInt64(KWSearchReq::kSiteMode, m_mark);
    return CUrError::Success();
  }

 private:
  int64_t m_mark;
};

constexpr int64_t kFolderSizeMark = 101;
constexpr int64_t kSizeDistributionMark = 102;

// A Unix file-system application whose folder-size and size-distribution
// slots can be given preparers, and whose operation slot can be emptied.
class OperationsApp : public IdxLuceneUnixFSApp {
 public:
  OperationsApp() : IdxLuceneUnixFSApp(17) {}
  // With this and ownSizePreparers both false, the two size slots return null, which the browse
  // takes as nothing to size rather than as an error.
  bool withSizePreparers = false;
  bool ownSizePreparers = false;  // the application's own size preparers
  bool noOperationPreparer = false;
  // The switch empties the slot for every operation type, not just the one asked for. Find answers
  // the null with error 22.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE op) override {
    if (noOperationPreparer) return nullptr;
    return IdxLuceneUnixFSApp::GetKwSearchRequestPreparer(op);
  }
  // The checks run in order: ownSizePreparers wins over withSizePreparers, and with neither set
  // the slot is empty. The size-distribution slot below follows the same order, so one flag always
  // switches both.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseFolderSize()
      override {
    if (ownSizePreparers)
      return IdxLuceneUnixFSApp::GetKwSearchRequestPreparerForBrowseFolderSize();
    if (!withSizePreparers) return nullptr;
    return std::make_unique<MarkingPreparer>(kFolderSizeMark);
  }
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseSizeDistribution()
      override {
    if (ownSizePreparers)
      return IdxLuceneUnixFSApp::GetKwSearchRequestPreparerForBrowseSizeDistribution();
    if (!withSizePreparers) return nullptr;
    return std::make_unique<MarkingPreparer>(kSizeDistributionMark);
  }
};

// Fixture for a whole operation: a test fills in the request, runs it through the app, and then
// reads what the web server was asked through SearchMarks and what the client was sent through
// RepliedPaths.
class FindOperationsTest : public testing::BrowseOperationFixture<OperationsApp> {
 protected:
  void SetUp() override {
    BrowseOperationFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the set-up would carry on with a half-built fixture.
    if (HasFatalFailure()) return;
    SetDbGroup("grp");
    // This query sits at index 0 of the list, and its id labels the item replies. Tests that need
    // a criterion add it to this entry; those that need top/bottom results append further queries
    // after it.
    request.AddToList(BrowseRequest::kQueries).SetString(databrowse::Query::kQueryId, "q1");
    // Two items for every ordinary search; a folder-size answer for the
    // marked folder-size search.
    web.Handle(KwWebSrvrClient::kSearch, [this](const LxMessageBase& req, LxMessageBase* reply) {
      // The flag is read at the time of the search, through the captured fixture, so a test can
      // set it after SetUp has run.
      if (req.GetInt64(KWSearchReq::kSiteMode) == kFolderSizeMark && failFolderSize)
        return FXERR(1015, "folder sizes unavailable");
      // A search with any other mark succeeds with an empty reply. For a folder-size search that
      // means no sizes at all, which still counts as a completed sizing of the path.
      if (req.GetInt64(KWSearchReq::kSiteMode) != 6) return CUrError::Success();
      reply->GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, 2);
      LxMessageBase& set = reply->GetMessage(KWSearchResp::kResultSet);
      set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "/home/u/a.txt");
      set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "/home/u/b.txt");
      return CUrError::Success();
    });
  }
  void TearDown() override {
    // The configuration store is shared by the whole process, so a "1" left behind would switch
    // folder sizing on in later tests that rely on it being absent.
    Utils::ConfigStore::Instance().Clear(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE);
    BrowseOperationFixture::TearDown();
  }

  void AddPath(const std::string& path) {
    request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, path);
  }
  // Site modes of the searches the web server saw, in order.
  std::vector<int64_t> SearchMarks() const {
    // Covers the calls recorded since the last web.Clear(), so a test that runs several browses
    // clears between them to look at one browse at a time.
    std::vector<int64_t> marks;
    for (const auto& call : web.Calls(KwWebSrvrClient::kSearch))
      marks.push_back(call.request->GetInt64(KWSearchReq::kSiteMode));
    return marks;
  }
  std::vector<std::string> RepliedPaths() {
    // Replies are held back until the end of the response, so they have to be flushed before the
    // sent messages are read. Call this once the operations under test are done.
    replies->SendEndResponse();
    std::vector<std::string> paths;
    for (const auto& sent : server.SentMessages(kHandle)) {
      for (size_t i = 0; i < sent->ListSize(BrowseResponse::kBrowseData); ++i)
        paths.push_back(
            sent->ListAt(BrowseResponse::kBrowseData, i).GetString(databrowse::BrowseData::kPath));
    }
    return paths;
  }

  bool failFolderSize = false;
};

TEST_F(FindOperationsTest, AFindRequestIsAnsweredEndToEnd) {
  // The operation type decides how the path is filtered: 1 searches everything below it through
  // RECURSIVE_PATH, while 0, used in the folder-size test further down, lists direct children
  // through PARENT_GUID.
  request.SetInt64(BrowseRequest::kOpType, 1);
  // The doubled and trailing slashes are deliberate. The filter value checked below shows the path
  // cleaned up from "/home//u/" to "home/u", without its leading slash too.
  AddPath("/home//u/");
  ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());

  const auto searches = web.Calls(KwWebSrvrClient::kSearch);
  ASSERT_EQ(searches.size(), 1u);
  const LxMessageBase& search = *searches[0].request;
  EXPECT_EQ(search.GetInt64(KWSearchReq::kSiteMode), 6);
  const LxMessageBase& paths = search.FindMessage(KWSearchReq::kFilters)
                                   ->ListAt(DM2ContentIndexing::SearchFilterSet::kFileFilter, 1)
                                   .FindMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
                                   ->ListAt(DM2ContentIndexing::KWSearchFilter::kFieldValues, 0);
  EXPECT_EQ(paths.GetString(DM2ContentIndexing::FieldValue::kField), "RECURSIVE_PATH");
  EXPECT_EQ(paths.FindMessage(DM2ContentIndexing::FieldValue::kValues)
                ->GetTextList(DM2ContentIndexing::ValueList::kValues),
            (std::vector<std::string>{"home/u"}));
  // The handler's two item URLs come back as the paths of the browse data, in the order the web
  // server gave them.
  EXPECT_EQ(RepliedPaths(), (std::vector<std::string>{"/home/u/a.txt", "/home/u/b.txt"}));
}

TEST_F(FindOperationsTest, TheFourOperationsDifferOnlyInTheirPreparer) {
  AddPath("/home/u");
  // The operations take the converter by reference to the owning pointer, and it stays with the
  // test, so one converter can serve all four calls and can still be inspected afterwards.
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  ASSERT_FALSE(app.Find(request, replies.get(), converter).IsError());
  ASSERT_FALSE(app.FilteredBrowse(request, replies.get(), converter).IsError());
  ASSERT_FALSE(app.FindByTurboGuid(request, replies.get(), converter).IsError());
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  // One search for each operation, all with site mode 6. Folder sizing is not switched on here, so
  // Browse adds no search of its own.
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{6, 6, 6, 6}));
  // Four operations with two items each give 8 paths; nothing is flushed or cleared between the
  // calls.
  EXPECT_EQ(RepliedPaths().size(), 8u);
}

TEST_F(FindOperationsTest, AnOperationWithoutPreparerFailsWith22) {
  // Must be set before the call, since the application is asked for its preparer while the
  // operation runs.
  app.noOperationPreparer = true;
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  CUrError err = app.Find(request, replies.get(), converter);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_TRUE(web.Calls(KwWebSrvrClient::kSearch).empty());
}

TEST_F(FindOperationsTest, APreparationErrorIsReturnedBeforeAnySearch) {
  // The criterion is added to the "q1" query from SetUp, so the request is otherwise a normal one
  // and the failure can only come from this condition.
  LxMessageBase& criterion = request.ListAt(BrowseRequest::kQueries, 0)
                                 .AddToList(databrowse::Query::kCriteria)
                                 .GetMessage(databrowse::Criteria::kCondition);
  // Only the field is set, with no values to compare it with. The preparer refuses this with error
  // 22.
  criterion.SetInt64(databrowse::FieldCondition::kField, 3);
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  CUrError err = app.FilteredBrowse(request, replies.get(), converter);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // An empty call list shows that the error came from preparing the search and not from a reply of
  // the web server.
  EXPECT_TRUE(web.Calls(KwWebSrvrClient::kSearch).empty());
}

TEST_F(FindOperationsTest, BrowseSizesFoldersOncePerPathWhenSwitchedOn) {
  app.withSizePreparers = true;
  AddPath("/home/u");
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);

  // Off (absent): no size searches, no map for the converter.
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  // Having size preparers is not enough: with the configuration key absent the browse makes its
  // one ordinary search, and the converter is left without a map.
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{6}));
  EXPECT_EQ(converter->GetFolderSizeMap(), nullptr);

  Utils::ConfigStore::Instance().Set(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE, "1");
  // Drops the call of the first browse, so the marks below belong to the second one alone.
  web.Clear();
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  // The order matters: folder sizes must be in the map before the browse search returns items,
  // because the converter looks sizes up while it turns those items into replies.
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{kFolderSizeMark, 6}));
  // The converter shares the map of the job and does not get a copy, so sizes found once serve
  // later browses of the same job.
  EXPECT_EQ(converter->GetFolderSizeMap(), jobInfo.GetFolderSizeMap());
  // The path is marked as done after a successful search even though the handler's reply held no
  // sizes. This mark is what stops the next browse from searching again.
  EXPECT_TRUE(jobInfo.GetFolderSizeMap()->IsPopulated("/home/u"));

  // The same folder again in the session: not sized again. Two top/bottom
  // queries: one size-distribution search, before the browse.
  request.AddToList(BrowseRequest::kQueries).SetInt64(databrowse::Query::kQueryType, 2);
  request.AddToList(BrowseRequest::kQueries).SetInt64(databrowse::Query::kQueryType, 2);
  web.Clear();
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  // Folder size 101 is missing because the path is already populated, and 102 appears once
  // although two queries of type 2 ask for it.
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{kSizeDistributionMark, 6}));
}

TEST_F(FindOperationsTest, AFailedFolderSizeSearchEndsTheBrowse) {
  app.withSizePreparers = true;
  Utils::ConfigStore::Instance().Set(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE, "1");
  // Makes the handler answer the marked search with error 1015; ordinary searches would still
  // succeed.
  failFolderSize = true;
  AddPath("/home/u");
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  CUrError err = app.Browse(request, replies.get(), converter);
  ASSERT_TRUE(err.IsError());
  // The browse stops at the failed size search, so no search with site mode 6 follows it.
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{kFolderSizeMark}));
  // A failure must not leave the path marked as populated, or later browses of the job would skip
  // the search and show the folder without a size.
  EXPECT_FALSE(jobInfo.GetFolderSizeMap()->IsPopulated("/home/u"));
}

TEST_F(FindOperationsTest, BrowseWithoutPathOrSizePreparersSizesNothing) {
  Utils::ConfigStore::Instance().Set(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE, "1");
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  // Two ways to have nothing to size are run one after the other: first preparers without a path,
  // then a path without preparers. Each must fall through to the ordinary search.
  app.withSizePreparers = true;  // but the request names no folder
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  app.withSizePreparers = false;
  AddPath("/home/u");
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  EXPECT_EQ(SearchMarks(), (std::vector<int64_t>{6, 6}));
  // With the key on, the converter receives the map even when no size search was made. That
  // differs from the switched-off case, where it stays null.
  EXPECT_EQ(converter->GetFolderSizeMap(), jobInfo.GetFolderSizeMap());
}

// The kind of a search as the web server sees it: its statistics group, or
// "items" for a search of items.
std::string SearchKind(const LxMessageBase& search) {
  // Item searches carry no statistics request, so its absence is enough to name the kind.
  const LxMessageBase* stats = search.FindMessage(KWSearchReq::kStatsRequest);
  if (stats == nullptr) return "items";
  const LxMessageBase& group = stats->ListAt(databrowse::StatsRequest::kStats, 0)
                                   .ListAt(databrowse::StatsInfo::kGroups, 0);
  // The folder-size and size-distribution searches group on the same field and differ in whether a
  // sort is set. The suffix keeps them apart: "slevel_Url_2" against "slevel_Url_2 by size".
  return group.GetString(databrowse::StatsGroup::kGroupField) +
         (group.isSet(databrowse::StatsGroup::kSortBy) ? " by size" : "");
}

// Builds a statistics reply with one group holding a summed size per name. Call it once per reply:
// a second call would append another statistics entry, while the field name would again be set on
// the first.
void AddSizeStats(LxMessageBase* reply, const std::vector<std::pair<std::string, double>>& items) {
  LxMessageBase& group = reply->GetMessage(KWSearchResp::kFacetResults)
                             .AddToList(databrowse::FacetResults::kStats)
                             .AddToList(databrowse::StatsInfo::kGroups);
  reply->GetMessage(KWSearchResp::kFacetResults)
      .ListAt(databrowse::FacetResults::kStats, 0)
      .SetString(databrowse::StatsInfo::kStatsField, "SIZEINKB");
  for (const auto& item : items) {
    LxMessageBase& entry = group.AddToList(databrowse::StatsGroup::kGroupItems);
    entry.SetString(databrowse::GroupItem::kName, item.first);
    entry.GetMessage(databrowse::GroupItem::kStatsValue)
        .SetDouble(databrowse::StatsValue::kSum, item.second);
  }
}

TEST_F(FindOperationsTest, ABrowseWithFolderSizesIsAnsweredEndToEnd) {
  // Uses the preparers of the real application instead of the marking ones, so searches are told
  // apart by SearchKind and not by site mode.
  app.ownSizePreparers = true;
  Utils::ConfigStore::Instance().Set(CONFIGID_SOLR_BROWSE_COMPUTE_FOLDER_SIZE, "1");
  request.SetInt64(BrowseRequest::kOpType, 0);
  AddPath("/home/u");
  // A second query with its own id and limit. The id decides under which query its results are
  // replied, separately from the items of "q1".
  LxMessageBase& topBottom = request.AddToList(BrowseRequest::kQueries);
  topBottom.SetInt64(databrowse::Query::kQueryType, 2);
  topBottom.SetString(databrowse::Query::kQueryId, "tb");
  topBottom.GetMessage(databrowse::Query::kGroupLimit).SetInt64(databrowse::GroupLimit::kLimit, 5);
  web.Clear();
  web.Handle(KwWebSrvrClient::kSearch, [](const LxMessageBase& search, LxMessageBase* reply) {
    const std::string kind = SearchKind(search);
    // The reply names the child only as "sub"; the expected paths show it joined to the browsed
    // folder as "/home/u/sub".
    if (kind == "slevel_Url_2") {
      AddSizeStats(reply, {{"sub", 4096}});
    } else if (kind == "slevel_Url_2 by size") {
      AddSizeStats(reply, {{"sub", 5000.7}, {"a.txt", 70}});
    } else {
      reply->GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, 2);
      LxMessageBase& set = reply->GetMessage(KWSearchResp::kResultSet);
      LxMessageBase& folder = set.AddToList(ResultSet::kItems);
      folder.SetString(GResultItem::kUrl, "/home/u/sub");
      // The data type is set on the folder alone. The file has neither a data type nor a size of
      // its own, hence its size 0 in the item replies.
      folder.SetInt32(GResultItem::kDataType, 4);
      set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "/home/u/a.txt");
    }
    return CUrError::Success();
  });

  // Twice in one browse job: the folder sizes are searched once.
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());
  }
  std::vector<std::string> kinds;
  for (const auto& call : web.Calls(KwWebSrvrClient::kSearch))
    kinds.push_back(SearchKind(*call.request));
  // Round one makes three searches and round two makes two, 5 in all. The size distribution is
  // searched again in each round; only the folder sizes are kept by the job.
  EXPECT_EQ(kinds, (std::vector<std::string>{"slevel_Url_2", "slevel_Url_2 by size", "items",
                                             "slevel_Url_2 by size", "items"}));
  // The browse search lists the folder's children.
  const LxMessageBase& browse = *web.Calls(KwWebSrvrClient::kSearch)[2].request;
  // Index 2 is the "items" search of the first round, after its two size searches.
  const LxMessageBase& parent = browse.FindMessage(KWSearchReq::kFilters)
                                    ->ListAt(DM2ContentIndexing::SearchFilterSet::kFileFilter, 1)
                                    .FindMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
                                    ->ListAt(DM2ContentIndexing::KWSearchFilter::kFieldValues, 0);
  EXPECT_EQ(parent.GetString(DM2ContentIndexing::FieldValue::kField), "PARENT_GUID");

  // Each round's items (the folder with its recorded size) under the data
  // query and its top and bottom results under their own query; the
  // replies of one query are held together until the end.
  replies->SendEndResponse();
  std::vector<std::string> sent;
  for (const auto& reply : server.SentMessages(kHandle)) {
    for (size_t i = 0; i < reply->ListSize(BrowseResponse::kBrowseData); ++i) {
      const LxMessageBase& data = reply->ListAt(BrowseResponse::kBrowseData, i);
      sent.push_back(reply->GetString(BrowseResponse::kQueryId) + " " +
                     data.GetString(databrowse::BrowseData::kPath) + " " +
                     std::to_string(data.GetInt64(databrowse::BrowseData::kSize)));
    }
  }
  // The folder's 4096 comes from the folder-size search, not from its item. The top/bottom sizes
  // come from the distribution reply, where 5000.7 loses its fraction and becomes 5000. Both
  // rounds of "q1" precede both rounds of "tb" because replies are grouped by query.
  const std::vector<std::string> expected = {
      "q1 /home/u/sub 4096", "q1 /home/u/a.txt 0", "q1 /home/u/sub 4096", "q1 /home/u/a.txt 0",
      "tb /home/u/sub 5000", "tb /home/u/a.txt 70", "tb /home/u/sub 5000", "tb /home/u/a.txt 70"};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace I2
