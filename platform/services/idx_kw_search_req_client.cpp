#include "platform/services/idx_kw_search_req_client.h"

#include <fcntl.h>

#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/files/ur_file.h"
#include "platform/services/web_server_service.h"

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultSet;

IdxKwSearchReqClient::IdxKwSearchReqClient(const DM2ContentIndexing::KWSearchReq& request,
                                           uint64_t jobId)
    : m_request(request), m_jobId(jobId) {}

IdxKwSearchReqClient::~IdxKwSearchReqClient() = default;

CUrError IdxKwSearchReqClient::DownloadResults() {
  if (m_url.empty()) return FXERR(22, "No export URL for the download of job [%llu]",
                                  static_cast<unsigned long long>(m_jobId));
  if (m_stagingFile.empty()) return FXERR(22, "No staging file for the download of job [%llu]",
                                          static_cast<unsigned long long>(m_jobId));
  std::string body;
  CUrError err = m_request.Serialize(body);
  if (err.IsError()) return FXPUSH(err);
  std::string exported;
  err = I2::WebServer::PostXml(m_url, std::move(body), exported);
  if (err.IsError()) return FXPUSH(err);
  CUrFile staged;
  err = staged.Open(m_stagingFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err.IsError()) return FXPUSH(err);
  err = staged.Write(exported.data(), exported.size());
  if (err.IsError()) return FXPUSH(err);
  err = staged.Close();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

void* IdxKwSearchReqClient::DownloadResultsStatic(void* item) {
  std::unique_ptr<std::shared_ptr<IdxKwSearchDownloadResultsParam_t>> param(
      static_cast<std::shared_ptr<IdxKwSearchDownloadResultsParam_t>*>(item));
  if (param == nullptr || *param == nullptr) return nullptr;
  IdxKwSearchDownloadResultsParam_t& record = **param;
  CUrError result = record.client() != nullptr
                        ? record.client()->DownloadResults()
                        : FXERR(22, "No downloader in the download record");
  if (result.IsError()) {
    I2::Utils::DbgLogger log;
    EV_LOG(log, -1, "Download of the export results failed, err [%s]", result.AsString().c_str());
  }
  record.Finish(result);
  return nullptr;
}

CUrError IdxKwSearchReqClient::fetchDocuments(unsigned pageSize, KWSearchResp& page, bool& more,
                                              uint64_t& pageCount, uint64_t& totalCount) {
  pageCount = 0;
  totalCount = m_documentsRead;
  if (!m_staged.is_open()) {
    m_staged.open(m_stagingFile, std::ios::in | std::ios::binary);
    if (!m_staged.is_open()) {
      return FXERR(22, "Cannot open the export file [%s]", m_stagingFile.c_str());
    }
  }
  LxMessageBase& set = page.GetMessage(KWSearchResp::kResultSet);
  std::string line;
  while (pageCount < pageSize && std::getline(m_staged, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    GResultItem item;
    CUrError err = item.FromPeerXml(line);
    if (err.IsError()) {
      return FXERR(22, "Document [%llu] of the export file [%s] is not a result item: %s",
                   static_cast<unsigned long long>(m_documentsRead + 1), m_stagingFile.c_str(),
                   err.AsString().c_str());
    }
    set.AddToList(ResultSet::kItems, item);
    ++pageCount;
    totalCount = ++m_documentsRead;
  }
  if (m_staged.bad()) return FXERR(22, "Cannot read the export file [%s]", m_stagingFile.c_str());
  // Only what is left after the page decides: a last full page ends it too.
  more = m_staged.good() && m_staged.peek() != std::char_traits<char>::eof();
  return CUrError::Success();
}

void IdxKwSearchDownloadResultsParam_t::Finish(const CUrError& result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_result = result;
  m_done = true;
}

bool IdxKwSearchDownloadResultsParam_t::IsDone() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_done;
}

CUrError IdxKwSearchDownloadResultsParam_t::GetResult() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_result;
}

namespace I2 {
namespace Downloads {

void* NewDownloadItem(const std::shared_ptr<IdxKwSearchDownloadResultsParam_t>& param) {
  return new std::shared_ptr<IdxKwSearchDownloadResultsParam_t>(param);
}

void DeleteDownloadItem(void* item) {
  delete static_cast<std::shared_ptr<IdxKwSearchDownloadResultsParam_t>*>(item);
}

}  // namespace Downloads
}  // namespace I2
