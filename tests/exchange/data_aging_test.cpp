// Data aging and subclient deletion of the Exchange application, as the web
// server receives them: the aged archive files of a backup set as one
// retention request of the backup set's application, and the deleted
// subclient passed on whole.
//
// The identity cache lives as long as the process: every test names
// application GUIDs of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "exchange/idx_exchange_app.h"
#include "platform/messages/app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"
#include "platform/services/config_objects.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::NameValueMap;
using App::NameValueMaps;
using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;
using KwEntities::GenericEntity;
using Pairs = testing::NameValuePairs;
using testing::PairsOf;

// The request type that SentItems expects on every retention request.
constexpr int64_t kAgingOperation = 7;
constexpr uint64_t kSubclientId = 4321;

// One counter serves all prefixes, so a name isn't repeated within the process, for example app-1
// and then bs-2. Tests rely on this because an identity cached by an earlier test would otherwise
// answer for a name meant to be unknown.
std::string FreshName(const char* prefix) {
  static std::atomic<int> next(0);
  return std::string(prefix) + "-" + std::to_string(++next);
}

// A keepFlag of 0 sends the file for aging; the tests use 1 and -1 for files that are kept.
struct Aged {
  int64_t afileId;
  int64_t deploymentNumber;
  int64_t keepFlag;
};

// Sets up a backup set in the database manager and its applications in the configuration table,
// then ages files through m_app. What the app sent is read back from m_web, which records the
// calls.
class ExchangeAgingTest : public ::testing::Test {
 protected:
  void SetUp() override { IdxLuceneDbManager::Instance()->Reset(); }
  void TearDown() override {
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // An application GUID the configuration knows, with the subclient id.
  std::string KnownApp(uint64_t subclientId) {
    const std::string guid = FreshName("app");
    Utils::SubclientIdentity identity;
    identity.subclientId = subclientId;
    identity.clientId = 9;
    Utils::ConfigObjectTable::Instance().AddSubclient(guid, identity);
    return guid;
  }
  // A backup set whose database properties list jobs of these applications.
  std::string BackupSet(const std::vector<std::string>& appGuids) {
    // The jobs are stored in the order of appGuids, which matters: the first one that resolves
    // gives the request its application. An empty list makes a backup set that exists but has no
    // jobs.
    const std::string guid = FreshName("bs");
    Indexing::DbProps props;
    for (const std::string& app : appGuids) {
      props.AddToList(Indexing::DbProps::kJobs).SetString(Indexing::DbJobInfo::kAppGuid, app);
    }
    EXPECT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(guid, guid), props), 0);
    return guid;
  }
  static AfileTobackupSetGUID Request(const std::string& backupSetGuid,
                                      const std::vector<Aged>& files) {
    AfileTobackupSetGUID request;
    request.SetString(AfileTobackupSetGUID::kBackupSetGuid, backupSetGuid);
    for (const Aged& f : files) {
      LxMessageBase& aged = request.AddToList(AfileTobackupSetGUID::kAgedAfiles);
      aged.SetInt64(AgedAfile::kAfileId, f.afileId);
      aged.SetInt64(AgedAfile::kDeploymentNumber, f.deploymentNumber);
      aged.SetInt64(AgedAfile::kKeepFlag, f.keepFlag);
    }
    return request;
  }
  CUrError Age(const std::string& backupSetGuid, const std::vector<Aged>& files) {
    AfileTobackupSetGUID request = Request(backupSetGuid, files);
    return m_app->AgeAfiles(&request);
  }
  std::vector<WebServer::RecordingService::Call> Retentions() const {
    return m_web.Calls(KwWebSrvrClient::kRetentionRules);
  }
  // The items of the one retention request sent, after checking its frame.
  std::vector<Pairs> SentItems(uint64_t appId) const {
    const auto calls = Retentions();
    EXPECT_EQ(calls.size(), 1u);
    // The function returns a value, so it can't use a fatal assertion. The expectation above has
    // already recorded the failure, and returning here avoids indexing an empty list. An empty
    // result therefore passes only if exactly one request was sent.
    if (calls.size() != 1) return {};
    const WebServer::RecordingService::Call& call = calls[0];
    EXPECT_EQ(call.client.mode, KWWEBSRVR_INIT_MODE_0);
    EXPECT_EQ(call.client.value, 50u);
    const LxMessageBase& req = *call.request;
    EXPECT_EQ(req.GetInt64(KWCentralIndexItemReq::kRequestType), kAgingOperation);
    const LxMessageBase* app = req.FindMessage(KWCentralIndexItemReq::kApp);
    EXPECT_NE(app, nullptr);
    // The failed expectation doesn't stop the function, so the pointer is tested again before use.
    if (app != nullptr) {
      EXPECT_EQ(app->GetInt64(GenericEntity::kSubclientId), static_cast<int64_t>(appId));
      EXPECT_EQ(app->GetInt64(GenericEntity::kApplicationId), 137);
    }
    std::vector<Pairs> items;
    for (size_t i = 0; i < req.ListSize(KWCentralIndexItemReq::kItems); ++i) {
      items.push_back(PairsOf(req.ListAt(KWCentralIndexItemReq::kItems, i)));
    }
    return items;
  }

  // Declared first, the temporary root exists before the web server and the app are made and is
  // removed after both are gone.
  testing::TempDataRoot m_root;
  WebServer::RecordingService m_web;
  std::unique_ptr<IdxLuceneApp> m_app{CreateIdxLuceneApp(137)};
};

