// The browse-view link operations of the file-system application against a
// scripted web server: resolving link keys to targets, translating link
// paths for the requester, and a link item's properties from its folder
// target; and a browse below a folder link end to end.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/idx_metadata.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "search/kw_search_request_preparer.h"
#include "browse_operation_fixture.h"
#include "result_items.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvConfig;
using databrowse::BrowseAdvOptions;
using databrowse::BrowseData;
using databrowse::BrowsePaging;
using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using databrowse::DataParam;
using databrowse::Query;
using databrowse::SyncEncodedPaths;
using databrowse::SyncPath;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;
using IdxMetadata::BrowseViewLink;
using IdxMetadata::IdxMetaData;

// The link keys in these tests are a slash, this GUID, a name and "%". What follows the "%" lies
// below the link: in "Docs%/2019" the key ends at "Docs%" and the rest is "/2019".
const std::string kGuid = "{20d03aa2-7726-42d8-8381-fdda7a8a1c47}";

// The index metadata of a link item.
std::string LinkMetadata(const std::string* targetPath, const std::string* whereClause) {
  // A null pointer leaves its field unset, which is not the same as setting it to an empty string.
  // With both null, neither a folder target nor a where clause is given.
  IdxMetaData metadata;
  LxMessageBase& link = metadata.GetMessage(IdxMetaData::kBrowseViewLink);
  if (targetPath != nullptr) link.SetString(BrowseViewLink::kTargetPath, *targetPath);
  if (whereClause != nullptr) link.SetString(BrowseViewLink::kWhereClause, *whereClause);
  return metadata.ToXml();
}
// Passing the address of a parameter is fine here, since LinkMetadata copies the text into XML
// before this function returns.
std::string FolderLink(const std::string& target) { return LinkMetadata(&target, nullptr); }
std::string WhereLink(const std::string& clause) { return LinkMetadata(nullptr, &clause); }
std::string FolderAndWhereLink(const std::string& target, const std::string& clause) {
  return LinkMetadata(&target, &clause);
}

// A search answer of items (url, "METADATA" values); totalHits counts them.
class Answer {
 public:
  // Returns the builder itself so that calls can be chained; items appear in the reply in the
  // order of the calls.
  Answer& Item(const std::string& url, std::vector<std::string> metadata = {},
               int32_t modified = 0) {
    LxMessageBase& item =
        m_reply.GetMessage(KWSearchResp::kResultSet).AddToList(ResultSet::kItems);
    item.SetString(GResultItem::kUrl, url);
    item.SetInt32(GResultItem::kModifiedTime, modified);
    // Each value becomes a "METADATA" entry of its own, so one item can carry several, for example
    // one without a link followed by one with a link.
    for (const std::string& value : metadata) testing::AddCustom(item, "METADATA", value);
    ++m_count;
    // Written again after each item, so the total matches at whatever point the chain ends.
    // Without any item the total is never set.
    m_reply.GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, m_count);
    return *this;
  }
  // Adds a statistics entry without touching the item count. Calling it twice for one field gives
  // two entries, which a test uses to see which of them is taken.
  Answer& Stats(const std::string& field, double sum) {
    LxMessageBase& stats = m_reply.GetMessage(KWSearchResp::kFacetResults)
                               .AddToList(databrowse::FacetResults::kStats);
    stats.SetString(databrowse::StatsInfo::kStatsField, field);
    stats.GetMessage(databrowse::StatsInfo::kStatsValue).SetDouble(databrowse::StatsValue::kSum, sum);
    return *this;
  }
  // The reference lives no longer than the builder. For a temporary Answer it ends with the full
  // expression, so the case tables keep a copy of the reply.
  const KWSearchResp& Reply() const { return m_reply; }

 private:
  KWSearchResp m_reply;
  int64_t m_count = 0;
};

