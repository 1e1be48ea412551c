/*
 * Sends index, search, collect and retention requests to the web server or the local index
 * gateway. The constructors fix the target URL and announce the client to the current service;
 * after that, requests go out through Exchange, which logs failures. Item adds and deletes first
 * pass through Gather, which holds them in batches until the count reaches the client's value or
 * Flush is called. The waiting calls go through Poll, which repeats one Exchange until the work is
 * no longer pending or something else ends the wait.
 */
#include "platform/services/kw_web_srvr_client.h"

#include <atomic>
#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/service_settings.h"

namespace I2 {

const char KwWebSrvrClient::kAddItems[] = "AddItems";
const char KwWebSrvrClient::kDeleteItems[] = "DeleteItems";
const char KwWebSrvrClient::kSubmitCollect[] = "SubmitCollectRequest";
const char KwWebSrvrClient::kCollectStatus[] = "GetCollectStatus";
const char KwWebSrvrClient::kDeleteCollectResponse[] = "DeleteCollectResponse";
const char KwWebSrvrClient::kRetentionRules[] = "ProcessRetentionRules";
const char KwWebSrvrClient::kSearch[] = "Search";
const char KwWebSrvrClient::kErase[] = "Erase";
const char KwWebSrvrClient::kDropDeletedSubclientItems[] = "DropDeletedSubclientItems";
const char KwWebSrvrClient::kConvertBrowseRequest[] = "ConvertBrowseRequest";
const char KwWebSrvrClient::kPreviewRetention[] = "ProcessPreviewRetention";
const char KwWebSrvrClient::kIndexOperationStatus[] = "GetIndexOperationStatus";

namespace {

// Shared by all clients of the process; atomic because clients may be made on several threads at
// once.
std::atomic<uint64_t> g_instances{0};

std::string UrlForMode(KwWebSrvrClientInitMode mode) {
  // Evaluated while a client is constructed, so a later change of the settings does not move an
  // existing client to another URL.
  if (mode == KWWEBSRVR_INIT_MODE_3 && KwWebSrvrClient::isLocalIndexGateWayInstalled()) {
    return KwWebSrvrClient::getLocalIndexGatewayUrl();
  }
  return Services::ReadWebServerUrl();
}

WebServer::ClientInfo MakeInfo(WebServer::ClientInfo::Made made, KwWebSrvrClientInitMode mode,
                               uint64_t clientId, unsigned value, std::string url) {
  WebServer::ClientInfo info;
  info.made = made;
  info.mode = mode;
  info.clientId = clientId;
  info.value = value;
  info.baseUrl = std::move(url);
  // Increments first, so the first client gets instance 1 and no two clients share a number.
  info.instance = ++g_instances;
  return info;
}

}  // namespace

KwWebSrvrClient::KwWebSrvrClient(KwWebSrvrClientInitMode mode, unsigned int value)
    : m_info(MakeInfo(WebServer::ClientInfo::kByMode, mode, 0, value, UrlForMode(mode))) {
  Announce();
}

KwWebSrvrClient::KwWebSrvrClient(KwWebSrvrClientInitMode mode, uint64_t clientId,
                                 unsigned int value)
    : m_info(MakeInfo(WebServer::ClientInfo::kByModeAndClient, mode, clientId, value,
                      UrlForMode(mode))) {
  Announce();
}

KwWebSrvrClient::KwWebSrvrClient(const std::string& url, unsigned int value)
    : m_info(MakeInfo(WebServer::ClientInfo::kByUrl, KWWEBSRVR_INIT_MODE_0, 0, value, url)) {
  Announce();
}

KwWebSrvrClient::~KwWebSrvrClient() {
  // Nothing is sent here: items still gathered are lost and only their number is logged, so a
  // caller must call Flush before letting the client go.
  if (m_gathered != 0) {
    Utils::DbgLogger log;
    EV_LOG(log, 1, "Web server client dropped [%zu] items never flushed", m_gathered);
  }
}

// Called from the constructor bodies, when m_info is already complete with its URL and instance
// number.
void KwWebSrvrClient::Announce() { WebServer::CurrentService().ClientMade(m_info); }

bool KwWebSrvrClient::isLocalIndexGateWayInstalled() {
  return !Services::ReadLocalGatewayUrl().empty();
}

std::string KwWebSrvrClient::getLocalIndexGatewayUrl() { return Services::ReadLocalGatewayUrl(); }

CUrError KwWebSrvrClient::Exchange(const std::string& operation, const LxMessageBase& req,
                                   LxMessageBase* reply,
                                   const std::function<void()>& whileAwaiting) {
  // Fetched for each exchange instead of being kept, so a client uses the service in place at the
  // time of the request.
  WebServer::Service& service = WebServer::CurrentService();
  CUrError err = service.ExchangeAwaiting(m_info, operation, req, reply, whileAwaiting);
  if (err.IsError()) {
    Utils::DbgLogger log;
    EV_LOG(log, -1, "Web server operation [%s] failed: %s", operation.c_str(),
           err.AsString().c_str());
    return FXPUSH(err);
  }
  return err;
}

// ---- items ----

CUrError KwWebSrvrClient::AddItem(unsigned long appId, App::KWCentralIndexItem& item) {
  return Gather(false, appId, item);
}

CUrError KwWebSrvrClient::DeleteItem(unsigned long appId, App::KWCentralIndexItem& item) {
  return Gather(true, appId, item);
}

// Appends the item to the last batch when operation and application match, otherwise opens a new
// batch. Looking at the last batch alone keeps the caller's order: add, delete, add for one
// application gives three batches, so a delete is never moved past an add.
CUrError KwWebSrvrClient::Gather(bool deletes, unsigned long appId,
                                 const App::KWCentralIndexItem& item) {
  // Narrowed to 32 bits and then sign-extended, so 4294967295 becomes -1. The comparison below
  // uses this converted value, as does the request.
  const int64_t id = static_cast<int32_t>(static_cast<uint32_t>(appId));
  if (m_batches.empty() || m_batches.back().deletes != deletes || m_batches.back().appId != id) {
    m_batches.push_back(Batch{deletes, id, {}});
  }
  m_batches.back().items.push_back(item);
  ++m_gathered;
  // The limit counts items over all batches, not per batch. With a value of 3, two adds and one
  // delete reach it, and the third call sends both batches and returns their result; the earlier
  // calls returned success without sending.
  const size_t limit = m_info.value == 0 ? 1 : m_info.value;
  return m_gathered >= limit ? Flush() : CUrError::Success();
}

CUrError KwWebSrvrClient::Flush() {
  std::vector<Batch> batches;
  // The client's list and count are emptied before the first send, so items of a failed batch are
  // not sent again by the next Flush or reported as dropped by the destructor.
  batches.swap(m_batches);
  m_gathered = 0;
  CUrError first;
  for (const Batch& batch : batches) {
    App::KWCentralIndexItemReq req;
    req.GetMessage(App::KWCentralIndexItemReq::kApp).SetInt64(KwEntities::GenericEntity::kSubclientId,
                                                            batch.appId);
    for (const App::KWCentralIndexItem& item : batch.items) {
      req.AddToList(App::KWCentralIndexItemReq::kItems, item);
    }
    // A failed batch does not hold back the batches after it; the first
    // failure is the result.
    CUrError err = Exchange(batch.deletes ? kDeleteItems : kAddItems, req, nullptr);
    if (err.IsError() && !first.IsError()) first = FXPUSH(err);
  }
  return first;
}

// ---- collect requests ----

CUrError KwWebSrvrClient::SubmitProcessCollectReq(App::KWCentralIndexItemReq& req,
                                                  App::KWCentralIndexItemResp& resp) {
  return Exchange(kSubmitCollect, req, &resp);
}

// Asks at once and then once per interval until the status is no longer pending. Success means
// that an answer ended the wait, not that the work succeeded; callers must still look at the error
// code and the status in reply.
CUrError KwWebSrvrClient::Poll(const std::string& operation, const LxMessageBase& req,
                               App::GenericAsyncResp& reply, const std::function<bool()>& stop) {
  const int64_t limitMs = Services::ReadPollLimitSeconds() * 1000;
  const int64_t startMs = Utils::CurrentClock().NowMilliseconds();
  for (;;) {
    // A fresh message for each round keeps fields of an earlier answer from being taken for this
    // one's. If the exchange fails, reply still holds the last answer that was read.
    App::GenericAsyncResp answer;
    CUrError err = Exchange(operation, req, &answer);
    if (err.IsError()) return FXPUSH(err);
    reply = std::move(answer);
    // A reported error ends the wait too: the caller reads it from the reply.
    if (reply.GetInt64(App::GenericAsyncResp::kErrorCode) != 0) return CUrError::Success();
    // Without a status the answer says nothing; taken as "not started" it
    // would keep the wait going until the poll limit.
    if (!reply.Has(App::GenericAsyncResp::kStatus)) {
      return FXERR(22, "Unreadable answer to [%s]: no status", operation.c_str());
    }
    if (!App::IsProcessingPending(reply.GetInt64(App::GenericAsyncResp::kStatus))) {
      return CUrError::Success();
    }
    // Asked before the time limit, so a stop that coincides with the limit is reported as 1003 and
    // not as 22.
    if (stop && stop()) return FXERR(1003, "Stopped while waiting for [%s]", operation.c_str());
    // A caller without a stop check must not hold up the service's shutdown.
    if (IdxLuceneDbManager::Instance()->IsShutDownInitiated()) {
      return FXERR(1003, "Service shutdown while waiting for [%s]", operation.c_str());
    }
    // Checked after an answer, so at least one request is made even with a limit of 0. With a
    // limit of 10 seconds, an interval of 4 and instant answers, the requests go out at 0, 4, 8
    // and 12 seconds, and the wait ends at 12.
    if (Utils::CurrentClock().NowMilliseconds() - startMs >= limitMs) {
      return FXERR(22, "Gave up waiting for [%s] after [%lld] seconds", operation.c_str(),
                   static_cast<long long>(limitMs / 1000));
    }
    // Stop and shutdown are not looked at during the sleep, so they are noticed after it and one
    // further exchange. The interval is read anew each round.
    URSLEEP_InTeRnAl(Services::ReadPollIntervalMs());
  }
}

CUrError KwWebSrvrClient::PollCollectStatus(App::KWCentralIndexItemReq& req,
                                            App::ProcessingStatus& status,
                                            std::function<bool()> stop) {
  App::GenericAsyncResp reply;
  CUrError err = Poll(kCollectStatus, req, reply, stop);
  if (err.IsError()) return FXPUSH(err);
  // Poll returns success for an answer with an error code, so it has to be turned into a failure
  // here, before the status, which such an answer may lack.
  const int64_t code = reply.GetInt64(App::GenericAsyncResp::kErrorCode);
  if (code != 0) {
    return FXERR(22, "Collect status answered error [%lld]", static_cast<long long>(code));
  }
  // Read whole: a narrowed value could turn an unknown status into
  // "processed".
  const int64_t value = reply.GetInt64(App::GenericAsyncResp::kStatus);
  // For example, 4294967298 cut to 32 bits would read as 2; compared in full it is rejected.
  if (!App::IsKnownProcessingStatus(value)) {
    return FXERR(22, "Unknown collect status [%lld]", static_cast<long long>(value));
  }
  status = static_cast<App::ProcessingStatus>(value);
  return err;
}

CUrError KwWebSrvrClient::SubmitDeleteCollectResponse(App::KWCentralIndexItemReq& req) {
  return Exchange(kDeleteCollectResponse, req, nullptr);
}

// ---- named and fixed operations ----

CUrError KwWebSrvrClient::SubmitWebServerRequest(const std::string& operation, LxMessageBase& req,
                                                 App::GenericResp& reply) {
  return Exchange(operation, req, &reply);
}

CUrError KwWebSrvrClient::SubmitWebServerRequest(LxMessageBase& req, const std::string& operation) {
  return Exchange(operation, req, nullptr);
}

CUrError KwWebSrvrClient::SubmitWebServerRequest(LxMessageBase& req, const std::string& operation,
                                                 const std::function<void()>& whileAwaiting) {
  // Goes straight to the exchange without flushing, so items gathered earlier stay in the client
  // and are sent after this request.
  return Exchange(operation, req, nullptr, whileAwaiting);
}

CUrError KwWebSrvrClient::SubmitProcessRetentionRules(App::KWCentralIndexItemReq& req) {
  return Exchange(kRetentionRules, req, nullptr);
}

CUrError KwWebSrvrClient::SendKwSearchReq(DM2ContentIndexing::KWSearchReq& req,
                                          DM2ContentIndexing::KWSearchResp& resp) {
  // Two kinds of failure are told apart: an exchange that failed returns its own error, while an
  // answer that arrived but lists errors becomes 1015.
  CUrError err = Exchange(kSearch, req, &resp);
  if (err.IsError()) return err;
  const size_t errors = resp.ListSize(DM2ContentIndexing::KWSearchResp::kErrors);
  for (size_t i = 0; i < errors; ++i) {
    const LxMessageBase& e = resp.ListAt(DM2ContentIndexing::KWSearchResp::kErrors, i);
    const int64_t code = e.GetInt64(DM2ContentIndexing::Error::kErrorCode);
    const std::string text = e.GetString(DM2ContentIndexing::Error::kErrorMessage);
    // An entry with code 0 and no text does not count as an error, and the loop goes on. The first
    // entry with either one decides the result; later ones can be read from resp.
    if (code != 0 || !text.empty()) {
      return FXERR(1015, "Search failed: [%lld] [%s]", static_cast<long long>(code),
                   Utils::LoggedPeerText(text).c_str());
    }
  }
  return err;
}

CUrError KwWebSrvrClient::SubmitEraseReq(DM2ContentIndexing::KWSearchReq& req) {
  return Exchange(kErase, req, nullptr);
}

CUrError KwWebSrvrClient::SubmitDropDeletedSubclientItemsRequest(LxMessageBase& req) {
  return Exchange(kDropDeletedSubclientItems, req, nullptr);
}

CUrError KwWebSrvrClient::ConvertBrowseRequest(databrowse::BrowseRequest& browse,
                                               DM2ContentIndexing::KWSearchReq& search) {
  // The search request is the output here: it is passed as the reply message and filled from the
  // server's answer.
  return Exchange(kConvertBrowseRequest, browse, &search);
}

CUrError KwWebSrvrClient::ProcessCIPreviewRetention(App::KWCentralIndexItemReq& req,
                                                    App::GenericAsyncResp& reply) {
  return Exchange(kPreviewRetention, req, &reply);
}

CUrError KwWebSrvrClient::WaitForIndexOperationComplete(int64_t operationId,
                                                        App::GenericAsyncResp& reply,
                                                        std::function<bool()> abort) {
  // The response type doubles as the request, carrying nothing but the operation id; Poll sends
  // this same message every round.
  App::GenericAsyncResp req;
  req.SetInt64(App::GenericAsyncResp::kOperationId, operationId);
  // An error code reported by the server comes back as success with the code in reply, unlike in
  // PollCollectStatus, so the caller must check reply as well.
  CUrError err = Poll(kIndexOperationStatus, req, reply, abort);
  return err.IsError() ? FXPUSH(err) : err;
}

}  // namespace I2
