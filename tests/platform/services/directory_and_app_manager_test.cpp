// The directory client, the application-manager calls, event reports and
// task requests, with and without their recording doubles.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ev_event.h"
#include "platform/base/recording_events.h"
#include "platform/messages/agt.h"
#include "platform/messages/api.h"
#include "platform/services/app_mgr_sp.h"
#include "platform/services/ev_task.h"
#include "platform/services/kw_guid_lookups.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_directory.h"
#include "platform/services/recording_task_manager.h"

namespace {

using I2::AppManager::RecordingAppManager;
using I2::Directory::RecordingDirectory;

// No RecordingDirectory exists in this test, so Initialize finds no directory to connect to and
// returns an error. A lookup on the client left in that state must return false rather than report
// an empty match.
TEST(DirectoryClientTest, WithoutAnInstalledDirectoryNothingIsReachable) {
  CKWGuidLookups lookups;
  EvEvent event;
  EXPECT_TRUE(lookups.Initialize(0, 1, true, true, &event).IsError());
  std::multimap<int, SGuidRecord> records;
  EXPECT_FALSE(lookups.Lookup("a@x.com", records, false));
}

// Constructing the RecordingDirectory installs it, but a client reaches it only after its own
// Initialize. The test then separates three outcomes: records found, a key with no records (true
// and an empty map), and a directory that does not answer (false).
TEST(DirectoryClientTest, OnlyAnInitialisedClientLooksUpAndRecordsKeepTheirOrderPerType) {
  RecordingDirectory directory;
  directory.AddRecord("a@x.com", 2, "p1@x.com", "G");
  directory.AddRecord("a@x.com", 1, "Ann", "G");
  directory.AddRecord("a@x.com", 2, "p2@x.com", "G");
  CKWGuidLookups lookups;
  std::multimap<int, SGuidRecord> records;
  EXPECT_FALSE(lookups.Lookup("a@x.com", records, false));
  // The refused lookup must stop inside the client. Had it reached the directory, its key would
  // show up in the list compared at the end.
  EXPECT_TRUE(directory.LookupKeys().empty());

  ASSERT_FALSE(lookups.Initialize(0, 1, true, true, nullptr).IsError());
  ASSERT_TRUE(lookups.Lookup("a@x.com", records, false));
  std::vector<std::pair<int, std::string>> got;
  for (const auto& record : records) got.emplace_back(record.first, record.second.getValue());
  // A multimap sorts by key and keeps equal keys in insertion order. So type 1 comes first
  // although it was added second, and p1 stays ahead of p2 within type 2.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "Ann"}, {2, "p1@x.com"}, {2, "p2@x.com"}};
  EXPECT_EQ(expected, got);

  std::multimap<int, SGuidRecord> none;
  EXPECT_TRUE(lookups.Lookup("unknown", none, false));
  EXPECT_TRUE(none.empty());
  directory.SetAnswering(false);
  EXPECT_FALSE(lookups.Lookup("a@x.com", none, false));
  // Three keys for four lookups: the one before Initialize is absent, while the one the directory
  // was told not to answer is still recorded.
  EXPECT_EQ((std::vector<std::string>{"a@x.com", "unknown", "a@x.com"}), directory.LookupKeys());
}

// With no application manager installed the call returns error 1001 and the response stays without
// a kResult message, so the error is the only thing a caller has to go by.
TEST(AppManagerTest, WithoutAnInstalledApplicationManagerEveryCallFails) {
  Agt::GetExchangeCloudAppUserRequest request;
  Agt::GetExchangeCloudAppUserResponse response;
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(I2::Utils::ExecuteAppMgrSP(0x160E04BF, request, response)));
  EXPECT_EQ(nullptr, response.FindMessage(Agt::GetExchangeCloudAppUserResponse::kResult));
}

