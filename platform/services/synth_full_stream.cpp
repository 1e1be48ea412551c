/*
 * Sends a restore vector directory to a browse client as a header, then pages of fixed-size
 * records, then an end response. A request enters through ProcessSynthFullStreamRequest, which
 * runs the installed transfer function; StreamRestoreVector is installed until another one is set.
 * That function checks the directory and its header before the first reply, then sends the record
 * files in the order the header lists them. The installed function is shared state behind one
 * mutex, and the first error ends the transfer and goes back to the caller.
 */
#include "platform/services/synth_full_stream.h"

#include <mutex>
#include <utility>

#include "platform/files/directory_lock.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/rst_vector_check.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/restore_vector.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/db_manager.h"

namespace I2 {

namespace {

std::mutex& TransferMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed
  return *mutex;
}

// Returns a reference to the shared slot itself, so callers hold TransferMutex for as long as they
// read or swap it.
SynthFullStreamTransfer& InstalledTransfer() {
  // never destroyed
  static SynthFullStreamTransfer* transfer = new SynthFullStreamTransfer(&StreamRestoreVector);
  return *transfer;
}

// Empty when the request carries no session; ShouldStop then looks at the shutdown flag alone.
std::string SessionId(const databrowse::BrowseRequest& request) {
  const LxMessageBase* session = request.FindMessage(databrowse::BrowseRequest::kSession);
  return session != nullptr ? session->GetString(databrowse::BrowseSessionRef::kSessionId) : "";
}

// Whether the transfer should stop: the service shuts down, or the browse
// job of the session (when there is one) was told to quit.
bool ShouldStop(const std::string& sessionId) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  if (db->IsShutDownInitiated()) return true;
  if (sessionId.empty()) return false;
  const IndexingJobInfo* job = db->GetJobInfoRegistry().Find(sessionId);
  // A session without a registered job does not stop the transfer.
  return job != nullptr && job->ShouldQuitJob();
}

// Sends the records of one record file, a page at a time.
CUrError StreamRecordFile(const std::string& directory, const std::string& fileName,
                          const std::string& sessionId, BrowseResponseHandler& replies) {
  CUrError err = Utils::CheckPathComponent(fileName, "restore vector file name");
  if (err.IsError()) return FXPUSH(err);
  CUrFile file;
  err = file.Open(CUrPath::Append(directory, fileName), "r");
  if (err.IsError()) return FXPUSH(err);
  // The page holds a whole number of records, so a page boundary never splits one.
  std::string page(kSynthFullStreamPageRecords * RestoreRecord::kSize, '\0');
  uint64_t sent = 0;
  for (;;) {
    // Looked at once per page: a stop takes effect between pages, not during a read or a send.
    if (ShouldStop(sessionId)) return FXERR(1003, "Service shutdown or quit recived");
    size_t filled = 0;
    // A read may return less than asked, so it repeats until the page is full or the file ends; a
    // page left short therefore means end of file.
    while (filled < page.size()) {
      size_t got = 0;
      err = file.Read(&page[filled], page.size() - filled, got);
      if (err.IsError()) return FXPUSH(err);
      if (got == 0) break;
      filled += got;
    }
    if (filled % RestoreRecord::kSize != 0) {
      return FXERR(22, "Restore vector file [%s] ends inside a record", fileName.c_str());
    }
    // Reached by an empty file, or by one whose size is an exact multiple of the page; no empty
    // page is sent.
    if (filled == 0) return CUrError::Success();
    // `sent` is the index within this file of the page's first record: 0, then
    // kSynthFullStreamPageRecords, then twice that.
    err = replies.HandleSynthFullRecords(fileName, sent, page.substr(0, filled),
                                         RestoreRecord::kSize);
    if (err.IsError()) return FXPUSH(err);
    sent += filled / RestoreRecord::kSize;
    if (filled < page.size()) return CUrError::Success();
  }
}

}  // namespace

CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest* request,
                                       const std::string& rstVecDir,
                                       BrowseResponseHandler* replies) {
  SynthFullStreamTransfer transfer;
  {
    std::lock_guard<std::mutex> lock(TransferMutex());
    // Copied under the lock and called after it is released, so a long transfer does not block
    // SetSynthFullStreamTransfer. A transfer already running goes on with its copy after a swap.
    transfer = InstalledTransfer();
  }
  if (!transfer) return FXERR(1001, "Synthetic full stream transfer is not available");
  CUrError err = transfer(request, rstVecDir, replies);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError StreamRestoreVector(databrowse::BrowseRequest* request, const std::string& rstVecDir,
                             BrowseResponseHandler* replies) {
  if (replies == nullptr) return FXERR(22, "No reply sender for the synthetic full stream");
  const std::string sessionId = request != nullptr ? SessionId(*request) : "";
  // Declared at function level so that it outlives the validation, the header and every page sent.
  DirectoryLock lock;
  CUrError err = lock.Acquire(rstVecDir, false);
  if (err.IsError()) return FXERR(22, "No restore vector in [%s]", rstVecDir.c_str());
  bool valid = false;
  std::string reason;
  err = Utils::IsRstVectorValid(rstVecDir, valid, reason);
  if (err.IsError()) return FXPUSH(err);
  if (!valid) {
    return FXERR(22, "No valid restore vector in [%s]: %s", rstVecDir.c_str(), reason.c_str());
  }
  Indexing::RestoreVectorInfo info;
  err = info.ReadXmlFile(CUrPath::Append(rstVecDir, REST_VEC_HEADER_NAME));
  if (err.IsError()) return FXPUSH(err);
  err = replies->HandleSynthFullResult(info);
  if (err.IsError()) return FXPUSH(err);
  for (size_t i = 0; i < info.ListSize(Indexing::RestoreVectorInfo::kFileSizes); ++i) {
    const std::string fileName = info.ListAt(Indexing::RestoreVectorInfo::kFileSizes, i)
                                     .GetString(Indexing::RestoreVectorSize::kFileName);
    err = StreamRecordFile(rstVecDir, fileName, sessionId, *replies);
    if (err.IsError()) return FXPUSH(err);
  }
  // Reached only when every file went out whole; after an earlier error no end response is sent
  // from here.
  err = replies->SendEndResponse();
  if (err.IsError()) return FXPUSH(err);
  return err;
}

SynthFullStreamTransfer SetSynthFullStreamTransfer(SynthFullStreamTransfer transfer) {
  std::lock_guard<std::mutex> lock(TransferMutex());
  // After the swap the parameter holds the previous function, which the caller can keep and
  // install again. Installing an empty one makes requests fail with 1001.
  std::swap(InstalledTransfer(), transfer);
  return transfer;
}

}  // namespace I2