// Of files 11, 12 and 13 only 12 carries a keep flag, so two items go out, in the order of the
// request, each pairing the file id with its deployment number.
TEST_F(ExchangeAgingTest, FilesToAgeBecomeOneItemEachAndKeptFilesAreLeftOut) {
  const std::string backupSet = BackupSet({KnownApp(kSubclientId)});
  ASSERT_FALSE(Age(backupSet, {{11, 2, 0}, {12, 2, 1}, {13, 3, 0}}).IsError());
  EXPECT_EQ(SentItems(kSubclientId),
            (std::vector<Pairs>{{{"AFILEID", "11"}, {"PLEXANO", "2"}},
                                {{"AFILEID", "13"}, {"PLEXANO", "3"}}}));
}

// SentItems insists on one request, so this passes only when a request with an empty item list
// went out, not when nothing was sent.
TEST_F(ExchangeAgingTest, ARequestWhoseFilesAreAllKeptIsStillSent) {
  const std::string backupSet = BackupSet({KnownApp(kSubclientId)});
  ASSERT_FALSE(Age(backupSet, {{11, 2, 1}, {12, 2, -1}}).IsError());
  EXPECT_TRUE(SentItems(kSubclientId).empty());
}

// The unknown application is passed over without an error, and the search ends at 77; the later 78
// also resolves but must not be used.
TEST_F(ExchangeAgingTest, TheFirstJobWhoseApplicationResolvesNamesTheApplication) {
  const std::string backupSet =
      BackupSet({FreshName("unknown-app"), KnownApp(77), KnownApp(78)});
  ASSERT_FALSE(Age(backupSet, {{11, 2, 0}}).IsError());
  EXPECT_EQ(SentItems(77).size(), 1u);
}

// Having no jobs counts as nothing to do and succeeds, unlike the next test, where jobs exist but
// none leads to an application.
TEST_F(ExchangeAgingTest, ABackupSetWithoutJobsSendsNothing) {
  const std::string backupSet = BackupSet({});
  EXPECT_FALSE(Age(backupSet, {{11, 2, 0}}).IsError());
  EXPECT_TRUE(Retentions().empty());
}

TEST_F(ExchangeAgingTest, JobsOfWhichNoApplicationResolvesAreAnErrorAndSendNothing) {
  const std::string backupSet = BackupSet({FreshName("unknown-app"), FreshName("unknown-app")});
  const CUrError result = Age(backupSet, {{11, 2, 0}});
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 1001);
  EXPECT_TRUE(Retentions().empty());
}

TEST_F(ExchangeAgingTest, UnreadablePropertiesAreTheReadError) {
  // Covers a backup set that was never created as well as names containing path parts. All give
  // the same error 22, as does a null request, and none reaches the web server.
  for (const std::string& backupSet : {FreshName("never-made"), std::string("../x"),
                                       std::string("a/b"), std::string("")}) {
    SCOPED_TRACE(backupSet);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Age(backupSet, {{11, 2, 0}})), 22);
  }
  EXPECT_TRUE(Retentions().empty());
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->AgeAfiles(nullptr)), 22);
}

// The web server's error number comes back unchanged, and its text is searched for within the
// message, which may say more. The single recorded call shows that a refused request is not tried
// again.
TEST_F(ExchangeAgingTest, TheWebServersRefusalIsTheResult) {
  const std::string backupSet = BackupSet({KnownApp(kSubclientId)});
  m_web.Fail(KwWebSrvrClient::kRetentionRules, FXERR(1044, "retention refused"));
  const CUrError result = Age(backupSet, {{11, 2, 0}});
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 1044);
  EXPECT_NE(FXErrorUtil::GetMessage(result).find("retention refused"), std::string::npos);
  EXPECT_EQ(Retentions().size(), 1u);
}

TEST_F(ExchangeAgingTest, ASubclientDeletionIsPassedOnWholeAndAnsweredByTheWebServer) {
  // A host nested inside a submessage lets the comparison at the end notice if only the top level
  // of the message were passed on.
  DM2ContentIndexing::SubClientIdxServerInfo info;
  info.GetMessage(DM2ContentIndexing::SubClientIdxServerInfo::kCiServer)
      .SetString(DM2ContentIndexing::CIServer::kHost, "idxnode2");
  for (int errNo : {0, 1055}) {
    SCOPED_TRACE(errNo);
    // Drops the call of the previous round, so each round can expect exactly one.
    m_web.Clear();
    if (errNo != 0) m_web.Fail(KwWebSrvrClient::kDropDeletedSubclientItems, FXERR(errNo, "no"));
    const CUrError result = m_app->ProcessIdxSubclientDeleteReq(info);
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), errNo);
    const auto calls = m_web.Calls(KwWebSrvrClient::kDropDeletedSubclientItems);
    ASSERT_EQ(calls.size(), 1u);
    // The deletion uses client mode 3, whereas the retention requests use mode 0; the value 50 is
    // the same for both.
    EXPECT_EQ(calls[0].client.mode, KWWEBSRVR_INIT_MODE_3);
    EXPECT_EQ(calls[0].client.value, 50u);
    EXPECT_TRUE(calls[0].request->Equals(info));
  }
}

}  // namespace
}  // namespace I2