TEST(AppManagerTest, TheRecordingDoubleAnswersKnownMailboxesAndRecordsEveryRequest) {
  RecordingAppManager appMgr;
  appMgr.SetUser("MBX", "Ann", "ann", "ann@x.com");
  Agt::GetExchangeCloudAppUserRequest request;
  request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kApplication)
      .SetInt64(Agt::CloudAppEntity::kSubclientId, -5);
  request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kMailbox)
      .SetString(Agt::CloudMailbox::kMailboxGuid, "MBX");
  Agt::GetExchangeCloudAppUserResponse response;
  ASSERT_FALSE(I2::Utils::ExecuteAppMgrSP(0x160E04BF, request, response).IsError());
  const LxMessageBase* user = response.FindMessage(Agt::GetExchangeCloudAppUserResponse::kResult)
                                  ->FindMessage(Agt::CloudAppUserResult::kUser);
  ASSERT_NE(nullptr, user);
  EXPECT_EQ("Ann", user->GetString(Agt::CloudAppUser::kDisplayName));
  EXPECT_EQ("ann", user->GetString(Agt::CloudAppUser::kDomainAlias));
  EXPECT_EQ("ann@x.com", user->GetString(Agt::CloudAppUser::kSmtpAddress));

  // MBX is a known mailbox, so this error can come only from FailNext. The following call fails
  // for another reason: no user was set for OTHER.
  appMgr.FailNext(FXERR(1001, "down"));
  Agt::GetExchangeCloudAppUserResponse failed;
  EXPECT_TRUE(I2::Utils::ExecuteAppMgrSP(0x160E04BF, request, failed).IsError());
  request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kMailbox)
      .SetString(Agt::CloudMailbox::kMailboxGuid, "OTHER");
  EXPECT_TRUE(I2::Utils::ExecuteAppMgrSP(0x160E04BF, request, failed).IsError());
  EXPECT_EQ(nullptr, failed.FindMessage(Agt::GetExchangeCloudAppUserResponse::kResult));

  // Success, injected failure and unknown mailbox each leave a record, hence 3. The same request
  // object was changed to OTHER after the second call, yet requests[1] still says MBX: a record
  // holds the values as they were at the call.
  const auto requests = appMgr.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ(-5, requests[0].subclientId);
  EXPECT_EQ("MBX", requests[1].mailboxGuid);
  EXPECT_EQ("OTHER", requests[2].mailboxGuid);
}

// Here request and response travel as XML text and the outcome is a plain integer, 0 for success.
// The kind inside the request selects between a fixed reply (ReplyKind) and a callback
// (HandleKind).
TEST(AppManagerTest, TheTextFormIsAnsweredByQueryKind) {
  Api::GetExchangeIdxRetentionInfoReq request;
  request.SetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind, 4);
  const std::string input = request.ToXml();
  std::string output = "untouched";
  // A failed call leaves the output string as the caller had it, so old content there must not be
  // taken for an answer.
  EXPECT_NE(App_ExecuteSP::executeStoredProcedure(0x762B18B6, input, output, nullptr), 0);
  EXPECT_EQ(output, "untouched");

  RecordingAppManager appMgr;
  Api::GetExchangeIdxRetentionInfoResp url;
  url.SetString(Api::GetExchangeIdxRetentionInfoResp::kWebServerUrl, "http://web/");
  appMgr.ReplyKind(4, url);
  // The callback's return value becomes the procedure's return value, so a test can script any
  // error code: kind 5 gives 7 below.
  appMgr.HandleKind(5, [](const Api::GetExchangeIdxRetentionInfoReq&,
                          Api::GetExchangeIdxRetentionInfoResp&) { return 7; });
  ASSERT_EQ(App_ExecuteSP::executeStoredProcedure(0x762B18B6, input, output, nullptr), 0);
  Api::GetExchangeIdxRetentionInfoResp answered;
  ASSERT_FALSE(answered.FromXml(output).IsError());
  EXPECT_EQ(answered.GetString(Api::GetExchangeIdxRetentionInfoResp::kWebServerUrl), "http://web/");

  request.SetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind, 5);
  EXPECT_EQ(App_ExecuteSP::executeStoredProcedure(0x762B18B6, request.ToXml(), output, nullptr), 7);
  // Another message type, and a request that is not one, fail.
  EXPECT_NE(App_ExecuteSP::executeStoredProcedure(0x160E04BF, input, output, nullptr), 0);
  EXPECT_NE(App_ExecuteSP::executeStoredProcedure(0x762B18B6, "<x/>", output, nullptr), 0);
  // Four calls were made since the double was installed, and all four count as requests. Only the
  // two that parsed as retention queries, kinds 4 and 5, count here; the call made before the
  // double existed counts nowhere.
  ASSERT_EQ(appMgr.RetentionQueries().size(), 2u);
  EXPECT_EQ(appMgr.RetentionQueries(5).size(), 1u);
  EXPECT_EQ(appMgr.Requests().size(), 4u);
}

