#include "platform/files/index_dir_manager.h"

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "platform/base/config_loader.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_dir_names.h"

namespace fs = std::filesystem;

namespace I2 {

namespace {

// One checked component: its text and what it is called in errors.
using Component = std::pair<std::string, const char*>;

// dir = root/each component in turn, after every component passed the check.
CUrError JoinUnderRoot(const std::string& root, std::initializer_list<Component> parts,
                       std::string& dir) {
  std::string out = root;
  for (const Component& part : parts) {
    CUrError err = Utils::CheckPathComponent(part.first, part.second);
    if (err.IsError()) return FXPUSH(err);
    out += '/';
    out += part.first;
  }
  dir = std::move(out);
  return CUrError::Success();
}

// root/area/each component, checked as JoinUnderRoot does, that must also
// lie inside root/area with the links on its way resolved: a link planted
// at a directory of the area never takes the files made there out of it.
CUrError JoinInArea(const std::string& root, const Component& area,
                    std::initializer_list<Component> parts, std::string& dir) {
  std::string areaDir;
  CUrError err = JoinUnderRoot(root, {area}, areaDir);
  if (err.IsError()) return FXPUSH(err);
  std::string out;
  err = JoinUnderRoot(areaDir, parts, out);
  if (!err.IsError()) err = Utils::CheckInsideArea(out, areaDir, area.second);
  if (err.IsError()) return FXPUSH(err);
  dir = std::move(out);
  return err;
}

// A named vector lives beside the job directory's own files, so it may not
// take one of their names: either would block the other.
CUrError CheckVectorName(const std::string& name) {
  if (!RestoreDirNames::IsOwnFileName(name)) return CUrError::Success();
  return FXERR(22, "Restore-vector name [%s] is a name the job's restore-vector directory "
               "uses for its own files", name.c_str());
}

// Whether an absolute path comes down to "/" itself: "/.", "//", "/tmp/..",
// or a link to the root. The form the system resolves counts, not the text.
bool NamesTheFileSystemRoot(const std::string& path) {
  const fs::path given(path);
  if (given.lexically_normal() == fs::path("/")) return true;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(given, ec);
  return !ec && resolved == fs::path("/");
}

}  // namespace

IndexDirManager* IndexDirManager::Instance() {
  static IndexDirManager* manager = new IndexDirManager;  // never destroyed
  return manager;
}

CUrError IndexDirManager::GetDataRoot(std::string& root) const {
  std::string value = kDefaultDataRoot;
  CUrError err = Utils::ConfigLoader().GetProperty(kDataRootKey, "", value);
  if (err.IsError() && FXErrorUtil::GetErrNo(err) != ENOENT) {
    // A setting that is there but refused must not fall back to the default.
    return FXERR(22, "The data root of setting %s is unusable: %s", kDataRootKey,
                 FXErrorUtil::GetMessage(err).c_str());
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  if (value.empty() || value[0] != '/' || NamesTheFileSystemRoot(value)) {
    return FXERR(22, "The data root [%s] of setting %s is not an absolute directory below /",
                 value.c_str(), kDataRootKey);
  }
  root = value;
  return CUrError::Success();
}

CUrError IndexDirManager::GetJobLogRoot(std::string& root) const {
  std::string dataRoot;
  CUrError err = GetDataRoot(dataRoot);
  if (err.IsError()) return FXPUSH(err);
  root = dataRoot + "/ActionLogs";  // the log area of GetJobLogDir
  return err;
}

CUrError IndexDirManager::GetJobLogDir(const std::string& clientName, uint32_t deploymentNo,
                                       const std::string& dbGroup, uint64_t jobId,
                                       std::string& dir, uint32_t /*jobType*/) const {
  std::string root;
  CUrError err = GetDataRoot(root);
  if (err.IsError()) return FXPUSH(err);
  // Named only: the backup side makes the files here and checks where its
  // directories lead; the clean-up checks before it removes anything.
  err = JoinUnderRoot(root,
                      {{"ActionLogs", "log area"},
                       {clientName, "client name"},
                       {std::to_string(deploymentNo), "deployment number"},
                       {dbGroup, "database group"},
                       {std::to_string(jobId), "job id"}},
                      dir);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError IndexDirManager::GetRstVecDir(const std::string& clientName, int engineType,
                                       uint64_t jobId, std::string& dir) const {
  std::string root;
  CUrError err = GetDataRoot(root);
  if (err.IsError()) return FXPUSH(err);
  err = JoinInArea(root, {"RestoreVectors", "restore-vector area"},
                   {{clientName, "client name"},
                    {std::to_string(engineType), "engine type"},
                    {std::to_string(jobId), "job id"}},
                   dir);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError IndexDirManager::GetRstVecDir(const std::string& clientName, int engineType,
                                       uint64_t jobId, const std::string& name,
                                       std::string& dir) const {
  std::string jobDir;
  CUrError err = GetRstVecDir(clientName, engineType, jobId, jobDir);
  if (err.IsError()) return FXPUSH(err);
  // A restore that names no vector of its own uses the job's directory.
  if (name.empty()) {
    dir = std::move(jobDir);
    return err;
  }
  err = CheckVectorName(name);
  if (err.IsError()) return FXPUSH(err);
  std::string out;
  err = JoinUnderRoot(jobDir, {{name, "restore-vector name"}}, out);
  if (!err.IsError()) err = Utils::CheckInsideArea(out, jobDir, "job's restore-vector directory");
  if (err.IsError()) return FXPUSH(err);
  dir = std::move(out);
  return err;
}

CUrError IndexDirManager::GetIndexDir(const std::string& clientName, int engineType,
                                      std::string& dir) const {
  std::string root;
  CUrError err = GetDataRoot(root);
  if (err.IsError()) return FXPUSH(err);
  err = JoinInArea(root, {"Index", "index area"},
                   {{clientName, "client name"}, {std::to_string(engineType), "engine type"}},
                   dir);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError IndexDirManager::GetExLiveLogsDir(const std::string& clientName, std::string& dir) const {
  std::string root;
  CUrError err = GetDataRoot(root);
  if (err.IsError()) return FXPUSH(err);
  err = JoinInArea(root, {"LiveLogs", "live-log area"}, {{clientName, "client name"}}, dir);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

}  // namespace I2
