// An index gateway of the web server, with the metainfo collection of a
// Solr server beside it, on loopback, for playback tests and benchmarks.
//
// Gateway operations arrive as POSTs to <WebServerUrl()>/<operation>:
//   SubmitCollectRequest   a collect reply, with the error text set by
//                          SetSubmitError (none by default)
//   GetCollectStatus       per request id, counted from its last submit:
//                          "running" (2) for the number of polls set by
//                          SetPendingPolls (1 by default), then the final
//                          status (3, processed, unless SetFinalStatus)
//   Office365/PopulateIdxStats
//                          a generic reply without error
//   anything else          an empty 200 answer
// Metainfo selects (GET below MetainfoUrl()) find no document, so no job
// counts as committed. Every request is kept, its message read back.
//
//   LoopbackGateway gateway;
//   ConfigStore::Instance().Set(Services::kWebServerUrlKey, gateway.WebServerUrl());
//   ... play ...
//   gateway.Count("SubmitCollectRequest") == 2
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message/lx_message_base.h"
#include "support/loopback_http_server.h"

class LoopbackGateway {
 public:
  struct Received {
    std::string operation;                         // "select" for a metainfo select
    std::string target;                            // as sent
    std::shared_ptr<const LxMessageBase> message;  // null for a select
  };

  LoopbackGateway();
  ~LoopbackGateway();
  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  std::string WebServerUrl() const;
  std::string MetainfoUrl() const;

  void SetPendingPolls(int polls);
  // Keeps connections open across requests, as a real web server does.
  void KeepConnections() { m_server.KeepConnections(); }
  // Waits for a client's bytes however long it is silent (see
  // LoopbackHttpServer::WaitWithoutBound).
  void WaitWithoutBound() { m_server.WaitWithoutBound(); }
  // From now on requests are answered but neither kept nor counted: a long
  // run's memory stays the gateway's own.
  void ForgetRequests();
  // The status of a collect request once its pending polls are over; a
  // non-zero error code ends a client's wait whatever the status.
  void SetFinalStatus(int status, int errorCode);
  void SetSubmitError(const std::string& text);
  // Runs on the server's thread at every status poll, before the answer.
  void OnStatusPoll(std::function<void()> hook);
  // Runs on the server's thread at every request, before anything else.
  void OnEveryRequest(std::function<void()> hook);

  std::vector<Received> Requests() const;
  // Every request as it came over the wire, in order, and the URL of a
  // request target.
  std::vector<LoopbackHttpServer::Request> HttpRequests() const { return m_server.Requests(); }
  std::string Url(const std::string& target) const { return m_server.Url(target); }
  // The operation of every request, in order.
  std::vector<std::string> Operations() const;
  // The same without the metainfo selects.
  std::vector<std::string> GatewayOperations() const;
  // One collect request as the gateway sees it with one pending poll:
  // submit, two status polls (running, then processed), delete of the
  // response.
  static std::vector<std::string> OneCollect();
  size_t Count(const std::string& operation) const;
  // The log paths of the collect requests of `operation`, in order.
  std::vector<std::string> LogPaths(const std::string& operation) const;
  void Clear();

 private:
  LoopbackHttpServer::Reply Answer(const LoopbackHttpServer::Request& request);
  std::string StatusAnswer(const LxMessageBase& request);
  // Calls a hook of the gateway's, out of the lock (it may call the gateway).
  void CallHook(const std::function<void()>& hook) const;
  void KeepLocked(Received received);

  mutable std::mutex m_mutex;
  std::vector<Received> m_received;
  std::map<std::string, int> m_polls;  // by request id
  int m_pendingPolls = 1;
  int m_finalStatus = 3;
  int m_finalErrorCode = 0;
  std::string m_submitError;
  std::function<void()> m_statusHook;
  std::function<void()> m_requestHook;
  bool m_forget = false;
  LoopbackHttpServer m_server;  // last: stops before the state above goes
};
