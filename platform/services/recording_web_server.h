// A web-server service for tests and the host: records every client made
// and every exchange, in order, and answers from a script instead of a
// server. While it exists it serves every KwWebSrvrClient of the process.
//
//   I2::WebServer::RecordingService web;
//   App::GenericAsyncResp running, done;
//   running.SetInt64(App::GenericAsyncResp::kStatus, 2);
//   done.SetInt64(App::GenericAsyncResp::kStatus, 3);
//   web.Reply("GetCollectStatus", running);
//   web.Reply("GetCollectStatus", done);
//   ... code under test ...
//   web.Calls("GetCollectStatus").size() == 2
//
// A reply scripted for a call that reads no answer is checked as the wire
// checks one: a reply that carries an error (a non-zero "errorCode" or an
// "errorMessage") fails the call.
// Replies scripted for one operation are used in order; the last one then
// answers every further call. An operation without a script goes to the
// handler of HandleOthers, or answers success with an empty reply.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/web_server_service.h"

namespace I2 {
namespace WebServer {

class RecordingService : public Service {
 public:
  struct Call {
    ClientInfo client;
    std::string operation;
    bool expectsReply = false;  // which overload: with or without an answer
    std::shared_ptr<const LxMessageBase> request;  // a deep copy
  };
  // Computes an answer: fills `reply` (null when none is expected).
  typedef std::function<CUrError(const LxMessageBase& request, LxMessageBase* reply)> Handler;

  RecordingService();
  ~RecordingService() override;

  void Reply(const std::string& operation, const LxMessageBase& reply);
  void Fail(const std::string& operation, const CUrError& error);
  void Handle(const std::string& operation, Handler handler);
  // Answers every operation that has no script of its own.
  void HandleOthers(Handler handler);

  std::vector<ClientInfo> Clients() const;
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(const std::string& operation) const;
  void Clear();

  void ClientMade(const ClientInfo& client) override;
  CUrError Exchange(const ClientInfo& client, const std::string& operation,
                    const LxMessageBase& request, LxMessageBase* reply) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<ClientInfo> m_clients;
  std::vector<Call> m_calls;
  std::map<std::string, std::vector<Handler>> m_script;
  Handler m_others;
  ScopedService m_installer;
};

}  // namespace WebServer
}  // namespace I2
