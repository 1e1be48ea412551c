// What the pruning tests share: an application manager that answers the
// retention configuration by query kind, the web server, HTTP, events and
// the log recorded, and builders of the application manager's replies.
// Settings a test sets, the users per batch and the shutdown flag are put
// back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/retention/idx_retention.h"
#include "support/http_recorder.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/recording_events.h"
#include "platform/messages/api.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_web_server.h"
#include "support/scoped_debug_level.h"

namespace I2 {
namespace testing {

using Req = Api::GetExchangeIdxRetentionInfoReq;
using Resp = Api::GetExchangeIdxRetentionInfoResp;
using KwEntities::GenericEntity;

// Query kinds of the retention configuration.
enum { kKindVirtualClients = 0, kKindPolicies = 1, kKindCores = 2, kKindUsers = 3,
       kKindUrl = 4, kKindSubclients = 5, kKindArchivingPolicies = 6 };

// A reply listing entities by id and name in the given entity fields.
inline Resp Entities(uint32_t idField, uint32_t nameField,
                     const std::vector<std::pair<int64_t, std::string>>& entities) {
  Resp resp;
  for (const auto& e : entities) {
    LxMessageBase& entity = resp.AddToList(Resp::kEntities);
    entity.SetInt64(idField, e.first);
    entity.SetString(nameField, e.second);
  }
  return resp;
}

inline Resp VirtualClients(const std::vector<std::pair<int64_t, std::string>>& clients) {
  return Entities(GenericEntity::kClientId, GenericEntity::kClientName, clients);
}

inline Resp Policies(const std::vector<std::pair<int64_t, std::string>>& policies) {
  return Entities(GenericEntity::kPolicyId, GenericEntity::kPolicyName, policies);
}

// Subclients by application id, with a backup-set GUID each when given.
inline Resp Subclients(const std::vector<int64_t>& ids,
                       const std::vector<std::string>& guids = {}) {
  Resp resp;
  for (size_t i = 0; i < ids.size(); ++i) {
    LxMessageBase& subclient = resp.AddToList(Resp::kSubclients);
    subclient.SetInt64(App::ExchSubclientInfo::kAppId, ids[i]);
    if (i < guids.size()) subclient.SetString(App::ExchSubclientInfo::kBackupSetGuid, guids[i]);
  }
  return resp;
}

inline Resp Cores(const std::vector<int64_t>& ids) {
  Resp resp;
  resp.GetIntList(Resp::kCoreIds) = ids;
  return resp;
}

// A reply whose status carries the error code.
inline Resp ErrorReply(int64_t code) {
  Resp resp;
  resp.GetMessage(Resp::kStatus).SetInt64(App::GenericResp::kErrorCode, code);
  return resp;
}

// One user of a kind-3 reply, with or without a status.
struct User {
  User(std::string g, std::string n) : guid(std::move(g)), name(std::move(n)) {}
  User(std::string g, std::string n, int64_t s)
      : guid(std::move(g)), name(std::move(n)), hasStatus(true), status(s) {}
  std::string guid;
  std::string name;
  bool hasStatus = false;
  int64_t status = 0;
};

constexpr const char kBaseUrl[] = "http://web/";

// One kind-3 reply: the users and the paging, the base URL, client "host1"
// and subclient 11 "sc1".
inline Resp UsersBatch(const std::vector<User>& users, bool hasMore, int64_t lastAssocId) {
  Resp resp;
  resp.SetInt64(Resp::kHasMore, hasMore ? 1 : 0);
  resp.SetInt64(Resp::kLastAssociationId, lastAssocId);
  resp.SetString(Resp::kWebServerUrl, kBaseUrl);
  resp.GetMessage(Resp::kClient).SetString(GenericEntity::kClientName, "host1");
  LxMessageBase& info = resp.GetMessage(Resp::kRetentionInfo);
  LxMessageBase& subclient = info.GetMessage(Api::ExchangeRetentionInfo::kSubclient);
  subclient.SetInt64(GenericEntity::kSubclientId, 11);
  subclient.SetString(GenericEntity::kSubclientName, "sc1");
  for (const User& user : users) {
    LxMessageBase& entry = info.AddToList(Api::ExchangeRetentionInfo::kUsers);
    entry.GetMessage(Api::ExchangeUserInfo::kUser).SetString(GenericEntity::kGuid, user.guid);
    entry.SetString(Api::ExchangeUserInfo::kName, user.name);
    if (user.hasStatus) entry.SetInt64(Api::ExchangeUserInfo::kStatus, user.status);
  }
  return resp;
}

// The policy detail of a kind-3 reply, made when missing.
inline LxMessageBase& PolicyDetailOf(Resp& resp) {
  return resp.GetMessage(Resp::kRetentionInfo)
      .GetMessage(Api::ExchangeRetentionInfo::kPolicy)
      .GetMessage(Api::RetentionPolicy::kDetail);
}

// A work item of core 5: policy 100 "p1" of subclient 11 of virtual
// client 1 "vc1", index server 42.
inline IdxPruningRetentionInfo* NewItem() {
  auto* item = new IdxPruningRetentionInfo;
  item->indexServerClientId = 42;
  item->virtualClientId = 1;
  item->virtualClientName = "vc1";
  item->policyId = 100;
  item->policyName = "p1";
  item->subclientId = 11;
  item->coreId = 5;
  return item;
}

// The ids a query names.
inline int64_t IndexServerOf(const Req& req) {
  const LxMessageBase* e = req.FindMessage(Req::kIndexServerClient);
  return e != nullptr ? e->GetInt64(GenericEntity::kClientId) : -1;
}
inline int64_t VirtualClientOf(const Req& req) {
  const LxMessageBase* e = req.FindMessage(Req::kVirtualClient);
  return e != nullptr ? e->GetInt64(GenericEntity::kClientId) : -1;
}
inline int64_t SubclientOf(const Req& req) {
  const LxMessageBase* e = req.FindMessage(Req::kSubclient);
  return e != nullptr ? e->GetInt64(GenericEntity::kSubclientId) : -1;
}
inline int64_t PolicyOf(const Req& req) {
  const LxMessageBase* e = req.FindMessage(Req::kPolicy);
  return e != nullptr ? e->GetInt64(GenericEntity::kPolicyId) : -1;
}

class PruningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    resetNumOfUsers();
  }
  void TearDown() override {
    for (const std::string& key : m_settings) Utils::ConfigStore::Instance().Clear(key);
    resetNumOfUsers();
    IdxLuceneDbManager::Instance()->Reset();
  }

