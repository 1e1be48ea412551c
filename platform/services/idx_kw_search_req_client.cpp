#include "platform/services/idx_kw_search_req_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <istream>
#include <string>
#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/files/buffered_file_writer.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/ur_file.h"
#include "platform/services/web_server_service.h"

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultSet;

IdxKwSearchReqClient::IdxKwSearchReqClient(const DM2ContentIndexing::KWSearchReq& request,
                                           uint64_t jobId)
    : m_request(request), m_jobId(jobId) {}

IdxKwSearchReqClient::~IdxKwSearchReqClient() = default;

namespace {

// The most bytes one result item's line of the export may take: a peer
// wrote the file, and a line is read whole before it is parsed.
constexpr size_t kMaxItemLineBytes = 16u << 20;

// Reads the next line of `in` into `line`, without its line feed, as
// std::getline does, but never more than `most` bytes of it: a longer line
// sets `tooLong` and is left unread past that. False at the end.
bool NextLine(std::istream& in, size_t most, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  char buffer[64 * 1024];
  for (;;) {
    in.getline(buffer, sizeof(buffer));
    const auto extracted = static_cast<size_t>(in.gcount());
    if (in.bad()) return false;
    const bool full = in.fail() && !in.eof() && extracted == sizeof(buffer) - 1;
    if (in.fail() && !full) return !line.empty();  // the end, nothing more read
    // A line feed that ended the line was extracted, not stored.
    const bool ended = !full && !in.eof();
    line.append(buffer, ended ? extracted - 1 : extracted);
    if (line.size() > most) {
      tooLong = true;
      return true;
    }
    if (!full) return true;
    in.clear();
  }
}

// The file a download writes before it is complete; removed unless kept.
// The stream arrives in pieces of a few KiB; the file takes them gathered,
// a MiB at a time: an export runs to gigabytes.
class PartialFile {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  explicit PartialFile(std::string path) : m_path(std::move(path)), m_file(kBufferBytes) {}
  ~PartialFile() {
    m_file.Close();
    if (!m_kept) ::unlink(m_path.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  BufferedFileWriter& file() { return m_file; }
  // Closes it and gives it its final name.
  CUrError Keep(const std::string& finalPath) {
    CUrError err = m_file.Close();
    if (err.IsError()) return FXPUSH(err);
    if (std::rename(m_path.c_str(), finalPath.c_str()) != 0) {
      return FXERR(errno, "Cannot rename [%s] to [%s]", m_path.c_str(), finalPath.c_str());
    }
    m_kept = true;
    return CUrError::Success();
  }

 private:
  std::string m_path;
  BufferedFileWriter m_file;
  bool m_kept = false;
};

}  // namespace

CUrError IdxKwSearchReqClient::DownloadResults() {
  if (m_url.empty()) return FXERR(22, "No export URL for the download of job [%llu]",
                                  static_cast<unsigned long long>(m_jobId));
  if (m_stagingFile.empty()) return FXERR(22, "No staging file for the download of job [%llu]",
                                          static_cast<unsigned long long>(m_jobId));
  std::string body;
  CUrError err = m_request.Serialize(body);
  if (err.IsError()) return FXPUSH(err);
  // Whatever an earlier download left must not read as this one's result.
  if (::unlink(m_stagingFile.c_str()) != 0 && errno != ENOENT) {
    return FXERR(errno, "Cannot remove the old export file [%s]", m_stagingFile.c_str());
  }
  // The stream is written as it arrives; only a whole one gets the
  // staging file's name.
  PartialFile staged(m_stagingFile + I2::RestoreDirNames::kStagingSuffix);
  err = staged.file().CreateAnew(m_stagingFile + I2::RestoreDirNames::kStagingSuffix, 0644);
  if (err.IsError()) return FXPUSH(err);
  CUrError written = CUrError::Success();
  err = I2::WebServer::PostXmlToSink(m_url, std::move(body), [&](const char* data, size_t size) {
    written = staged.file().Write(data, size);
    return !written.IsError();
  });
  if (written.IsError()) return FXPUSH(written);
  if (err.IsError()) return FXPUSH(err);
  err = staged.Keep(m_stagingFile);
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
  bool tooLong = false;
  while (pageCount < pageSize && NextLine(m_staged, kMaxItemLineBytes, line, tooLong)) {
    if (tooLong) {
      return FXERR(22, "Document [%llu] of the export file [%s] is longer than [%zu] bytes",
                   static_cast<unsigned long long>(m_documentsRead + 1), m_stagingFile.c_str(),
                   kMaxItemLineBytes);
    }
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