// Hands each browse request a preparer gets to the test, with the
// operation number the preparer was made for, then prepares as the
// application's own preparer does.
class SeeingPreparer : public KwSearchRequestPreparer {
 public:
  struct Seen {
    int opType;
    // Held by value, so the request stays as the preparer received it, whatever is done to the
    // original afterwards.
    BrowseRequest request;
  };
  // Keeps a reference to the caller's vector, which therefore has to outlive the preparer. Here it
  // belongs to the application that makes the preparers.
  SeeingPreparer(std::unique_ptr<KwSearchRequestPreparer> inner, int opType,
                 std::vector<Seen>& seen)
      : KwSearchRequestPreparer('/', true, nullptr),
        m_inner(std::move(inner)),
        m_opType(opType),
        m_seen(seen) {}
  CUrError PrepareKWSearchRequest(KWSearchReq& search, BrowseRequest& request) override {
    // Copied before the inner preparer runs, because that one gets the request as a non-const
    // reference and may change it. A request whose preparation fails is recorded too.
    m_seen.push_back(Seen{m_opType, request});
    return m_inner->PrepareKWSearchRequest(search, request);
  }

 private:
  std::unique_ptr<KwSearchRequestPreparer> m_inner;
  int m_opType;
  std::vector<Seen>& m_seen;
};

class LinksApp : public IdxLuceneUnixFSApp {
 public:
  LinksApp() : IdxLuceneUnixFSApp(17) {}
  // One entry per prepared request, in order, over the life of the application. Tests that run
  // several cases clear it themselves.
  std::vector<SeeingPreparer::Seen> seen;
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE op) override {
    // The base class is named explicitly, since an unqualified call would come back to this
    // override and never end. The preparer it returns does the real work inside the recording one.
    return std::make_unique<SeeingPreparer>(IdxLuceneUnixFSApp::GetKwSearchRequestPreparer(op),
                                            static_cast<int>(op), seen);
  }
};

class ViewLinkOperationsTest : public testing::BrowseOperationFixture<LinksApp> {
 protected:
  void AddPath(const std::string& path) {
    request.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, path);
  }
  // The replies sent on the session, the end reply left out.
  std::vector<std::shared_ptr<const LxMessageBase>> Sent() const {
    std::vector<std::shared_ptr<const LxMessageBase>> sent;
    for (const auto& message : server.SentMessages(kHandle)) {
      if (message->GetInt64(BrowseResponse::kResponseType) ==
          databrowse::BROWSE_RESPONSE_TRANSLATE_PATHS)
        sent.push_back(message);
    }
    return sent;
  }
  // Replies of all types, for tests that must show nothing at all was sent or that read browse
  // data, which Sent leaves out.
  std::vector<std::shared_ptr<const LxMessageBase>> AllSent() const {
    return server.SentMessages(kHandle);
  }

};

// ---- Link targets ------------------------------------------------------------

TEST_F(ViewLinkOperationsTest, LinkItemsBecomeTargetsUnderTheirNormalisedPath) {
  const std::string both = "/" + kGuid + "Both%";
  const std::string where = "/" + kGuid + "Where%";
  AddPath(where);                  // the key itself: no name
  AddPath(where + "/2019/a.jpg");  // two levels below: its last component
  // The doubled and the trailing slash are ignored, so the name taken from this path is "b.jpg",
  // not an empty string.
  AddPath(where + "//b.jpg/");
  AddPath(both + "/c.jpg");        // below another link
  AddPath("/home/d.jpg");
  web.Reply(KwWebSrvrClient::kSearch,
            Answer()
                .Item(both, {FolderLink("/home/replaced")})  // a later item replaces it
                .Item(both, {FolderAndWhereLink("/home/both", "<databrowse.WhereClause/>")})
                .Item("/" + kGuid + "Where%//", {WhereLink("<databrowse.WhereClause/>")})
                .Item("/" + kGuid + "Plain%", {IdxMetaData().ToXml()})  // no link
                .Item("/" + kGuid + "Empty%", {LinkMetadata(nullptr, nullptr)})
                .Item("/" + kGuid + "Bare%")
                .Reply());

  // No item answers the key "Nothing%", so it must not appear among the targets, not even as an
  // empty entry.
  std::set<std::string> keys{both, where, "/" + kGuid + "Nothing%"};
  BrowseViewTargetMap targets;
  ASSERT_FALSE(app.FetchBrowseViewLinkTargets(keys, request, targets).IsError());

  // The keys are compared before the entries are read: the [] used below would insert an entry for
  // a missing link and so hide that it was missing.
  ASSERT_EQ((std::set<std::string>{both, where}), [&] {
    std::set<std::string> found;
    for (const auto& entry : targets) found.insert(entry.first);
    return found;
  }());
  // Metadata with both a folder target and a where clause is a folder link.
  EXPECT_EQ(browseViewTarget_t::kFolderLink, targets[both].type);
  // Two items share this key; the target of the second one is kept, not "/home/replaced".
  EXPECT_EQ("/home/both", targets[both].target);
  // The request has "c.jpg" below this link, yet no name is collected for a folder link, unlike
  // for the where-clause link below.
  EXPECT_TRUE(targets[both].names.empty());
  EXPECT_EQ(browseViewTarget_t::kWhereClause, targets[where].type);
  EXPECT_EQ("<databrowse.WhereClause/>", targets[where].target);
  // Three paths name this link but give two names, in the order of the request; the path that is
  // the key itself adds none.
  EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.jpg"}), targets[where].names);
}

