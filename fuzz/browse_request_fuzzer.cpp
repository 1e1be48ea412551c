// Feeds a browse request, and the web server's answers to what it asks, to
// the browse road: the request handler, the browse worker on its pool, the
// operation's preparers and the result converters.
//
// Input: documents separated by NUL bytes. The first is the browse request
// (XML, read as the server reads a request); each further one is the body
// of the next answer of the web server, read as the web-server client reads
// an answer. When the answers run out, the web server answers with nothing.
// The export download goes to no server and fails at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "fuzz/support/fuzz_world.h"
#include "platform/message/xml_decoder.h"
#include "platform/messages/databrowse.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/services/synth_full_stream.h"
#include "platform/services/web_server_service.h"

namespace {

constexpr int64_t kSession = 7;
constexpr unsigned long kDefaultAppType = 17;  // Unix file system

// The answers of one input, handed out in order to whichever thread asks.
class Answers {
 public:
  explicit Answers(std::vector<std::string_view> documents) : m_documents(std::move(documents)) {}

  CUrError Next(const std::string& operation, LxMessageBase* reply) {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_next < m_documents.size()) body.assign(m_documents[m_next++]);
    }
    return I2::WebServer::ReadAnswer(body, operation, reply);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string_view> m_documents;
  size_t m_next = 0;
};

fuzzing::World& TheWorld() {
  static fuzzing::World world;
  static const bool noTransfer = (I2::SetSynthFullStreamTransfer(nullptr), true);
  (void)noTransfer;
  return world;
}

// Work on one pool can queue work on another: waits until all are idle at
// the same time.
void WaitForQueuedWork() {
  I2::IdxLuceneDbManager* db = I2::IdxLuceneDbManager::Instance();
  KwThreadPool* const pools[] = {db->GetDbPool(), db->GetBrowseThreadPool(),
                                 db->GetDownloadThreadPool()};
  for (bool idle = false; !idle;) {
    for (KwThreadPool* pool : pools) pool->waitForAllWork();
    idle = true;
    for (KwThreadPool* pool : pools) idle = idle && pool->waitForAllThreads(false, false, false, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::World& world = TheWorld();
  std::vector<std::string_view> documents = fuzzing::SplitDocuments(data, size);
  auto request = std::make_unique<databrowse::BrowseRequest>();
  const std::string requestXml(documents.front());
  if (XMLDecoder("browse request").Decode(BinaryBuffer(requestXml), *request).IsError()) {
    return 0;
  }
  documents.erase(documents.begin());
  Answers answers(std::move(documents));
  world.web.HandleOthers([&answers](const LxMessageBase&, LxMessageBase* reply) {
    return answers.Next("fuzz", reply);
  });

  const LxMessageBase* options = request->FindMessage(databrowse::BrowseRequest::kHeader);
  if (options != nullptr) options = options->FindMessage(databrowse::BrowseHeader::kReqInfo);
  const int64_t appType =
      options != nullptr ? options->GetInt64(databrowse::BrowseReqInfo::kAppType) : 0;
  std::unique_ptr<I2::IdxLuceneApp> app(I2::CreateIdxLuceneApp(static_cast<unsigned long>(appType)));
  if (!app) app.reset(I2::CreateIdxLuceneApp(kDefaultAppType));

  {
    CKwNetworkServer server;
    if (server.OpenSession(kSession).IsError()) abort();
    auto param = std::make_unique<I2::MsgHandlerParam>(request.release(), kSession, &server);
    // On success the handler owns the request from here on.
    if (!app->HandleBrowseReqMsg(param.get()).IsError()) param.release();
    WaitForQueuedWork();
  }
  world.web.Clear();
  I2::IdxLuceneDbManager::Instance()->Reset();
  world.data.Clear();
  return 0;
}
