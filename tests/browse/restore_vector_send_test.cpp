// An existing restore vector's header sent back to the requester, and a
// vector whose header cannot be used removed so that it is built again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/restore_vector.h"
#include "platform/files/restore_vector.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::BrowseResponse;
using Indexing::RestoreVectorInfo;

// Checks what the application does with a restore vector that already lies on disk. Each test puts
// files into a vector directory under a temporary root, calls SendResultsFromRestVector with the
// fixture's reply handler, and looks at two outcomes: the headers recorded by the server for the
// handle, and whether the directory still exists. A readable header is sent and the directory
// stays; a missing or unparsable one returns an error, sends no header and removes the directory.
class SendRestVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.OpenSession(kHandle).IsError());
    // The session is acquired on the handle opened just before, and the reply handler is built on
    // that session, so these steps depend on their order.
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    std::filesystem::create_directories(dir);
  }
  std::string HeaderPath() const { return (dir / REST_VEC_HEADER_NAME).string(); }
  // Restore-vector headers the requester got.
  std::vector<std::string> SentHeaders() {
    std::vector<std::string> headers;
    for (const auto& sent : server.SentMessages(kHandle)) {
      if (sent->Has(BrowseResponse::kRestoreVectorHeader))
        headers.push_back(sent->GetString(BrowseResponse::kRestoreVectorHeader));
    }
    return headers;
  }

  static constexpr int64_t kHandle = 41;
  testing::TempDataRoot root;
  // Initialised from root, so it has to stay declared after it.
  std::filesystem::path dir = root.root() / "RestoreVectors" / "c1" / "2" / "9";
  CKwNetworkServer server;
  BrowseRequest request;
  BrowseSession session;
  std::unique_ptr<BrowseResponseHandler> replies;
  IdxLuceneUnixFSApp app{17};
};

TEST_F(SendRestVectorTest, HeaderGoesToTheRequester) {
  RestoreVectorInfo info;
  info.SetInt64(RestoreVectorInfo::kNumFiles, 1);
  info.SetInt64(RestoreVectorInfo::kNumRecords, 3);
  ASSERT_FALSE(RestoreVector(dir.string()).WriteHeaderFile(&info).IsError());
  ASSERT_FALSE(app.SendResultsFromRestVector(replies.get(), dir.string()).IsError());
  auto headers = SentHeaders();
  ASSERT_EQ(headers.size(), 1u);
  RestoreVectorInfo sent;
  ASSERT_FALSE(sent.FromXml(headers[0]).IsError());
  EXPECT_TRUE(sent.Equals(info));
  EXPECT_TRUE(std::filesystem::exists(dir));
}

TEST_F(SendRestVectorTest, MissingHeaderRemovesTheVectorAndPassesTheOpenError) {
  // Some other file but no header: the directory is not empty, so removing it has to take its
  // contents along.
  std::ofstream(dir / "RestoreVector_1") << "x";
  CUrError err = app.SendResultsFromRestVector(replies.get(), dir.string());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 2);  // ENOENT from the open
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(SentHeaders().empty());
}

TEST_F(SendRestVectorTest, HeaderThatIsNotXmlRemovesTheVectorWithError22) {
  // The elements are left unclosed, so the file opens but does not parse, which gives 22 instead
  // of the 2 of a missing file. The temporary stream closes at the end of this statement, so the
  // text is written before the call.
  std::ofstream(HeaderPath()) << "<RestoreVectorInfo><numFiles>1";
  CUrError err = app.SendResultsFromRestVector(replies.get(), dir.string());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_NE(FXErrorUtil::GetMessage(err).find("Failed to read restore vector header info from file"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(SentHeaders().empty());
}

}  // namespace
}  // namespace I2
