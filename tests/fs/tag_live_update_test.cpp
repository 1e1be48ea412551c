// Live updates of the file-system family: tag updates as the index gateway
// receives them, and the browse request a type-0 update runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"

namespace I2 {
namespace {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::NameValueMap;
using App::NameValueMaps;
using Indexing::IdxLiveUpdateReq;
using Indexing::IdxLiveUpdateTag;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// SetUp uses this text both as the group and as the name of the database it creates, and KeyOf
// builds it into every expected item key.
constexpr const char* kGroup = "tags-bs-1";
constexpr const char* kAppGuid = "tags-app-guid-1";
constexpr uint64_t kAppId = 77;

struct TagEntry {
  std::string contentId;
  std::vector<std::string> tags;
};

// Builds a live update of the given type for kGroup. An entry without tags still adds its message
// with an empty list, and no browse request is made, so tests of that part add their own.
IdxLiveUpdateReq TagRequest(int32_t type, const std::vector<TagEntry>& entries) {
  IdxLiveUpdateReq request;
  request.SetInt32(IdxLiveUpdateReq::kType, type);
  request.SetString(IdxLiveUpdateReq::kDbGroup, kGroup);
  for (const TagEntry& e : entries) {
    LxMessageBase& tag = request.AddToList(IdxLiveUpdateReq::kTags);
    tag.SetString(IdxLiveUpdateTag::kContentId, e.contentId);
    tag.GetTextList(IdxLiveUpdateTag::kTags) = e.tags;
  }
  return request;
}

// The expected key of an item is the GUID made from the content id followed directly by the group:
// for cid-1 the text is "cid-1tags-bs-1". Swapping the two parts or putting a separator between
// them would change every key.
std::string KeyOf(const std::string& contentId) {
  const std::string text = contentId + kGroup;
  std::string key;
  // The check is an EXPECT because an ASSERT returns without a value, which a function returning a
  // string cannot do.
  EXPECT_FALSE(GetGUID(text.data(), static_cast<int>(text.size()), key).IsError());
  return key;
}

// Each item as its key and its pairs.
std::vector<std::pair<std::string, Pairs>> ItemsOf(const LxMessageBase& req) {
  std::vector<std::pair<std::string, Pairs>> items;
  for (size_t i = 0; i < req.ListSize(KWCentralIndexItemReq::kItems); ++i) {
    const LxMessageBase& item = req.ListAt(KWCentralIndexItemReq::kItems, i);
    // Checked on the way through, so every test that lists items also proves that none carries a
    // data type.
    EXPECT_FALSE(item.Has(KWCentralIndexItem::kDataType));
    Pairs pairs;
    const LxMessageBase* maps = item.FindMessage(KWCentralIndexItem::kValue);
    // An item without a value message gives an empty list of pairs, the same as one whose value
    // message holds no pairs.
    for (size_t j = 0; maps != nullptr && j < maps->ListSize(NameValueMaps::kNameValues); ++j) {
      const LxMessageBase& pair = maps->ListAt(NameValueMaps::kNameValues, j);
      pairs.emplace_back(pair.GetString(NameValueMap::kName), pair.GetString(NameValueMap::kValue));
    }
    items.emplace_back(item.GetString(KWCentralIndexItem::kKey), pairs);
  }
  return items;
}

// A Unix file-system application whose browse processing is recorded.
class BrowseRecordingApp : public IdxLuceneUnixFSApp {
 public:
  BrowseRecordingApp() : IdxLuceneUnixFSApp(17) {}
  // Replaces the real browse processing: the call is noted and browseResult is returned, so a test
  // can choose the outcome before it sends the update.
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override {
    // Only the pointer is kept, so that a test can compare addresses; the request stays with the
    // test and must outlive any look at it.
    browsed.push_back(request);
    repliesGiven.push_back(replies != nullptr);
    return browseResult;
  }
  std::vector<databrowse::BrowseRequest*> browsed;
  std::vector<bool> repliesGiven;
  CUrError browseResult;
};

class TagLiveUpdateTest : public ::testing::Test {
 protected:
  // A tag request names only the database group. The way from there to the subclient id is laid
  // here: the database's properties name kAppGuid, and the configuration table gives kAppGuid the
  // id kAppId, which the sent request must carry.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::SubclientIdentity identity;
    identity.subclientId = kAppId;
    identity.clientId = 3;
    Utils::ConfigObjectTable::Instance().AddSubclient(kAppGuid, identity);
    Indexing::DbProps props;
    props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, kAppGuid);
    // Create reports success as 0. Without this database the group lookup fails with 22, as
    // FailuresOfTheLookupAndTheGatewayAreReturned shows for an unknown group.
    ASSERT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(kGroup, kGroup), props), 0);
  }
  // The table and the database manager are process-wide, so what SetUp registered would otherwise
  // reach later tests.
  void TearDown() override {
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  testing::TempDataRoot m_root;
  WebServer::RecordingService m_web;
  BrowseRecordingApp m_app;
};