// The service is fetched through CurrentService for each raise, because constructing
// RecordingEvents changes what it returns. Two raises therefore leave one record.
TEST(EventServiceTest, RaisedReportsReachTheInstalledServiceOnly) {
  I2::Events::Report report;
  report.id = 0x0E00011C;
  report.arguments = {"client", "users"};
  I2::Events::CurrentService().Raise(report);  // dropped
  I2::Events::RecordingEvents events;
  I2::Events::CurrentService().Raise(report);
  const auto reports = events.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(0x0E00011Cu, reports[0].id);
  EXPECT_EQ(report.arguments, reports[0].arguments);
}

TEST(EventServiceTest, AMajorEventCarriesItsTextArgumentsInOrder) {
  I2::Events::RecordingEvents events;
  EvEvent event;
  event.AddString("client");
  // The comma shows that arguments stay separate strings: joining and splitting them on the way
  // would give three instead of two.
  event.AddString("a,b");
  event.MajorEvent(0x0E00011C, 0, 0);
  const auto reports = events.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(0x0E00011Cu, reports[0].id);
  EXPECT_EQ((std::vector<std::string>{"client", "a,b"}), reports[0].arguments);
}

TEST(TaskManagerTest, RequestsAreRefusedUntilAServiceAnswersThem) {
  EvTask task(0, 0, nullptr, false);
  std::list<int64_t> jobIds;
  int32_t code = 0;
  std::string errorText;
  // With no service installed the request returns nonzero, adds no job id and fills in an error
  // text.
  EXPECT_NE(task.TaskRequest("<a/>", jobIds, code, 1, errorText, 0xce5b41d, 0, 0, false, false),
            0);
  EXPECT_TRUE(jobIds.empty());
  EXPECT_FALSE(errorText.empty());

  I2::TaskManager::RecordingTaskManager tasks;
  // Queued answers are used up in order. Each holds the return value, the job ids, the error code
  // and the error text, so the second makes TaskRequest return 3 with code 12 and "denied".
  tasks.AnswerNext({0, {7, 8}, 0, ""});
  tasks.AnswerNext({3, {}, 12, "denied"});
  EXPECT_EQ(task.TaskRequest("<a/>", jobIds, code, 5, errorText, 0xce5b41d, 0, 0, false, false),
            0);
  EXPECT_EQ((std::list<int64_t>{7, 8}), jobIds);
  EXPECT_EQ(task.TaskRequest("<b/>", jobIds, code, 6, errorText, 0xce5b41d, 0, 0, false, false),
            3);
  EXPECT_EQ(12, code);
  EXPECT_EQ("denied", errorText);
  // Then the default answer: accepted, job 1.
  jobIds.clear();
  EXPECT_EQ(task.TaskRequest("<c/>", jobIds, code, 7, errorText, 1, 0, 0, false, false), 0);
  EXPECT_EQ((std::list<int64_t>{1}), jobIds);
  // The refusal before the double existed is not recorded, so the list starts at "<a/>" with
  // number 5. The number is TaskRequest's fourth argument, which makes requests[1] the "<b/>" call
  // with 6.
  const auto requests = tasks.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("<b/>", requests[1].xml);
  EXPECT_EQ(6, requests[1].number);
  EXPECT_EQ(0xce5b41du, requests[1].messageClass);
}

}  // namespace
