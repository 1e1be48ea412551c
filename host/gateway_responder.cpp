/*
 * Answers HTTP requests on the loopback address with fixed replies, after saving each request to a
 * file. Start makes the directory and binds the acceptor, and has to succeed before Port or Run is
 * used. Run accepts connections and gives each a thread in Serve, which hands every request it
 * reads to Handle; Handle records it and picks the answer by method and operation. The connection
 * threads share the file counter and the table of connections, each under its own mutex. Stop sets
 * a flag and wakes Run, which then shuts the remaining connections and joins their threads.
 */
#include "host/gateway_responder.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>
#include <thread>

#include "platform/files/ur_file.h"
#include "platform/messages/app.h"
#include "platform/messages/app_processing_status.h"

namespace I2 {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Largest request body taken.
constexpr uint64_t kMaxBodyBytes = 64u << 20;
// Selects below this path are the Solr server's; every one finds nothing.
const char kSolrPath[] = "/solr/";
const char kNoDocuments[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
    "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
    "<result name=\"response\" numFound=\"0\" start=\"0\"></result></response>";
const char kUpdated[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
    "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>";
// Status of a collect request the gateway has processed.
constexpr int64_t kProcessed = 3;

// The -1 for a character that is no hex digit is how OperationOfTarget tells a real escape from a
// stray percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps a client's text from shaping the path: a slash becomes '_', and a leading dot gets "op"
// before it, so ".." gives "op..". An empty operation gives "op", and a long one is cut to 100
// characters.
std::string FileNamePart(const std::string& operation) {
  std::string name;
  for (char c : operation) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name += plain ? c : '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "op");
  return name.substr(0, 100);
}

std::string GenericAnswer(int64_t errorCode, const std::string& text) {
  App::GenericResp resp;
  resp.SetInt64(App::GenericResp::kErrorCode, errorCode);
  if (!text.empty()) resp.SetString(App::GenericResp::kErrorMessage, text);
  return resp.ToXml();
}

void Serve(GatewayResponder* responder, tcp::socket& socket) {
  // Lives across the loop because a read may already take in bytes of the next request on the same
  // connection.
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    http::read(socket, buffer, parser, ec);
    // Covers a client that closed between requests as well as a malformed or oversized one; the
    // connection ends without an answer.
    if (ec) break;
    const http::request<http::string_body>& request = parser.get();
    const GatewayResponder::Answer answer = responder->Handle(
        std::string(request.method_string()), std::string(request.target()), request.body());
    http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                               request.version()};
    response.set(http::field::content_type, "text/xml; charset=utf-8");
    response.keep_alive(request.keep_alive());
    response.body() = answer.body;
    // Sets the length header from the body, so it has to follow the assignment of the body.
    response.prepare_payload();
    http::write(socket, response, ec);
    if (ec || !response.keep_alive()) break;
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

// For "/api/Add%49tems/?x=1" the query and the trailing slash go, "Add%49tems" is left and decodes
// to "AddItems". Decoding comes after the split, so an encoded slash stays inside the operation.
std::string OperationOfTarget(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::string segment = path.substr(path.rfind('/') + 1);
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    // An incomplete or non-hex escape is kept as it stands: "50%" and "%zz" come out unchanged.
    if (segment[i] == '%' && i + 2 < segment.size() && HexValue(segment[i + 1]) >= 0 &&
        HexValue(segment[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  return decoded;
}

struct GatewayResponder::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};
  // The connections being served: Run ends them and waits for their
  // threads, which use the io_context, before the responder goes.
  std::mutex connectionsMutex;
  std::map<int, std::thread> openConnections;  // by socket
  std::vector<std::thread> endedConnections;   // to join

  // Called by a connection's thread once it is done with its socket (which
  // is closed after this), so no shutdown can reach a reused descriptor.
  void Forget(int fd) {
    // Run holds this mutex while it adds the entry, so even a connection that ends at once finds
    // its own thread handle here. A thread cannot join itself, hence the handover to the ended
    // list.
    std::lock_guard<std::mutex> lock(connectionsMutex);
    auto it = openConnections.find(fd);
    if (it == openConnections.end()) return;
    endedConnections.push_back(std::move(it->second));
    openConnections.erase(it);
  }
  void JoinEnded(std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ended;
    // The list is taken out under the lock and joined without it, so other connections can get
    // through Forget meanwhile. The lock is held again on return.
    ended.swap(endedConnections);
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
  }
  void EndConnections() {
    std::unique_lock<std::mutex> lock(connectionsMutex);
    // Makes blocked reads and writes in Serve fail, so those threads leave their loops. An entry
    // still in the map means its descriptor is still open.
    for (auto& open : openConnections) ::shutdown(open.first, SHUT_RDWR);
    while (!openConnections.empty() || !endedConnections.empty()) {
      JoinEnded(lock);
      if (!openConnections.empty()) {
        // Forget needs this mutex, so it is let go during the pause; otherwise no open connection
        // could move to the ended list.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
      }
    }
  }
};

GatewayResponder::GatewayResponder(std::string requestDir)
    : m_requestDir(std::move(requestDir)), m_impl(std::make_unique<Impl>()) {}

GatewayResponder::~GatewayResponder() = default;

CUrError GatewayResponder::Start(uint16_t port) {
  std::error_code fsErr;
  std::filesystem::create_directories(m_requestDir, fsErr);
  if (fsErr) {
    return FXERR(22, "Cannot make the request directory [%s]: %s", m_requestDir.c_str(),
                 fsErr.message().c_str());
  }
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  m_impl->acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted responder bind the same port while old connections linger in TIME_WAIT.
  if (!ec) m_impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) m_impl->acceptor.bind(endpoint, ec);
  if (!ec) m_impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return FXERR(22, "Cannot listen on 127.0.0.1:%u: %s", port, ec.message().c_str());
  return CUrError::Success();
}

// Needs a successful Start: on an acceptor that is not open, local_endpoint throws.
uint16_t GatewayResponder::Port() const { return m_impl->acceptor.local_endpoint().port(); }

void GatewayResponder::Run() {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket(m_impl->io);
    m_impl->acceptor.accept(socket, ec);
    // Tested before the error, because Stop makes the accept fail and the loop would otherwise go
    // round again. A connection accepted just then is closed unserved.
    if (m_impl->stopping.load()) break;
    if (ec) continue;
    std::unique_lock<std::mutex> lock(m_impl->connectionsMutex);
    // Threads that have ended are joined at each new connection, so their handles do not pile up
    // during a long run.
    m_impl->JoinEnded(lock);
    const int fd = socket.native_handle();
    // Under the lock: the thread's Forget waits until its entry is in.
    m_impl->openConnections[fd] =
        std::thread([this, fd, connection = std::move(socket)]() mutable {
          Serve(this, connection);
          m_impl->Forget(fd);
        });
  }
  m_impl->EndConnections();
}

void GatewayResponder::Stop() {
  m_impl->stopping.store(true);
  // Wakes the accept that Run is blocked in; the acceptor is closed with
  // the responder.
  ::shutdown(m_impl->acceptor.native_handle(), SHUT_RDWR);
}

// Runs on several connection threads at once; the state it changes is changed in Record, under a
// lock. The request's file is written, or its failure reported, before the client gets an answer.
GatewayResponder::Answer GatewayResponder::Handle(const std::string& method,
                                                  const std::string& target,
                                                  const std::string& body) {
  const std::string operation = OperationOfTarget(target);
  // A GET carries its question in the target.
  Record(operation, method == "GET" ? target + "\n" : body);
  // "/solr/c/select?q=1" gives the operation "select" and passes the prefix test. The same
  // operation outside "/solr/" falls through to the 404 for requests other than POST.
  if (method == "GET" && operation == "select" &&
      target.compare(0, sizeof(kSolrPath) - 1, kSolrPath) == 0) {
    return {200, kNoDocuments};
  }
  if (method != "POST") return {404, GenericAnswer(22, "Only POST is answered")};
  if (operation == "update" && target.compare(0, sizeof(kSolrPath) - 1, kSolrPath) == 0) {
    return {200, kUpdated};
  }
  if (operation == "SubmitCollectRequest") return {200, App::KWCentralIndexItemResp().ToXml()};
  if (operation == "GetCollectStatus") {
    App::GenericAsyncResp resp;
    resp.SetInt64(App::GenericAsyncResp::kStatus, kProcessed);
    resp.SetInt64(App::GenericAsyncResp::kErrorCode, 0);
    return {200, resp.ToXml()};
  }
  if (operation == "DeleteCollectResponse" || operation == "AddItems" ||
      operation == "DeleteItems") {
    return {200, ""};
  }
  if (operation == "InsertNewItems" || operation == "UpdateMetadata" ||
      operation == "PopulateIdxStats" || operation == "PopulateExchangeIdxStats") {
    return {200, GenericAnswer(0, "")};
  }
  return {404, GenericAnswer(22, "Operation [" + operation + "] is not answered here")};
}

void GatewayResponder::Record(const std::string& operation, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  char sequence[16];
  // Padding makes names sort in arrival order up to 999999; the next number simply grows to seven
  // digits.
  std::snprintf(sequence, sizeof(sequence), "%06llu",
                static_cast<unsigned long long>(++m_sequence));
  const std::filesystem::path dir(m_requestDir);
  const std::string name = std::string(sequence) + "-" + FileNamePart(operation) + ".xml";
  // Hidden while written, so that a reader of the directory never takes a
  // half-written request; a link at either name is replaced, not followed.
  const std::filesystem::path temp = dir / ("." + name + ".part");
  // A failed write is reported but does not change the answer to the client, and its sequence
  // number stays used.
  CUrError err = CUrFile::ReplaceWhole((dir / name).string(), body, temp.string());
  if (err.IsError())
    std::fprintf(stderr, "idxgateway: cannot write [%s]: %s\n", name.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
}

}  // namespace I2