// Entries are neither merged nor dropped: cid-1 comes twice and gives two items with the same key,
// and cid-2 has no tags yet still gives an item without pairs. Types 3 and 5 must send the same
// request.
TEST_F(TagLiveUpdateTest, EachEntryBecomesOneKeyedItemWithItsTagsInOrder) {
  for (int32_t type : {3, 5}) {
    SCOPED_TRACE(type);
    // Drops the call recorded for type 3, so that the count of one below also holds for type 5.
    m_web.Clear();
    IdxLiveUpdateReq request =
        TagRequest(type, {{"cid-1", {"red", "blue", "green"}}, {"cid-2", {}}, {"cid-1", {"red"}}});
    ASSERT_FALSE(m_app.ProcessLiveUpdateReq(&request).IsError());
    const auto calls = m_web.Calls("UpdateMetadata");
    ASSERT_EQ(calls.size(), 1u);
    const LxMessageBase& sent = *calls[0].request;
    const LxMessageBase* app = sent.FindMessage(KWCentralIndexItemReq::kApp);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetInt64(KwEntities::GenericEntity::kSubclientId), static_cast<int64_t>(kAppId));
    EXPECT_FALSE(sent.Has(KWCentralIndexItemReq::kRequestType));
    const std::vector<std::pair<std::string, Pairs>> expected = {
        {KeyOf("cid-1"), {{"tags", "red"}, {"tags", "blue"}, {"tags", "green"}}},
        {KeyOf("cid-2"), {}},
        {KeyOf("cid-1"), {{"tags", "red"}}},
    };
    EXPECT_EQ(ItemsOf(sent), expected);
  }
  // Tag updates never reach the browse processing, whichever of the two types was sent.
  EXPECT_TRUE(m_app.browsed.empty());
}

TEST_F(TagLiveUpdateTest, ATagRequestWithoutEntriesIsStillSent) {
  IdxLiveUpdateReq request = TagRequest(3, {});
  ASSERT_FALSE(m_app.ProcessLiveUpdateReq(&request).IsError());
  const auto calls = m_web.Calls("UpdateMetadata");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request->ListSize(KWCentralIndexItemReq::kItems), 0u);
}

// Type 4 is refused as a whole. Calls without a name lists the calls of every operation, so not
// even a different request may have gone out.
TEST_F(TagLiveUpdateTest, RemovingTagsIsRefusedWith1001AndNothingIsSent) {
  IdxLiveUpdateReq request = TagRequest(4, {{"cid-1", {"red"}}});
  const CUrError err = m_app.ProcessLiveUpdateReq(&request);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Remove tag list is not supported yet");
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(TagLiveUpdateTest, OtherTypesSucceedWithoutWork) {
  for (int32_t type : {-1, 1, 2, 6, 100}) {
    IdxLiveUpdateReq request = TagRequest(type, {{"cid-1", {"red"}}});
    // Makes an empty browse request in the update, so a type that wrongly took the path of type 0
    // would show up in browsed.
    request.GetMessage(IdxLiveUpdateReq::kBrowseRequest);
    EXPECT_FALSE(m_app.ProcessLiveUpdateReq(&request).IsError()) << type;
  }
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(m_app.browsed.empty());
}

TEST_F(TagLiveUpdateTest, FailuresOfTheLookupAndTheGatewayAreReturned) {
  IdxLiveUpdateReq unknown = TagRequest(3, {{"cid-1", {"red"}}});
  unknown.SetString(IdxLiveUpdateReq::kDbGroup, "tags-bs-absent");
  // Both failures in this test carry the number 22; the empty call list is what shows that this
  // one came from the lookup, before the gateway was asked.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.ProcessLiveUpdateReq(&unknown)), 22);
  EXPECT_TRUE(m_web.Calls().empty());

  m_web.Fail("UpdateMetadata", FXERR(22, "gateway down"));
  IdxLiveUpdateReq request = TagRequest(5, {{"cid-1", {"red"}}});
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.ProcessLiveUpdateReq(&request)), 22);
}

TEST_F(TagLiveUpdateTest, TypeZeroRunsItsBrowseRequestWithoutReplySender) {
  IdxLiveUpdateReq request = TagRequest(0, {});
  LxMessageBase& browse = request.GetMessage(IdxLiveUpdateReq::kBrowseRequest);
  browse.GetMessage(databrowse::BrowseRequest::kHeader);
  ASSERT_FALSE(m_app.ProcessLiveUpdateReq(&request).IsError());
  ASSERT_EQ(m_app.browsed.size(), 1u);
  // The very message inside the update must be handed on, not a copy of it.
  EXPECT_EQ(m_app.browsed[0], &browse);
  // A single false: there was one call, and its reply handler was null.
  EXPECT_EQ(m_app.repliesGiven, std::vector<bool>{false});

  m_app.browseResult = FXERR(1003, "quit");
  // The browse's own error number comes back unchanged, rather than being turned into a general
  // failure.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.ProcessLiveUpdateReq(&request)), 1003);
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(TagLiveUpdateTest, TypeZeroWithoutBrowseRequestIsRefusedWith22) {
  IdxLiveUpdateReq request = TagRequest(0, {{"cid-1", {"red"}}});
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.ProcessLiveUpdateReq(&request)), 22);
  EXPECT_TRUE(m_app.browsed.empty());
  // GetMessage makes a message that is not there yet, so a handler that used it to look for the
  // browse request would leave one behind.
  EXPECT_FALSE(request.Has(IdxLiveUpdateReq::kBrowseRequest)) << "none is made";
  // A null update is answered with the same error number instead of being dereferenced.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.ProcessLiveUpdateReq(nullptr)), 22);
}

}  // namespace
}  // namespace I2
