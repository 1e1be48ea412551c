// A loopback stand-in for the web server's index gateway, for running the
// sample job on one machine.
//
// It listens on 127.0.0.1 and takes the HTTP POSTs the web-server client
// sends (the request message's XML to <base URL>/<operation>). The last
// path segment names the operation; the answer is the one the gateway gives
// when all goes well:
//   SubmitCollectRequest            collect accepted (KWCentralIndexItemResp, no error)
//   GetCollectStatus                processed (GenericAsyncResp status 3)
//   DeleteCollectResponse,
//   AddItems, DeleteItems           accepted (empty answer)
//   InsertNewItems, UpdateMetadata,
//   PopulateIdxStats,
//   PopulateExchangeIdxStats        accepted (GenericResp, error code 0)
// Beside the gateway it stands in for the Solr server's metainfo
// collection: a GET of .../select below "/solr/" finds no document (no job
// is committed yet) and a POST to .../update below it succeeds.
// Any other operation, or a request that is not a POST, is answered 404
// with a GenericResp carrying error 22, and recorded all the same.
//
// Every request received (selects too, as "select") is written to the request directory as
// <sequence>-<operation>.xml (sequence from 000001, in arrival order; the
// operation reduced to letters, digits, '.', '_' and '-'), written whole
// under a temporary name and then renamed, so a reader never sees part of
// one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/ur_error.h"

namespace I2 {

class GatewayResponder {
 public:
  explicit GatewayResponder(std::string requestDir);
  ~GatewayResponder();
  GatewayResponder(const GatewayResponder&) = delete;
  GatewayResponder& operator=(const GatewayResponder&) = delete;

  // Binds 127.0.0.1:port (0: a free port). Error 22 when the request
  // directory cannot be made or the port cannot be bound.
  CUrError Start(uint16_t port);
  uint16_t Port() const;

  // Serves connections until Stop (from another thread or a signal
  // handler's thread); each connection is served on a thread of its own.
  void Run();
  void Stop();

  // What the responder answers and records for one request; exposed for
  // the connection threads.
  struct Answer {
    unsigned status;
    std::string body;
  };
  Answer Handle(const std::string& method, const std::string& target, const std::string& body);

 private:
  struct Impl;
  void Record(const std::string& operation, const std::string& body);

  std::string m_requestDir;
  std::unique_ptr<Impl> m_impl;
  std::mutex m_recordMutex;
  uint64_t m_sequence = 0;
};

// The operation a request target names: its last path segment,
// percent-decoded, without a query.
std::string OperationOfTarget(const std::string& target);

}  // namespace I2
