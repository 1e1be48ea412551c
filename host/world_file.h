// The index server's world as a world file describes it: what the
// configuration, the archive manager, the job manager, the application
// manager, the directory and the database manager answer the library in a
// run of idxhost. A service the file says nothing of answers as when it
// cannot be reached (README, "What it does not do yet").
//
// The file is one JSON object; every key is optional and every entry of a
// list is an object:
//
//   "subclients"    [{ "guid" (required), "subclientId" (required), "clientId",
//                      "clientGuid", "appType", "backupSetId", "backupSetGuid",
//                      "backupSetType" ("user", "journal" or "troveway"),
//                      "useSharedCollection" (bool), "instanceId",
//                      "instanceGuid", "deploymentNumber" }]
//   "jobs"          [{ "jobId" (required), "operationType", "subclientId",
//                      "archiveFiles": [{ "afileId" (required), "time",
//                                         "deploymentNumber", "copyPrecedence" }],
//                      "chunks": [{ "afileId" (required), "copyId", "chunkNumber",
//                                   "physicalOffset", "physicalSize" }] }]
//   "mailboxOwners" [{ "mailboxGuid" (required), "displayName", "domainAlias",
//                      "smtpAddress" }]
//   "directory"     [{ "key" (required), "guid", "displayName", "smtpAddress",
//                      "proxyAddress", "domainAlias", "legacyDN" }]
//   "databases"     [{ "group" (required), "name" (required),
//                      "solr" ("standalone", "cloud" or "multinode"),
//                      "collection" }]
//
// Numbers are non-negative integers; ids of subclients, archive files and
// copies fit 32 bits. A file says each thing once: a key given twice in
// one object, two subclients with one GUID (in any case) or two jobs with
// one "jobId" are refused, as is a file nested deeper than 16 lists and
// objects, holding more than 2^20 values or larger than 64 MiB. A job's "chunks" key, even with an
// empty list, is the archive manager's answer for the job; a job without
// it is one the archive manager knows nothing of. A job's archive files
// are listed for its subclient (when it names one) under their copy
// precedence, and their creation times are known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"

namespace I2 {

namespace JobManager {
class RecordingJobManager;
}
namespace Directory {
class RecordingDirectory;
}
namespace AppManager {
class RecordingAppManager;
}

struct WorldArchiveFile {
  uint32_t afileId = 0;
  uint64_t time = 0;
  uint32_t deploymentNumber = 0;
  uint32_t copyPrecedence = 0;
};

struct WorldJob {
  uint64_t jobId = 0;
  bool hasOperationType = false;
  int32_t operationType = 0;
  uint64_t subclientId = 0;  // 0: none named
  std::vector<WorldArchiveFile> archiveFiles;
  bool hasChunks = false;
  std::vector<GetChunkListByJobEl_t> chunks;
};

struct WorldMailboxOwner {
  std::string mailboxGuid;
  std::string displayName;
  std::string domainAlias;
  std::string smtpAddress;
};

struct WorldDirectoryEntry {
  std::string key;
  std::string guid;
  std::string displayName;
  std::string smtpAddress;
  std::string proxyAddress;
  std::string domainAlias;
  std::string legacyDN;
};

struct WorldDatabase {
  std::string group;
  std::string name;
  std::string solr = "standalone";
  std::string collection;
};

struct World {
  std::vector<std::pair<std::string, Utils::SubclientIdentity>> subclients;
  std::vector<WorldJob> jobs;
  std::vector<WorldMailboxOwner> mailboxOwners;
  std::vector<WorldDirectoryEntry> directory;
  std::vector<WorldDatabase> databases;
};

// Reads a world file. Error 22 naming the file and, for a key that is
// unknown, given twice or holds a bad value, the key's place
// ("jobs[1].chunks[0].afileId").
CUrError ReadWorldFile(const std::string& path, World& world);
// The same for the text of a world file; `name` names it in errors.
CUrError ParseWorld(const std::string& text, const std::string& name, World& world);

// The services a world installs, answering the library while this object
// lives; those the world says nothing of stay unreachable.
class WorldServices {
 public:
  WorldServices();
  ~WorldServices();
  WorldServices(const WorldServices&) = delete;
  WorldServices& operator=(const WorldServices&) = delete;

  // Fills the configuration, archive-manager and database tables and
  // installs the job manager, directory and application manager the world
  // names. `solrUrl` is the Solr server of every database
  // ("http://host:port"). Error 22 for a Solr URL without host or port.
  CUrError Install(const World& world, const std::string& solrUrl);

 private:
  std::unique_ptr<JobManager::RecordingJobManager> m_jobs;
  std::unique_ptr<Directory::RecordingDirectory> m_directory;
  std::unique_ptr<AppManager::RecordingAppManager> m_appManager;
};

// The host and port of a Solr URL ("http://127.0.0.1:8983"); error 22 when
// it has neither, naming the URL without its user name and password.
CUrError SolrHostAndPort(const std::string& url, std::string& host, uint32_t& port);

}  // namespace I2
