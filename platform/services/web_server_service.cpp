#include "platform/services/web_server_service.h"

#include <atomic>
#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"

namespace I2 {
namespace WebServer {

namespace {

Service& DefaultService() {
  static HttpService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

// An answer with no reply expected: empty, or a message; a generic
// response that carries an error fails the call.
CUrError CheckPlainAnswer(const std::string& body, const std::string& url) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return CUrError::Success();
  std::unique_ptr<LxMessageBase> answer;
  CUrError err = ParseAnyMessage(body, answer);
  if (err.IsError()) {
    return FXERR(22, "Unreadable answer from [%s]: %s", url.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  if (answer->getTagID() == App::GenericResp::Schema().classHash) {
    const int64_t code = answer->GetInt64(App::GenericResp::kErrorCode);
    const std::string text = answer->GetString(App::GenericResp::kErrorMessage);
    if (code != 0 || !text.empty()) {
      return FXERR(22, "Web server [%s] answered error [%lld] [%s]", url.c_str(),
                   static_cast<long long>(code), text.c_str());
    }
  }
  return CUrError::Success();
}

}  // namespace

std::string OperationUrl(const std::string& baseUrl, const std::string& operation) {
  std::string url = baseUrl;
  size_t start = 0;
  while (start <= operation.size()) {
    size_t end = operation.find('/', start);
    if (end == std::string::npos) end = operation.size();
    url += "/" + Utils::UrlEncode(operation.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

CUrError HttpService::Exchange(const ClientInfo& client, const std::string& operation,
                               const LxMessageBase& request, LxMessageBase* reply) {
  if (client.baseUrl.empty()) {
    return FXERR(22, "No web server URL for operation [%s]", operation.c_str());
  }
  const std::string url = OperationUrl(client.baseUrl, operation);
  std::string body;
  CUrError err = request.Serialize(body);
  if (err.IsError()) {
    // One unwritable character must not lose the whole request.
    body = request.ToXml();
    Utils::DbgLogger log;
    EV_LOG(log, -1, "Request [%s] to [%s] holds characters XML cannot carry; sent with U+FFFD",
           request.GetClassName(), operation.c_str());
  }
  std::string answer;
  err = PostXml(url, std::move(body), answer);
  if (err.IsError()) return FXPUSH(err);
  if (reply == nullptr) return CheckPlainAnswer(answer, url);
  err = reply->FromXml(answer);
  if (err.IsError()) {
    // A generic error answer in place of the reply says more than the parser.
    CUrError answered = CheckPlainAnswer(answer, url);
    if (answered.IsError()) return answered;
    return FXERR(22, "Unreadable answer from [%s]: %s", url.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  return CUrError::Success();
}

CUrError PostXml(const std::string& url, std::string body, std::string& answer) {
  Http::HttpRequest http;
  http.method = "POST";
  http.url = url;
  http.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  http.body = std::move(body);

  Http::HttpResponse response = Http::SendHttpRequest(http);
  if (response.Stopped()) {
    return FXERR(1003, "Service shutdown: no answer from [%s]", url.c_str());
  }
  if (!response.Answered()) {
    return FXERR(22, "No answer from [%s]: %s", url.c_str(), response.error.c_str());
  }
  if (!response.Succeeded()) {
    return FXERR(22, "Web server answered HTTP [%ld] for [%s]", response.status, url.c_str());
  }
  answer = std::move(response.body);
  return CUrError::Success();
}

Service& CurrentService() {
  return g_seam.Current();
}

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace WebServer
}  // namespace I2
