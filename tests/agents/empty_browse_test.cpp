// The Dynamics 365, Teams and Azure AD applications answer browse and
// restore with an empty result: every request is a plain browse, and
// neither the browse nor the restore searches or replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "agents/idx_azure_ad_app.h"
#include "agents/idx_dynamic365_app.h"
#include "agents/idx_teams_app.h"
#include "browse/browse_operation_fixture.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_restore_results.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowseReqFlags;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;

struct Dynamics365 : IdxDynamic365App {
  Dynamics365() : IdxDynamic365App(200127) {}
};
struct Teams : IdxTeamsApp {
  Teams() : IdxTeamsApp(200128) {}
};
struct AzureAD : IdxAzureADApp {
  AzureAD() : IdxAzureADApp(139) {}
};
struct UnixFS : IdxLuceneUnixFSApp {
  UnixFS() : IdxLuceneUnixFSApp(17) {}
};

// A request shape that the file-system rule would serve with some other
// operation than a plain browse.
struct RequestCase {
  const char* name;
  int64_t opType;
  uint32_t option;  // a BrowseAdvOptions field set to 1, or 0
  bool restore;     // the request information's restore flag
  bool criteria;    // the data query carries criteria
};

const RequestCase kRequests[] = {
    {"browse", 0, 0, false, false},
    {"filtered browse", 0, 0, false, true},
    {"find", 1, 0, false, false},
    {"all versions", 2, 0, false, false},
    {"list media", 3, 0, false, false},
    {"erase", 7, 0, false, false},
    {"cloud-laptop statistics", 22, 0, false, false},
    {"restore", 1, 0, true, false},
    {"all versions restore", 2, 0, true, false},
    {"synthetic full", 1, BrowseAdvOptions::kSynthFull, true, false},
    {"reference copy", 1, BrowseAdvOptions::kReferenceCopy, false, false},
    {"translate links", 0, BrowseAdvOptions::kTranslateLinks, false, false},
};

template <typename App>
class EmptyBrowseTest : public testing::BrowseOperationFixture<App> {
 protected:
  void SetUp() override {
    testing::BrowseOperationFixture<App>::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    // Any search that went out would find an item to reply with.
    this->web.Handle(KwWebSrvrClient::kSearch, [](const LxMessageBase&, LxMessageBase* reply) {
      reply->GetMessage(DM2ContentIndexing::KWSearchResp::kResultInfo)
          .SetInt64(DM2ContentIndexing::ResultInfo::kTotalHits, 1);
      DM2ContentIndexing::GResultItem item;
      item.SetString(DM2ContentIndexing::GResultItem::kUrl, "/mail/item");
      reply->GetMessage(DM2ContentIndexing::KWSearchResp::kResultSet)
          .AddToList(DM2ContentIndexing::ResultSet::kItems, item);
      return CUrError::Success();
    });
  }

  void Shape(const RequestCase& c) {
    BrowseRequest& request = this->request;
    request.Clear(BrowseRequest::kPaths);
    request.Clear(BrowseRequest::kQueries);
    request.Clear(BrowseRequest::kAdvOptions);
    request.SetInt64(BrowseRequest::kOpType, c.opType);
    request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "/mail");
    LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
    query.SetString(databrowse::Query::kQueryId, "q1");
    if (c.criteria) query.AddToList(databrowse::Query::kCriteria);
    if (c.option != 0) request.GetMessage(BrowseRequest::kAdvOptions).SetInt64(c.option, 1);
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(BrowseHeader::kReqInfo)
        .GetMessage(BrowseReqInfo::kFlags)
        .SetInt64(BrowseReqFlags::kRestore, c.restore ? 1 : 0);
  }

  // What reached the requester, pending replies flushed.
  size_t Sent() {
    EXPECT_FALSE(this->replies->FlushAll().IsError());
    return this->server.SentMessages(this->kHandle).size();
  }
};

using EmptyApps = ::testing::Types<Dynamics365, Teams, AzureAD>;
TYPED_TEST_SUITE(EmptyBrowseTest, EmptyApps);

TYPED_TEST(EmptyBrowseTest, EveryRequestIsABrowseThatSucceedsWithoutSearchOrReply) {
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    this->Shape(c);
    EXPECT_EQ(this->app.GetBrowseReqOpType(this->request), BROWSE_OP_BROWSE);
    EXPECT_FALSE(this->app.ProcessBrowseReq(&this->request, this->replies.get()).IsError());
  }
  EXPECT_TRUE(this->web.Calls().empty());
  EXPECT_EQ(this->Sent(), 0u);
}

TYPED_TEST(EmptyBrowseTest, RestoreSucceedsWithoutSearchReplyOrRestoreItem) {
  this->Shape(RequestCase{"restore", 1, 0, true, false});
  RecordingRestoreResults results;
  EXPECT_FALSE(this->app.Restore(this->request, this->replies.get(), results).IsError());
  EXPECT_TRUE(results.Records().empty());
  EXPECT_TRUE(this->web.Calls().empty());
  EXPECT_EQ(this->Sent(), 0u);
}

// The same fixture with the file-system application: the scripted search
// is found and replied, so an empty answer above is the applications' own.
using FileSystemBrowseTest = EmptyBrowseTest<UnixFS>;

TEST_F(FileSystemBrowseTest, TheFileSystemBrowseSearchesAndReplies) {
  Shape(RequestCase{"browse", 0, 0, false, false});
  ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());
  EXPECT_EQ(web.Calls(KwWebSrvrClient::kSearch).size(), 1u);
  EXPECT_GT(Sent(), 0u);
}

}  // namespace
}  // namespace I2