TEST_F(ViewLinkOperationsTest, OneSearchOfTheLinkViewAsksForEveryKey) {
  // Four queries, one for each treatment of the page size: no paging at all, a page size of 0, a
  // size of 25, and an aggregate query that has no page.
  request.AddToList(BrowseRequest::kQueries).SetInt64(Query::kQueryType, 0);  // no page size
  LxMessageBase& zero = request.AddToList(BrowseRequest::kQueries);
  zero.GetMessage(Query::kDataParam).GetMessage(DataParam::kPaging).SetInt64(BrowsePaging::kPageSize, 0);
  LxMessageBase& sized = request.AddToList(BrowseRequest::kQueries);
  sized.GetMessage(Query::kDataParam).GetMessage(DataParam::kPaging).SetInt64(BrowsePaging::kPageSize, 25);
  LxMessageBase& aggregate = request.AddToList(BrowseRequest::kQueries);
  aggregate.SetInt64(Query::kQueryType, 1);
  AddPath("/" + kGuid + "B%/x");
  request.GetMessage(BrowseRequest::kAdvConfig).SetString(BrowseAdvConfig::kViewName, "default");
  // A full copy taken before the call, to prove that the link search works on its own request and
  // leaves the caller's alone.
  const BrowseRequest before(request);

  std::set<std::string> keys{"/" + kGuid + "B%", "/" + kGuid + "A%"};
  BrowseViewTargetMap targets;
  ASSERT_FALSE(app.FetchBrowseViewLinkTargets(keys, request, targets).IsError());
  EXPECT_TRUE(targets.empty()) << "no link item answered";
  EXPECT_TRUE(request.Equals(before));
  // Two keys, one search: the keys go together as the paths of a single request.
  EXPECT_EQ(1u, web.Calls(KwWebSrvrClient::kSearch).size());

  ASSERT_EQ(1u, app.seen.size());
  EXPECT_EQ(BROWSE_OP_TRANSLATE_VIEW_LINKS, app.seen[0].opType);
  // A reference into app.seen, valid only while no further request is recorded, since growing the
  // vector may move its entries.
  const BrowseRequest& links = app.seen[0].request;
  std::vector<std::string> paths;
  for (size_t i = 0; i < links.ListSize(BrowseRequest::kPaths); ++i)
    paths.push_back(links.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath));
  // The paths are the keys alone, in the sorted order of the set. The path below the link that the
  // caller's request holds is not among them.
  EXPECT_EQ((std::vector<std::string>{"/" + kGuid + "A%", "/" + kGuid + "B%"}), paths);
  EXPECT_EQ("SmartContent",
            links.FindMessage(BrowseRequest::kAdvConfig)->GetString(BrowseAdvConfig::kViewName));
  const LxMessageBase& options = *links.FindMessage(BrowseRequest::kAdvOptions);
  EXPECT_EQ(1, options.GetInt64(BrowseAdvOptions::kShowHidden));
  EXPECT_EQ(1, options.GetInt64(BrowseAdvOptions::kBrowseByObjectGuid));
  // Data queries without a page size ask for every link item; others keep theirs.
  const int64_t expected[] = {1000000, 1000000, 25};
  // Zero is treated like no page size at all, so the first two queries are both raised to 1000000
  // while the third keeps its 25.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i], links.ListAt(BrowseRequest::kQueries, i)
                               .FindMessage(Query::kDataParam)
                               ->FindMessage(DataParam::kPaging)
                               ->GetInt64(BrowsePaging::kPageSize))
        << i;
  }
  // The aggregate query must not be given a data parameter along with the others.
  EXPECT_FALSE(links.ListAt(BrowseRequest::kQueries, 3).isSet(Query::kDataParam));
}

