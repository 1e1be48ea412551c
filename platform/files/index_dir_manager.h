// The index server's directory manager: where job action logs, restore
// vectors, indexes and live-update logs live. All of them lie under one data
// root taken from the settings:
//
//   IDX_DATA_ROOT   absolute path of the data root; default "/var/lib/idxlucene".
//                   Read on every call, so a change takes effect at once.
//
// Layout under the root (every <...> is checked with CheckPathComponent, so a
// request field can never name a directory outside its place):
//
//   ActionLogs/<client>/<deploymentNo>/<dbGroup>/<jobId>    GetJobLogDir
//   RestoreVectors/<client>/<engineType>/<jobId>[/<name>]   GetRstVecDir (no name: the job's)
//   Index/<client>/<engineType>                             GetIndexDir
//   LiveLogs/<client>                                       GetExLiveLogsDir
//
// The operations only name directories; they create nothing. A directory
// of the areas the library makes files in (RestoreVectors, Index, LiveLogs)
// that a link inside the area would take outside it is refused (22), so
// nothing made there lands elsewhere; the data root and the areas
// themselves may be links. On error (22 for a refused component or an
// unusable root) the output is left as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {

class IndexDirManager {
 public:
  static constexpr const char* kDataRootKey = "IDX_DATA_ROOT";
  static constexpr const char* kDefaultDataRoot = "/var/lib/idxlucene";

  // The process-wide manager; never destroyed.
  static IndexDirManager* Instance();

  // The data root as set (trailing '/' removed). Error 22 when the setting is
  // empty, not an absolute path, holds a NUL, or comes down to "/" itself
  // ("/.", "/tmp/..", a link to "/").
  CUrError GetDataRoot(std::string& root) const;

  // The root of all job action-log directories (<data root>/ActionLogs).
  CUrError GetJobLogRoot(std::string& root) const;

  // The action-log directory of a job. The last argument is the caller's job
  // type (0 where it is not known); it does not change the directory, so the
  // playback and the clean-up of one job name the same place.
  CUrError GetJobLogDir(const std::string& clientName, uint32_t deploymentNo,
                        const std::string& dbGroup, uint64_t jobId, std::string& dir,
                        uint32_t jobType) const;

  // The restore-vector directory of a job, and the directory of one named
  // restore vector inside it; an empty name is the job's directory itself.
  // The job's directory keeps files of its own beside the named vectors
  // (the synthetic full's vector, the unnamed restore's results, the lock,
  // the export, sort runs, and their temporaries): a name one of them takes
  // or may take (RestoreDirNames::IsOwnFileName) is refused (22).
  CUrError GetRstVecDir(const std::string& clientName, int engineType, uint64_t jobId,
                        std::string& dir) const;
  CUrError GetRstVecDir(const std::string& clientName, int engineType, uint64_t jobId,
                        const std::string& name, std::string& dir) const;

  // The index directory of this index server for a database engine type.
  CUrError GetIndexDir(const std::string& clientName, int engineType, std::string& dir) const;

  // The root of the Exchange live-update transaction logs.
  CUrError GetExLiveLogsDir(const std::string& clientName, std::string& dir) const;

 private:
  IndexDirManager() = default;
};

}  // namespace I2

#pragma GCC visibility pop
