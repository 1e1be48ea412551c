#include "exchange/repair/idx_ex_live_update_tlog_client.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/base/log_writer.h"
#include "platform/base/ur_clock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/message/action_log.h"
#include "platform/files/ur_path.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"

namespace I2 {

namespace {

constexpr char kLiveLogArea[] = "live-log area";

// The backup set's folder under the live-logs root, and that root.
CUrError BackupSetFolder(const std::string& backupSetGuid, std::string& folder,
                         std::string& root) {
  CUrError err = Utils::CheckPathComponent(backupSetGuid, "backup-set GUID");
  if (err.IsError()) return FXPUSH(err);
  err = IndexDirManager::Instance()->GetExLiveLogsDir(
      IdxLuceneDbManager::Instance()->GetIndexServerClientName(), root);
  if (err.IsError()) return FXPUSH(err);
  folder = CUrPath::Append(root, backupSetGuid);
  return CUrError::Success();
}

// Success when dir, with every link on its way resolved, lies inside the
// live-logs root as the data root names it now. The root is named afresh
// each time, and the directory manager refuses one that a link takes out
// of the live-log area: a root kept from an earlier call would be resolved
// through the same link as dir, and always hold it.
CUrError CheckInLiveLogArea(const std::string& backupSetGuid, const std::string& dir) {
  std::string backupSetFolder, root;
  CUrError err = BackupSetFolder(backupSetGuid, backupSetFolder, root);
  if (err.IsError()) return FXPUSH(err);
  err = Utils::CheckInsideArea(dir, root, kLiveLogArea);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

}  // namespace

bool LiveUpdatesProtectedUntil(const Indexing::DbProps& props, int64_t& time) {
  if (props.ListSize(Indexing::DbProps::kJobs) == 0) return false;
  time = props.ListAt(Indexing::DbProps::kJobs, 0).GetInt64(Indexing::DbJobInfo::kJobTime);
  return true;
}

IdxExLiveUpdateTlogClient::IdxExLiveUpdateTlogClient(const std::string& backupSetGuid,
                                                     FileCalls& calls)
    : m_name(backupSetGuid), m_calls(calls) {}

IdxExLiveUpdateTlogClient::~IdxExLiveUpdateTlogClient() = default;

CUrError IdxExLiveUpdateTlogClient::Initialize() {
  Utils::ScopedRWLock lock(m_lock, true);
  RemoveStagedLogs();
  return InitializeLocked("Set-up", false);
}

CUrError IdxExLiveUpdateTlogClient::InitializeLocked(const char* what, bool make) {
  std::string folder;
  int32_t creationTime = 0;
  CUrError err = NameTimeFolder(folder, creationTime);
  // A request writes into its folder at once, so its time is the client's
  // only once the folder is there: a folder that could not be made (no
  // inode left) must not be named by the time a roll-over answers.
  if (!err.IsError() && make) err = CUrDirectory::Create(folder, true);
  if (err.IsError()) {
    // The time answered to a roll-over names a folder; a refused one must
    // not be named, so the time stays with the folder last set up.
    EV_LOG(*g_ptrLogWriter, -1,
           "%s of the live-update logs of backup set[%s] refused; the time stamp stays [%d]: %s",
           what, m_name.c_str(), static_cast<int>(m_creationTime), err.AsString().c_str());
    return FXPUSH(err);
  }
  m_folder = folder;
  m_creationTime = creationTime;
  return err;
}

CUrError IdxExLiveUpdateTlogClient::NameTimeFolder(std::string& folder, int32_t& creationTime) {
  std::string backupSetFolder, root;
  CUrError err = BackupSetFolder(m_name, backupSetFolder, root);
  if (err.IsError()) return FXPUSH(err);
  creationTime = static_cast<int32_t>(CurrentTimeSeconds());
  folder = CUrPath::Append(backupSetFolder, std::to_string(creationTime));
  // The logs are made below it: a link at the backup set's or the time's
  // folder must not take them out of the live-log area.
  err = Utils::CheckInsideArea(folder, root, kLiveLogArea);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

void IdxExLiveUpdateTlogClient::RemoveStagedLogs() {
  std::string backupSetFolder, root;
  if (BackupSetFolder(m_name, backupSetFolder, root).IsError()) return;
  // Nothing is removed through a link that takes the folder elsewhere.
  if (Utils::CheckInsideArea(backupSetFolder, root, kLiveLogArea).IsError()) return;
  // The time folders and their stream folders; links are not followed.
  std::vector<std::string> folders;
  (void)CUrDirectory::Walk(backupSetFolder, folders, 1, false, Utils::IdxDbDirWalker);
  for (const std::string& folder : folders) {
    const std::string staged = CUrPath::Append(folder, kStagedActionLogName);
    if (m_calls.Unlink(staged.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) continue;
    const int number = errno;
    EV_LOG(*g_ptrLogWriter, -1, "A staged live-update log [%s] could not be removed: %s",
           staged.c_str(), strerror(number));
  }
}

CUrError IdxExLiveUpdateTlogClient::ReInitialize() {
  Utils::ScopedRWLock lock(m_lock, true);
  m_streams.clear();
  RemoveStagedLogs();
  CUrError err = InitializeLocked("Roll-over", false);
  if (err.IsError()) {
    // The old folder is the one the roll-over was asked to leave, and what
    // refused the new one may lie on its way too.
    m_folder.clear();
    return FXPUSH(err);
  }
  return err;
}

CUrError IdxExLiveUpdateTlogClient::addItems(const std::string& streamName,
                                             Indexing::IdxCommandList& commands) {
  CUrError err = Utils::CheckPathComponent(streamName, "stream name");
  if (err.IsError()) return FXPUSH(err);
  Utils::ScopedRWLock lock(m_lock, true);
  // An empty folder would put the logs under the working directory.
  if (m_folder.empty()) {
    err = InitializeLocked("Set-up", true);
    if (err.IsError()) return FXPUSH(err);
  }
  // Every request makes folders or a log file by name below the live-logs
  // root: a link put in place of one of those folders, or of the root,
  // since the last request must not take them out of the area. Resolving
  // the paths costs a few look-ups; a request writes and syncs a file.
  err = CheckInLiveLogArea(m_name, CUrPath::Append(m_folder, streamName));
  if (err.IsError()) return FXPUSH(err);
  auto found = m_streams.find(streamName);
  if (found == m_streams.end()) {
    auto stream = std::make_unique<IdxExLiveUpdateStream>(m_folder, streamName, m_calls);
    err = stream->Initialize();
    if (err.IsError()) return FXPUSH(err);
    found = m_streams.emplace(streamName, OpenStream{std::move(stream), 0}).first;
  }
  found->second.lastUsed = Utils::CurrentClock().NowSeconds();
  return found->second.stream->addItems(commands);
}

size_t IdxExLiveUpdateTlogClient::closeStreamsIdleBefore(int64_t seconds) {
  Utils::ScopedRWLock lock(m_lock, true);
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    it = it->second.lastUsed < seconds ? m_streams.erase(it) : std::next(it);
  }
  return m_streams.size();
}

size_t IdxExLiveUpdateTlogClient::openStreamCount() {
  Utils::ScopedRWLock lock(m_lock, false);
  return m_streams.size();
}

CUrError IdxExLiveUpdateTlogClient::isTLogToProtect(bool& toProtect) {
  toProtect = false;
  std::string folder, root;
  CUrError err = BackupSetFolder(m_name, folder, root);
  if (err.IsError()) return FXPUSH(err);
  bool exists = false;
  err = CUrPath::Exists(folder, exists);
  if (err.IsError()) return FXPUSH(err);
  if (!exists) return CUrError::Success();

  Indexing::DbProps props;
  err = IdxLuceneDbManager::Instance()->ReadDbProps(db_params_t(m_name, m_name), props);
  if (err.IsError()) return FXPUSH(err);
  int64_t protectedUntil = 0;
  if (!LiveUpdatesProtectedUntil(props, protectedUntil)) return CUrError::Success();

  std::vector<std::string> timeFolders;
  CUrError walked = CUrDirectory::Walk(folder, timeFolders, 0, true, Utils::IdxDbDirWalker);
  for (const std::string& timeFolder : timeFolders) {
    if (Utils::StringToInt(CUrPath::GetBaseName(timeFolder)) < protectedUntil) {
      EV_LOG(*g_ptrLogWriter, 0, "TimeStamp folder[%s] is already protected.", timeFolder.c_str());
      continue;
    }
    toProtect = true;
    break;
  }
  if (walked.IsError()) return FXPUSH(walked);
  return CUrError::Success();
}

int32_t IdxExLiveUpdateTlogClient::getTLogTimeStamp() {
  Utils::ScopedRWLock lock(m_lock, false);
  return m_creationTime;
}

}  // namespace I2
