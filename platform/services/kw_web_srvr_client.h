// The client of the web server and of the local index gateway.
//
// Every operation sends a request message to a named operation of the web
// server and, where it has one, reads the answer message; the exchange goes
// through the seam of web_server_service.h (HTTP by default). Every
// operation returns an error when the exchange failed: no answer, an answer
// other than 2xx, or one that cannot be read.
//
// Where a client sends:
//   (mode, value), (mode, clientId, value): mode 3 sends to this machine's
//     index gateway when one is installed, every other case to the web
//     server of the settings;
//   (url, value): to that URL, as given.
// The value is the number of items AddItem and DeleteItem gather before
// they send them on their own (0 is taken as 1).
//
// Waits: PollCollectStatus and WaitForIndexOperationComplete ask for the
// status, and while it is pending (not started, queued, running) ask the
// stop check, sleep the poll interval of the settings on the platform clock
// and ask again; an answer with a non-zero error code ends the wait as well
// (WaitForIndexOperationComplete leaves it to the caller in the reply;
// PollCollectStatus fails with error 22). An answer with neither a status
// nor an error code is unreadable: error 22. A stop, or the shutdown of the
// service (the database manager's shutdown flag), ends the wait with error
// 1003, whether the caller gave a stop check or not; the poll limit of the
// settings ends it with error 22.
//
// One client is used by one thread at a time (it holds the gathered items).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/messages/app.h"
#include "platform/messages/app_processing_status.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/kw_web_srvr_client_mode.h"
#include "platform/services/web_server_service.h"

#pragma GCC visibility push(default)

namespace I2 {

class KwWebSrvrClient {
 public:
  // Operation names of the requests this client builds itself.
  static const char kAddItems[];
  static const char kDeleteItems[];
  static const char kSubmitCollect[];
  static const char kCollectStatus[];
  static const char kDeleteCollectResponse[];
  static const char kRetentionRules[];
  static const char kSearch[];
  static const char kErase[];
  static const char kDropDeletedSubclientItems[];
  static const char kConvertBrowseRequest[];
  static const char kPreviewRetention[];
  static const char kIndexOperationStatus[];

  KwWebSrvrClient(KwWebSrvrClientInitMode mode, unsigned int value);
  KwWebSrvrClient(KwWebSrvrClientInitMode mode, uint64_t clientId, unsigned int value);
  KwWebSrvrClient(const std::string& url, unsigned int value);
  ~KwWebSrvrClient();
  KwWebSrvrClient(const KwWebSrvrClient&) = delete;
  KwWebSrvrClient& operator=(const KwWebSrvrClient&) = delete;

  // Item adds and deletes, gathered and sent in order by Flush (or when
  // the batch is full). The application id goes in as a signed 32-bit
  // value, as in every request of the file-system family.
  CUrError AddItem(unsigned long appId, App::KWCentralIndexItem& item);
  CUrError DeleteItem(unsigned long appId, App::KWCentralIndexItem& item);
  // Sends what AddItem and DeleteItem gathered; a batch that failed is
  // dropped and reported.
  CUrError Flush();

  CUrError SubmitProcessCollectReq(App::KWCentralIndexItemReq& req,
                                   App::KWCentralIndexItemResp& resp);
  // Waits for the processing state of the collect request; `stop` (may be
  // empty) and the service's shutdown flag are asked between polls. Error
  // 22 for an answer carrying an error code or a status that is not one of
  // App::ProcessingStatus (read whole, never narrowed); `status` is then
  // left as it was.
  CUrError PollCollectStatus(App::KWCentralIndexItemReq& req, App::ProcessingStatus& status,
                             std::function<bool()> stop);
  CUrError SubmitDeleteCollectResponse(App::KWCentralIndexItemReq& req);

  // Sends `req` to the named operation and reads its generic answer.
  CUrError SubmitWebServerRequest(const std::string& operation, LxMessageBase& req,
                                  App::GenericResp& reply);
  // Sends `req` to the named operation; no answer is read.
  CUrError SubmitWebServerRequest(LxMessageBase& req, const std::string& operation);
  // The same, doing whileAwaiting (work that does not need the answer; it
  // must not throw) once while the answer is awaited, whatever the outcome.
  CUrError SubmitWebServerRequest(LxMessageBase& req, const std::string& operation,
                                  const std::function<void()>& whileAwaiting);

  CUrError SubmitProcessRetentionRules(App::KWCentralIndexItemReq& req);
  // The whole answer of a search at once. An answer that carries errors
  // is error 1015 (a search failure), with the answer kept in `resp`.
  CUrError SendKwSearchReq(DM2ContentIndexing::KWSearchReq& req,
                           DM2ContentIndexing::KWSearchResp& resp);
  CUrError SubmitEraseReq(DM2ContentIndexing::KWSearchReq& req);
  CUrError SubmitDropDeletedSubclientItemsRequest(LxMessageBase& req);
  CUrError ConvertBrowseRequest(databrowse::BrowseRequest& browse,
                                DM2ContentIndexing::KWSearchReq& search);
  CUrError ProcessCIPreviewRetention(App::KWCentralIndexItemReq& req,
                                     App::GenericAsyncResp& reply);
  // Waits until the operation is no longer pending; `abort` (may be empty)
  // is asked between polls. `reply` holds the last status answer.
  CUrError WaitForIndexOperationComplete(int64_t operationId, App::GenericAsyncResp& reply,
                                         std::function<bool()> abort);

  // The base URL this client sends to.
  std::string getWebServerURL() const { return m_info.baseUrl; }
  const WebServer::ClientInfo& GetClientInfo() const { return m_info; }

  static bool isLocalIndexGateWayInstalled();
  static std::string getLocalIndexGatewayUrl();

 private:
  struct Batch {
    bool deletes;
    int64_t appId;
    std::vector<App::KWCentralIndexItem> items;
  };

  void Announce();
  CUrError Exchange(const std::string& operation, const LxMessageBase& req, LxMessageBase* reply,
                    const std::function<void()>& whileAwaiting = {});
  CUrError Gather(bool deletes, unsigned long appId, const App::KWCentralIndexItem& item);
  CUrError Poll(const std::string& operation, const LxMessageBase& req,
                App::GenericAsyncResp& reply, const std::function<bool()>& stop);

  WebServer::ClientInfo m_info;
  std::vector<Batch> m_batches;
  size_t m_gathered = 0;
};

}  // namespace I2

#pragma GCC visibility pop