TEST_F(ViewLinkOperationsTest, UnreadableLinkMetadataFailsAndKeepsWhatWasStored) {
  const std::string first = "/" + kGuid + "A%";
  // The broken item stands between two good ones: the first is stored, the second ends the work
  // with an error, and the third is never reached.
  web.Reply(KwWebSrvrClient::kSearch, Answer()
                                          .Item(first, {FolderLink("/a")})
                                          .Item("/" + kGuid + "B%", {"<not metadata"})
                                          .Item("/" + kGuid + "C%", {FolderLink("/c")})
                                          .Reply());
  std::set<std::string> keys{first};
  BrowseViewTargetMap targets;
  CUrError err = app.FetchBrowseViewLinkTargets(keys, request, targets);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  // Targets stored before the error stay in the map, so a caller cannot take a filled map as a
  // sign of success.
  ASSERT_EQ(1u, targets.size());
  EXPECT_EQ("/a", targets[first].target);

  web.Clear();
  web.Fail(KwWebSrvrClient::kSearch, FXERR(1015, "search failed"));
  // Emptied so that the last check shows the failed search added nothing; otherwise the target
  // from the first part would still be there.
  targets.clear();
  EXPECT_EQ(1015, FXErrorUtil::GetErrNo(app.FetchBrowseViewLinkTargets(keys, request, targets)));
  EXPECT_TRUE(targets.empty());
}

// ---- Translated link paths ------------------------------------------------------

TEST_F(ViewLinkOperationsTest, EveryLinkItemFoundGetsOnePairInOneReply) {
  // The doubled and trailing slashes must come back unchanged in the link path of the reply,
  // whereas the link targets above are stored under the normalised form.
  const std::string folder = "/" + kGuid + "//Docs%/";  // sent as indexed
  web.Reply(KwWebSrvrClient::kSearch,
            Answer()
                .Item(folder, {IdxMetaData().ToXml(), FolderLink("/home/docs")})
                .Item("/" + kGuid + "Pics%", {WhereLink("<databrowse.WhereClause/>")})
                .Reply());
  // Only "Docs%" is asked for, but the scripted answer also holds "Pics%". The pairs follow the
  // items found, not the paths of the request.
  AddPath("/" + kGuid + "Docs%");
  ASSERT_FALSE(app.TranslateBrowseViewPaths(request, replies.get()).IsError());

  // Translation changes the caller's own request, view name and options alike.
  // FetchBrowseViewLinkTargets leaves it as it was.
  EXPECT_EQ("SmartContent",
            request.FindMessage(BrowseRequest::kAdvConfig)->GetString(BrowseAdvConfig::kViewName));
  EXPECT_EQ(1, request.FindMessage(BrowseRequest::kAdvOptions)->GetInt64(BrowseAdvOptions::kShowHidden));
  ASSERT_EQ(1u, app.seen.size());
  EXPECT_EQ(BROWSE_OP_TRANSLATE_VIEW_LINKS, app.seen[0].opType);

  const auto sent = Sent();
  // Both links travel in one reply, in the order of the search items, which is why they can be
  // read by position below.
  ASSERT_EQ(1u, sent.size());
  const LxMessageBase& reply = *sent[0]->FindMessage(BrowseResponse::kSyncPaths);
  ASSERT_EQ(2u, reply.ListSize(SyncEncodedPaths::kSyncPaths));
  const LxMessageBase& translated = reply.ListAt(SyncEncodedPaths::kSyncPaths, 0);
  EXPECT_EQ(folder, translated.GetString(SyncPath::kLinkPath));
  EXPECT_EQ("/home/docs", translated.GetString(SyncPath::kTranslatedPath));
  const LxMessageBase& query = reply.ListAt(SyncEncodedPaths::kSyncPaths, 1);
  EXPECT_EQ("/" + kGuid + "Pics%", query.GetString(SyncPath::kLinkPath));
  // A where-clause link has no folder to translate to. The field is left unset, so the requester
  // can tell this from an empty path.
  EXPECT_FALSE(query.isSet(SyncPath::kTranslatedPath));
}