  void Set(const std::string& key, const std::string& value) {
    Utils::ConfigStore::Instance().Set(key, value);
    m_settings.push_back(key);
  }
  // Answers the kind with a reply computed from the request (by the
  // fixture's application manager unless another is named).
  void Answer(int kind, std::function<Resp(const Req&)> reply,
              AppManager::RecordingAppManager* appMgr = nullptr) {
    (appMgr != nullptr ? *appMgr : m_appMgr).HandleKind(kind, [reply](const Req& req, Resp& resp) {
      resp = reply(req);
      return 0;
    });
  }
  // Answers the users' queries by the cursor asked with. A worker that
  // never stops is stopped at the 50th query, so a case ends whatever the
  // code does.
  void AnswerUsersUntilStopped(std::function<Resp(int64_t cursor)> reply,
                               AppManager::RecordingAppManager* appMgr = nullptr) {
    auto queries = std::make_shared<int>(0);
    Answer(kKindUsers, [queries, reply](const Req& req) {
      if (++*queries == 50) IdxLuceneDbManager::Instance()->InitiateShutdown();
      return reply(req.GetInt64(Req::kLastAssociationId));
    }, appMgr);
  }
  // The stored procedure itself fails for the kind.
  void FailKind(int kind) {
    m_appMgr.HandleKind(kind, [](const Req&, Resp&) { return 1; });
  }

  AppManager::RecordingAppManager m_appMgr;
  WebServer::RecordingService m_web;
  HttpRecorder m_http;
  Events::RecordingEvents m_events;
  ScopedDebugLevel m_level{3};
  EvDebugCapture m_log;

 private:
  std::vector<std::string> m_settings;
};

}  // namespace testing
}  // namespace I2
