/*
 * Answers application-manager calls from scripts and keeps a record of what was asked. Execute
 * takes message objects: it records the request, then uses up a queued failure or looks up the
 * mailbox owner. ExecuteText takes XML: it parses the query, picks the script of its kind and
 * writes the reply as text. The setters and both entry points share one mutex, which is released
 * while a kind's handler runs. Failures queued with FailNext are drawn by Execute alone; a text
 * query fails through its handler's result.
 */
#include "platform/services/recording_app_manager.h"

#include "platform/messages/agt.h"

namespace I2 {
namespace AppManager {

namespace {

// Extracts what Requests() reports and Execute looks up. Objects or fields absent from the request
// leave the defaults, 0 and an empty GUID, and for other message types only the type is filled in.
RecordingAppManager::Request ReadRequest(uint32_t messageType, const LxMessageBase& request) {
  RecordingAppManager::Request read;
  read.messageType = messageType;
  if (messageType != RecordingAppManager::kCloudAppUserRequest) return read;
  const LxMessageBase* app = request.FindMessage(Agt::GetExchangeCloudAppUserRequest::kApplication);
  if (app != nullptr && app->Has(Agt::CloudAppEntity::kSubclientId)) {
    read.subclientId = app->GetInt64(Agt::CloudAppEntity::kSubclientId);
  }
  const LxMessageBase* mailbox = request.FindMessage(Agt::GetExchangeCloudAppUserRequest::kMailbox);
  if (mailbox != nullptr && mailbox->Has(Agt::CloudMailbox::kMailboxGuid)) {
    read.mailboxGuid = mailbox->GetString(Agt::CloudMailbox::kMailboxGuid);
  }
  return read;
}

}  // namespace

// m_installer is the last member declared, so it is built after the mutex and tables and destroyed
// before them. Keep it last: the tables must exist for as long as calls can arrive.
RecordingAppManager::RecordingAppManager() : m_installer(*this) {}

RecordingAppManager::~RecordingAppManager() = default;

void RecordingAppManager::SetUser(const std::string& mailboxGuid, const std::string& displayName,
                                  const std::string& domainAlias, const std::string& smtpAddress) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_users[mailboxGuid] = User{displayName, domainAlias, smtpAddress};
}

void RecordingAppManager::FailNext(const CUrError& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.push_back(error);
}

std::vector<RecordingAppManager::Request> RecordingAppManager::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.Snapshot();
}

CUrError RecordingAppManager::Execute(uint32_t messageType, const LxMessageBase& request,
                                      LxMessageBase& response) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Request read = ReadRequest(messageType, request);
  // Recorded before any outcome is decided, so failed and unknown requests also show up in
  // Requests().
  m_requests.Add(read);
  // A queued failure comes before the type check, so a request of an unknown type uses one up too.
  if (!m_failures.empty()) {
    CUrError failure = m_failures.front();
    m_failures.pop_front();
    return failure;
  }
  if (messageType != kCloudAppUserRequest) {
    return FXERR(1001, "Unknown application-manager request type [0x%X]",
                 static_cast<unsigned>(messageType));
  }
  const auto found = m_users.find(read.mailboxGuid);
  if (found == m_users.end()) {
    return FXERR(1001, "No user for mailbox [%s]", read.mailboxGuid.c_str());
  }
  LxMessageBase& user = response.GetMessage(Agt::GetExchangeCloudAppUserResponse::kResult)
                            .GetMessage(Agt::CloudAppUserResult::kUser);
  user.SetString(Agt::CloudAppUser::kDisplayName, found->second.displayName);
  user.SetString(Agt::CloudAppUser::kDomainAlias, found->second.domainAlias);
  user.SetString(Agt::CloudAppUser::kSmtpAddress, found->second.smtpAddress);
  return CUrError::Success();
}

void RecordingAppManager::ReplyKind(int kind, const Api::GetExchangeIdxRetentionInfoResp& reply) {
  // The handler shares one heap copy of the reply, so the caller's object may go away and copying
  // the handler in ExecuteText does not copy the message.
  auto copy = std::make_shared<Api::GetExchangeIdxRetentionInfoResp>(reply);
  HandleKind(kind, [copy](const Api::GetExchangeIdxRetentionInfoReq&,
                          Api::GetExchangeIdxRetentionInfoResp& out) {
    out = *copy;
    return 0;
  });
}

void RecordingAppManager::HandleKind(int kind, KindHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_kinds[kind] = std::move(handler);
  // Raw text would otherwise win over the new handler in ExecuteText. After OutputKind(4, "x") and
  // then ReplyKind(4, r), kind 4 answers r.
  m_rawOutputs.erase(kind);
}

void RecordingAppManager::OutputKind(int kind, const std::string& output) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A handler that just succeeds replaces any earlier one, whose non-zero result would return from
  // ExecuteText before the raw text is reached.
  m_kinds[kind] = [](const Api::GetExchangeIdxRetentionInfoReq&,
                     Api::GetExchangeIdxRetentionInfoResp&) { return 0; };
  m_rawOutputs[kind] = output;
}

std::vector<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>>
RecordingAppManager::RetentionQueries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_retentionQueries.Snapshot();
}

std::vector<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>>
RecordingAppManager::RetentionQueries(int kind) const {
  std::vector<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>> out;
  // The overload without arguments takes the lock itself. Holding m_mutex here as well would
  // deadlock, since std::mutex is not recursive.
  for (const auto& query : RetentionQueries()) {
    if (query->GetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind) == kind) out.push_back(query);
  }
  return out;
}

int RecordingAppManager::ExecuteText(uint32_t messageType, const std::string& input,
                                     std::string& output) {
  auto request = std::make_shared<Api::GetExchangeIdxRetentionInfoReq>();
  // The input is parsed only when the type matches. A rejected call is still added to the
  // requests, but not to the retention queries, and output is left as it was.
  if (messageType != kRetentionInfoRequest || request->FromXml(input).IsError()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.Add(Request{messageType, 0, ""});
    return 1;
  }
  const int kind = static_cast<int>(request->GetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind));
  KindHandler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.Add(Request{messageType, 0, ""});
    m_retentionQueries.Add(request);
    const auto found = m_kinds.find(kind);
    // The handler is copied out so that it can run without the lock: it may block, or call this
    // object's own methods, without stopping other threads.
    if (found != m_kinds.end()) handler = found->second;
  }
  Api::GetExchangeIdxRetentionInfoResp reply;
  if (handler) {
    const int result = handler(*request, reply);
    // A failing handler leaves output untouched.
    if (result != 0) return result;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto raw = m_rawOutputs.find(kind);
  // Raw text replaces whatever the handler put in the reply. A kind with no script at all gets
  // here with an untouched reply, which is written out as XML.
  output = raw != m_rawOutputs.end() ? raw->second : reply.ToXml();
  return 0;
}

}  // namespace AppManager
}  // namespace I2