TEST_F(ViewLinkOperationsTest, TranslationFailuresAndEmptyResultsSendNothing) {
  // In the last case the first item is readable and the second is not. The expected result is an
  // error and no reply, so the pair already made for "/a" must not go out by itself.
  struct Case {
    const char* what;
    bool fail;
    KWSearchResp reply;
    int errNo;  // 0: success
  } cases[] = {
      {"no link item", false, Answer().Reply(), 0},
      {"search failure", true, Answer().Reply(), 1015},
      {"unreadable metadata", false,
       Answer().Item("/a", {FolderLink("/x")}).Item("/b", {"<oops"}).Reply(), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the script and the calls of the previous case before the next answer or failure is
    // set.
    web.Clear();
    if (c.fail) {
      web.Fail(KwWebSrvrClient::kSearch, FXERR(1015, "search failed"));
    } else {
      web.Reply(KwWebSrvrClient::kSearch, c.reply);
    }
    CUrError err = app.TranslateBrowseViewPaths(request, replies.get());
    // The error number is read only from a real error; success is mapped to 0 to fit the table.
    EXPECT_EQ(c.errNo, err.IsError() ? FXErrorUtil::GetErrNo(err) : 0);
    // Uses AllSent, because Sent would overlook a reply of another type.
    EXPECT_TRUE(AllSent().empty());
  }
}

// ---- Properties of a link's target ------------------------------------------------

class LinkPropertiesTest : public ViewLinkOperationsTest {
 protected:
  void SetUp() override {
    ViewLinkOperationsTest::SetUp();
    // From here on the request is filled with settings that the search for the link's target must
    // not take over: restore flag, job start, operation type, view names, reset flag and query id.
    // The first test below checks them one by one.
    LxMessageBase& info = request.GetMessage(BrowseRequest::kHeader)
                              .GetMessage(databrowse::BrowseHeader::kReqInfo);
    info.GetMessage(databrowse::BrowseReqInfo::kFlags).SetInt64(databrowse::BrowseReqFlags::kRestore, 1);
    info.SetString(databrowse::BrowseReqInfo::kJobStartName, "start");
    info.SetString(databrowse::BrowseReqInfo::kJobStartRef, "ref");
    request.SetInt64(BrowseRequest::kOpType, 4);
    request.GetMessage(BrowseRequest::kAdvConfig)
        .GetTextList(BrowseAdvConfig::kViewNames) = {"v1", "v2"};
    request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(BrowseAdvOptions::kLinkTargetResetFlag, 1);
    request.AddToList(BrowseRequest::kQueries).SetString(Query::kQueryId, "q");
    AddPath("/" + kGuid + "Docs%");
    // 11 and 22 do not occur in any scripted answer, so finding them afterwards means the field
    // was left alone.
    data.SetInt32(BrowseData::kModificationTime, 11);
    data.SetInt64(BrowseData::kSize, 22);
  }
  // Puts the folder target straight into the item's metadata message, without the XML form that
  // search items carry.
  void LinkTo(const std::string& target) {
    data.GetMessage(BrowseData::kAdvancedData)
        .GetMessage(databrowse::BrowseAdvancedData::kMetadata)
        .GetMessage(IdxMetaData::kBrowseViewLink)
        .SetString(BrowseViewLink::kTargetPath, target);
  }
  // Not const, because GetMessage creates the levels that are missing. An item without a folder
  // size therefore reads as 0 but is changed by the call.
  int64_t FolderSize() {
    return data.GetMessage(BrowseData::kAdvancedData)
        .GetMessage(databrowse::BrowseAdvancedData::kMetadata)
        .GetMessage(IdxMetaData::kItemMeta)
        .GetInt64(IdxMetadata::ItemMeta::kFolderSize);
  }

  BrowseData data;
};

TEST_F(LinkPropertiesTest, TheTargetGivesTimeAndTotalSize) {
  // Written with a doubled and a trailing slash on purpose; the search must ask for "/home/docs".
  LinkTo("/home//docs/");
  // The replies are used up in order: this one answers the search for the target, the next one the
  // search for the size. The time is negative to show that its sign is kept.
  web.Reply(KwWebSrvrClient::kSearch, Answer().Item("/home/docs", {}, -5).Reply());
  // "Other" is passed over, the first "SIZEINKB" sum is taken and its fraction cut off, so 12345.9
  // becomes 12345 and the later 7.0 has no effect.
  web.Reply(KwWebSrvrClient::kSearch,
            Answer().Stats("Other", 1.0).Stats("SIZEINKB", 12345.9).Stats("SIZEINKB", 7.0).Reply());
  const BrowseRequest before(request);
  ASSERT_FALSE(app.FetchPropertiesFromBrowseViewLinkTarget(data, &request).IsError());

  EXPECT_EQ(-5, data.GetInt32(BrowseData::kModificationTime));
  EXPECT_EQ(12345, data.GetInt64(BrowseData::kSize));
  // The same sum is written in two places, as the item's size and as the folder size in its
  // metadata.
  EXPECT_EQ(12345, FolderSize());
  EXPECT_TRUE(request.Equals(before)) << "the browse's own request is not changed";

  // The target searched alone: one item of the default view, by object
  // GUID, as a plain browse and no restore.
  ASSERT_EQ(1u, app.seen.size());
  // Just one request was recorded although two searches ran, so the size search does not ask the
  // application for another preparer.
  EXPECT_EQ(BROWSE_OP_FIND, app.seen[0].opType);
  const BrowseRequest& target = app.seen[0].request;
  ASSERT_EQ(1u, target.ListSize(BrowseRequest::kPaths));
  EXPECT_EQ("/home/docs", target.ListAt(BrowseRequest::kPaths, 0).GetString(BrowsePath::kPath));
  ASSERT_EQ(1u, target.ListSize(BrowseRequest::kQueries));
  const LxMessageBase& query = target.ListAt(BrowseRequest::kQueries, 0);
  // An unset query type would read as 0 too, so isSet is needed to show that the type was really
  // written.
  EXPECT_TRUE(query.isSet(Query::kQueryType));
  EXPECT_EQ(0, query.GetInt64(Query::kQueryType));
  EXPECT_FALSE(query.isSet(Query::kQueryId));
  const LxMessageBase& paging =
      *query.FindMessage(Query::kDataParam)->FindMessage(DataParam::kPaging);
  EXPECT_EQ(0, paging.GetInt64(BrowsePaging::kPagingFlag));
  EXPECT_EQ(0, paging.GetInt64(BrowsePaging::kFirstItem));
  EXPECT_EQ(1, paging.GetInt64(BrowsePaging::kPageSize));
  const LxMessageBase& config = *target.FindMessage(BrowseRequest::kAdvConfig);
  EXPECT_EQ("default", config.GetString(BrowseAdvConfig::kViewName));
  // The view names "v1" and "v2" from SetUp must be gone, leaving "default" as the one view named.
  EXPECT_EQ(0u, config.ListSize(BrowseAdvConfig::kViewNames));
  const LxMessageBase& options = *target.FindMessage(BrowseRequest::kAdvOptions);
  EXPECT_EQ(1, options.GetInt64(BrowseAdvOptions::kBrowseByObjectGuid));
  EXPECT_EQ(0, options.GetInt64(BrowseAdvOptions::kLinkTargetResetFlag));
  const LxMessageBase& info = *target.FindMessage(BrowseRequest::kHeader)
                                   ->FindMessage(databrowse::BrowseHeader::kReqInfo);
  EXPECT_EQ(0, info.FindMessage(databrowse::BrowseReqInfo::kFlags)
                   ->GetInt64(databrowse::BrowseReqFlags::kRestore));
  EXPECT_EQ("", info.GetString(databrowse::BrowseReqInfo::kJobStartName));
  EXPECT_EQ("", info.GetString(databrowse::BrowseReqInfo::kJobStartRef));
  EXPECT_EQ(0, target.GetInt64(BrowseRequest::kOpType));

  // The second search sums "Size" below the target.
  const auto searches = web.Calls(KwWebSrvrClient::kSearch);
  ASSERT_EQ(2u, searches.size());
  const LxMessageBase* stats = searches[1].request->FindMessage(KWSearchReq::kStatsRequest);
  ASSERT_NE(nullptr, stats);
  // The statistics are requested for the field "Size", while the sum in the reply is looked up
  // under "SIZEINKB". Both names have to be kept as they are.
  EXPECT_EQ("Size", stats->ListAt(databrowse::StatsRequest::kStats, 0)
                        .GetString(databrowse::StatsInfo::kStatsField));
}

TEST_F(LinkPropertiesTest, WhatTheSearchesDoNotFindStaysAsItWas) {
  struct Case {
    const char* what;
    std::string target;
    std::vector<KWSearchResp> answers;
    // How many searches are expected. With no folder target there is none, with no item found the
    // size search is left out, and otherwise there are two.
    size_t searches;
    int32_t time;
    int64_t size;
  } cases[] = {
      {"target holds no item", "/home/docs", {Answer().Reply()}, 1, 11, 22},
      {"no size statistics", "/home/docs",
       {Answer().Item("/home/docs", {}, 33).Reply(), Answer().Stats("Other", 5).Reply()}, 2, 33,
       22},
      // A link without a folder target would measure the whole index.
      {"no folder target", "", {}, 0, 11, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web.Clear();
    app.seen.clear();
    // Also removes the link target set by the previous case. Without this, the case with no folder
    // target would still have one and would search.
    data.ClearAll();
    data.SetInt32(BrowseData::kModificationTime, 11);
    data.SetInt64(BrowseData::kSize, 22);
    if (!c.target.empty()) LinkTo(c.target);
    for (const KWSearchResp& answer : c.answers) web.Reply(KwWebSrvrClient::kSearch, answer);
    ASSERT_FALSE(app.FetchPropertiesFromBrowseViewLinkTarget(data, &request).IsError());
    EXPECT_EQ(c.searches, web.Calls(KwWebSrvrClient::kSearch).size());
    // In the second case the time becomes 33 although no size is found: each value is taken over
    // by itself, not both or none.
    EXPECT_EQ(c.time, data.GetInt32(BrowseData::kModificationTime));
    EXPECT_EQ(c.size, data.GetInt64(BrowseData::kSize));
    // Read last, since FolderSize adds the missing metadata levels to the item.
    EXPECT_EQ(0, FolderSize());
  }
}

TEST_F(LinkPropertiesTest, SearchFailuresAreReturned) {
  LinkTo("/home/docs");
  web.Fail(KwWebSrvrClient::kSearch, FXERR(1015, "search failed"));
  CUrError err = app.FetchPropertiesFromBrowseViewLinkTarget(data, &request);
  EXPECT_EQ(1015, FXErrorUtil::GetErrNo(err));
  // The scripted error says only "search failed", so this text must have been added on the way
  // back and tells where the error passed.
  EXPECT_NE(std::string::npos, err.AsString().find("idx_lucene_fs_view_links")) << err.AsString();
  // A null request is answered with an error instead of being dereferenced.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.FetchPropertiesFromBrowseViewLinkTarget(data, nullptr)));
  // Neither failing call may have touched the item, so the time is still the one from SetUp.
  EXPECT_EQ(11, data.GetInt32(BrowseData::kModificationTime));
}

// ---- End to end ---------------------------------------------------------------------

TEST_F(ViewLinkOperationsTest, ABrowseBelowAFolderLinkShowsTheTargetUnderTheLink) {
  const std::string link = "/" + kGuid + "Docs%";
  request.SetInt64(BrowseRequest::kOpType, 1);  // find
  AddPath(link + "/2019");
  // The first search resolves the link to "/home/docs", the second one browses there, so the two
  // replies must be scripted in this order.
  web.Reply(KwWebSrvrClient::kSearch, Answer().Item(link, {FolderLink("/home/docs")}).Reply());
  web.Reply(KwWebSrvrClient::kSearch, Answer().Item("/home/docs/2019/a.txt").Reply());
  ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());

  // The entry before the browse's own belongs to the search that resolved the link; the find
  // request comes second.
  ASSERT_EQ(2u, app.seen.size());
  EXPECT_EQ(BROWSE_OP_FIND, app.seen[1].opType);
  // The key at the front of the path is replaced by the link's target and "/2019" is kept behind
  // it.
  EXPECT_EQ("/home/docs/2019",
            app.seen[1].request.ListAt(BrowseRequest::kPaths, 0).GetString(BrowsePath::kPath));
  replies->SendEndResponse();
  std::vector<std::string> paths;
  for (const auto& sent : AllSent()) {
    for (size_t i = 0; i < sent->ListSize(BrowseResponse::kBrowseData); ++i)
      paths.push_back(sent->ListAt(BrowseResponse::kBrowseData, i).GetString(BrowseData::kPath));
  }
  // The way back: "/home/docs/2019/a.txt" is found, but the requester sees it below the link it
  // asked for and never learns the target path.
  EXPECT_EQ(std::vector<std::string>{link + "/2019/a.txt"}, paths);
}

}  // namespace
}  // namespace I2
