// A browse request on an open reply session, with the web server recorded:
// what the file-system browse operations need to run end to end. Tests
// derive from it with the application class they drive and script `web`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace testing {

template <typename App>
class BrowseOperationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Utils::ZentraCallHelper::Instance()->Reset();
    ASSERT_FALSE(server.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &server).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    app.SetJobInfoObject(&jobInfo);
  }
  void TearDown() override {
    app.SetJobInfoObject(nullptr);
    Utils::ZentraCallHelper::Instance()->Reset();
  }

  // Names the index database group the request's search goes to.
  void SetDbGroup(const char* group) {
    request.GetMessage(databrowse::BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .GetMessage(databrowse::BrowseReqInfo::kIndexDb)
        .SetString(databrowse::IndexDBInfo::kDbGroup, group);
  }

  static constexpr int64_t kHandle = 41;
  WebServer::RecordingService web;
  CKwNetworkServer server;
  databrowse::BrowseRequest request;
  BrowseSession session;
  std::unique_ptr<BrowseResponseHandler> replies;
  SolrBrowseJobInfo jobInfo{"session-1", "grp", "db"};
  App app;
};

}  // namespace testing
}  // namespace I2
