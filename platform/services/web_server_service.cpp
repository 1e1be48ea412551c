#include "platform/services/web_server_service.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/url_encode.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {
namespace WebServer {

namespace {

Service& DefaultService() {
  static HttpService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

// The calling thread's request text, kept from request to request. A
// thread's requests are mostly alike (the batches of one playback), so its
// buffer is made once rather than made, grown and freed for each; one
// grown past the bound is let go with its request.
std::string& RequestBuffer() {
  thread_local std::string buffer;
  return buffer;
}
constexpr size_t kMaxKeptRequestBytes = 256u << 10;

// a * b + c, or SIZE_MAX when that does not fit.
size_t Saturated(size_t a, size_t b, size_t c) {
  if (b != 0 && a > (SIZE_MAX - c) / b) return SIZE_MAX;
  return a * b + c;
}

// What a field takes besides its value: its name, an element's tags or an
// attribute's quotes, and the blanks between.
constexpr size_t kFieldMarkupBytes = 128;
// The longest number a field carries, as text.
constexpr size_t kNumberBytes = 32;
// Sub-messages nested deeper than this are not looked into: a result item
// nests three levels.
constexpr int kMaxItemDepth = 8;

// The most bytes one message of `schema` may take, every field set at its
// longest, each list holding `listEntries` entries.
size_t MessageBytes(const MessageSchema& schema, size_t listEntries, int depth) {
  const size_t text = Saturated(Solr::kMaxValueBytes, Solr::kEscapeGrowth, kFieldMarkupBytes);
  size_t total = kFieldMarkupBytes;
  for (const FieldSchema& field : schema.fields) {
    size_t one = kNumberBytes + kFieldMarkupBytes;
    size_t count = 1;
    switch (field.kind) {
      case FieldKind::Text:
        one = text;
        break;
      case FieldKind::TextList:
        one = text;
        count = listEntries;
        break;
      case FieldKind::IntList:
        count = listEntries;
        break;
      case FieldKind::Message:
      case FieldKind::MessageList: {
        const MessageSchema* sub =
            field.messageClass != nullptr ? FindMessageSchema(field.messageClass) : nullptr;
        if (sub == nullptr || depth >= kMaxItemDepth) continue;
        one = MessageBytes(*sub, listEntries, depth + 1);
        if (field.kind == FieldKind::MessageList) count = listEntries;
        break;
      }
      default:
        break;
    }
    total = Saturated(one, count, total);
  }
  return total;
}

// The names a search's response field list asks for ("A,B,C": 3); 0 when
// it has none.
size_t ResponseFieldCount(const LxMessageBase& info) {
  using DM2ContentIndexing::SearchParameters;
  using DM2ContentIndexing::SearchProcessingInfo;
  size_t names = 0;
  const size_t params = info.ListSize(SearchProcessingInfo::kSearchParams);
  for (size_t i = 0; i < params; ++i) {
    const LxMessageBase& param = info.ListAt(SearchProcessingInfo::kSearchParams, i);
    if (param.GetString(SearchParameters::kParam) != "RESPONSE_FIELD_LIST") continue;
    const std::string list = param.GetString(SearchParameters::kValue);
    names = list.find_first_not_of(", ") == std::string::npos
                ? 0
                : 1 + static_cast<size_t>(std::count(list.begin(), list.end(), ','));
  }
  return names;
}

// The most bytes the answer to `operation` may take for `request`. Most
// answers are a status and what it may say of the request (an item's
// error, the converted request), escaped; a search's lists what its page
// asks for.
size_t AnswerBytes(const std::string& operation, const LxMessageBase& request,
                   size_t requestBytes) {
  constexpr size_t kEscapeGrowth = 6;  // '"' written as "&quot;"
  if (operation == KwWebSrvrClient::kSearch) return SearchAnswerBytes(request);
  if (requestBytes > (SIZE_MAX - Http::kStatusAnswerBytes) / kEscapeGrowth) return 0;
  return Http::kStatusAnswerBytes + kEscapeGrowth * requestBytes;
}

// The error code and text of an answer of any class: its integer field
// "errorCode" and its text field "errorMessage", where the class has them.
void AnswerError(const LxMessageBase& answer, int64_t& code, std::string& text) {
  const MessageSchema& schema = answer.GetSchema();
  const FieldSchema* codeField = schema.FindByName("errorCode");
  const FieldSchema* textField = schema.FindByName("errorMessage");
  code = codeField != nullptr && IsIntegerKind(codeField->kind) ? answer.GetInt64(codeField->id) : 0;
  text = textField != nullptr && textField->kind == FieldKind::Text
             ? answer.GetString(textField->id)
             : std::string();
}

// An answer with no reply expected: empty, or a message; a message that
// carries an error (a non-zero code or an error text), whatever its class,
// fails the call.
CUrError CheckPlainAnswer(const std::string& body, const std::string& url) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return CUrError::Success();
  std::unique_ptr<LxMessageBase> answer;
  CUrError err = ParseAnyPeerAnswer(body, answer);
  if (err.IsError()) {
    return FXERR(22, "Unreadable answer from [%s]: %s", Http::LoggedUrl(url).c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  int64_t code = 0;
  std::string text;
  AnswerError(*answer, code, text);
  if (code != 0 || !text.empty()) {
    return FXERR(22, "Web server [%s] answered [%s] with error [%lld] [%s]",
                 Http::LoggedUrl(url).c_str(), answer->GetClassName(),
                 static_cast<long long>(code), Utils::LoggedPeerText(text).c_str());
  }
  return CUrError::Success();
}

}  // namespace

namespace {

const LxMessageBase* SearchInfo(const LxMessageBase& request) {
  using DM2ContentIndexing::KWSearchReq;
  return &request.GetSchema() == &KWSearchReq::Schema()
             ? request.FindMessage(KWSearchReq::kProcessingInfo)
             : nullptr;
}

// The result items a search answer may list for `request`: its page size.
size_t SearchPageRows(const LxMessageBase& request) {
  const LxMessageBase* info = SearchInfo(request);
  int64_t rows = info != nullptr
                     ? info->GetInt64(DM2ContentIndexing::SearchProcessingInfo::kPageSize)
                     : 0;
  if (rows <= 0) rows = Services::kMaxSearchPageSize;
  return static_cast<size_t>(rows);
}

// The element of one result item in a search answer (the list field of
// DM2ContentIndexing::ResultSet; no other message of the answer has a
// field of that name).
constexpr std::string_view kItemElement = "<items";

// The start tags of result items in `body`, counted without parsing, up to
// `most` + 1: an answer that lists more than its page costs no more than
// its reading as text.
size_t ItemTagsUpTo(const std::string& body, size_t most) {
  size_t count = 0;
  for (size_t at = body.find(kItemElement); at != std::string::npos && count <= most;
       at = body.find(kItemElement, at + kItemElement.size())) {
    const size_t next = at + kItemElement.size();
    if (next >= body.size()) break;
    const char c = body[next];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') ++count;
  }
  return count;
}

size_t ItemsOf(const LxMessageBase& answer) {
  using DM2ContentIndexing::KWSearchResp;
  using DM2ContentIndexing::ResultSet;
  if (&answer.GetSchema() != &KWSearchResp::Schema()) return 0;
  const LxMessageBase* set = answer.FindMessage(KWSearchResp::kResultSet);
  return set != nullptr ? set->ListSize(ResultSet::kItems) : 0;
}

// Refuses a search answer that lists more result items than its page
// asks for: before it is parsed, and, parsed, by what it holds.
CUrError CheckItemsBefore(const std::string& answer, const std::string& url, size_t rows) {
  if (ItemTagsUpTo(answer, rows) <= rows) return CUrError::Success();
  return FXERR(22, "Web server [%s] answered a search with more than the [%zu] items asked for",
               Http::LoggedUrl(url).c_str(), rows);
}
CUrError CheckItemsAfter(const LxMessageBase* reply, const std::string& url, size_t rows) {
  const size_t items = reply != nullptr ? ItemsOf(*reply) : 0;
  if (items <= rows) return CUrError::Success();
  return FXERR(22, "Web server [%s] answered a search with [%zu] items, more than the [%zu] "
               "asked for", Http::LoggedUrl(url).c_str(), items, rows);
}

}  // namespace

size_t SearchAnswerBytes(const LxMessageBase& request) {
  using DM2ContentIndexing::GResultItem;
  const LxMessageBase* info = SearchInfo(request);
  const size_t rows = SearchPageRows(request);
  const MessageSchema& item = GResultItem::Schema();
  size_t customFields = info != nullptr ? ResponseFieldCount(*info) : 0;
  if (customFields == 0) customFields = item.fields.size();
  return Saturated(MessageBytes(item, customFields, 1), rows, Http::kStatusAnswerBytes);
}

std::string OperationUrl(const std::string& baseUrl, const std::string& operation) {
  std::string url;
  url.reserve(baseUrl.size() + 1 + operation.size() * 3);
  url = baseUrl;
  const std::string_view path(operation);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    url.push_back('/');
    Utils::AppendUrlEncoded(url, path.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

bool OnlyAsks(const std::string& operation) {
  return operation == KwWebSrvrClient::kCollectStatus ||
         operation == KwWebSrvrClient::kIndexOperationStatus ||
         operation == KwWebSrvrClient::kSearch ||
         operation == KwWebSrvrClient::kConvertBrowseRequest;
}

namespace {

CUrError CheckAnswered(const Http::HttpResponse& response, const std::string& url) {
  if (response.Stopped()) {
    return FXERR(1003, "Service shutdown: no answer from [%s]", Http::LoggedUrl(url).c_str());
  }
  if (response.TooLarge()) {
    return FXERR(22, "Answer from [%s] larger than the request may read: %s",
                 Http::LoggedUrl(url).c_str(), response.error.c_str());
  }
  if (!response.Answered()) {
    return FXERR(22, "No answer from [%s]: %s", Http::LoggedUrl(url).c_str(),
                 response.error.c_str());
  }
  if (!response.Succeeded()) {
    return FXERR(22, "Web server answered HTTP [%ld] for [%s]", response.status,
                 Http::LoggedUrl(url).c_str());
  }
  return CUrError::Success();
}

CUrError PostInPlace(Http::HttpRequest& http, const std::string& url, std::string& answer) {
  Http::HttpResponse response = Http::SendHttpRequestInPlace(http);
  CUrError err = CheckAnswered(response, url);
  if (err.IsError()) return err;
  answer = std::move(response.body);
  return CUrError::Success();
}

}  // namespace

CUrError HttpService::Exchange(const ClientInfo& client, const std::string& operation,
                               const LxMessageBase& request, LxMessageBase* reply) {
  return ExchangeAwaiting(client, operation, request, reply, {});
}

CUrError HttpService::ExchangeAwaiting(const ClientInfo& client, const std::string& operation,
                                       const LxMessageBase& request, LxMessageBase* reply,
                                       const std::function<void()>& whileAwaiting) {
  if (client.baseUrl.empty()) {
    if (whileAwaiting) whileAwaiting();
    return FXERR(22, "No web server URL for operation [%s]", operation.c_str());
  }
  const std::string url = OperationUrl(client.baseUrl, operation);
  std::string body = std::move(RequestBuffer());
  body.clear();
  CUrError err = request.Serialize(body);
  if (err.IsError()) {
    // One unwritable character must not lose the whole request.
    body = request.ToXml();
    Utils::DbgLogger log;
    EV_LOG(log, -1, "Request [%s] to [%s] holds characters XML cannot carry; sent with U+FFFD",
           request.GetClassName(), operation.c_str());
  }
  Http::HttpRequest http = Http::XmlPost(url, std::move(body), OnlyAsks(operation));
  // Every answer goes to the message parser: what it refuses is not read.
  const size_t bound = AnswerBytes(operation, request, http.body.size());
  http.maxReplyBytes = bound == 0 || bound > kMaxXmlBytes ? kMaxXmlBytes : bound;
  http.whileAwaiting = whileAwaiting;
  std::string answer;
  err = PostInPlace(http, url, answer);
  if (http.body.capacity() <= kMaxKeptRequestBytes) RequestBuffer() = std::move(http.body);
  if (err.IsError()) return FXPUSH(err);
  if (operation != KwWebSrvrClient::kSearch) return ReadAnswer(answer, url, reply);
  const size_t rows = SearchPageRows(request);
  err = CheckItemsBefore(answer, url, rows);
  if (err.IsError()) return err;
  err = ReadAnswer(answer, url, reply);
  if (err.IsError()) return err;
  return CheckItemsAfter(reply, url, rows);
}

CUrError ReadAnswer(const std::string& answer, const std::string& url, LxMessageBase* reply) {
  if (reply == nullptr) return CheckPlainAnswer(answer, url);
  CUrError err = reply->FromPeerXml(answer);
  if (err.IsError()) {
    // A generic error answer in place of the reply says more than the parser.
    CUrError answered = CheckPlainAnswer(answer, url);
    if (answered.IsError()) return answered;
    return FXERR(22, "Unreadable answer from [%s]: %s", Http::LoggedUrl(url).c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  return CUrError::Success();
}

CUrError PostXml(const std::string& url, std::string body, std::string& answer,
                 bool repeatable) {
  Http::HttpRequest http = Http::XmlPost(url, std::move(body), repeatable);
  return PostInPlace(http, url, answer);
}

CUrError PostXmlToSink(const std::string& url, std::string body,
                       const std::function<bool(const char* data, size_t size)>& sink) {
  Http::HttpRequest http = Http::XmlPost(url, std::move(body), false);
  http.timeoutMs = 0;
  http.bodySink = sink;
  http.lowSpeedBytes = Services::ReadDownloadMinBytesPerSecond();
  http.lowSpeedSeconds = Services::ReadDownloadWindowSeconds();
  // A file of lines has no end of its own: only the framing tells a cut.
  http.endMustBeMarked = true;
  const Http::HttpResponse response = Http::SendHttpRequest(http);
  if (!response.Answered() && !response.Stopped()) {
    return FXERR(22, "Download from [%s] failed: %s", Http::LoggedUrl(url).c_str(),
                 response.error.c_str());
  }
  return CheckAnswered(response, url);
}

Service& CurrentService() {
  return g_seam.Current();
}

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace WebServer
}  // namespace I2
