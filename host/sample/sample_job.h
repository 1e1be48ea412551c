// The sample file-system backup job and the request messages that go with
// it, as the backup side and the other requesters would send them.
//
// A job directory, as idxhost's "play" command reads it:
//   <dir>/stream.xml        Indexing.StreamInfo: the job (job id, client,
//                           job type, application type and GUID, database
//                           group and name, deployment number, backup type,
//                           start and end time); its stream id names the
//                           stream the job-commit file arrives on
//   <dir>/jobcommit.xml     Indexing.JobCommit: every stream with its number
//                           of action logs
//   <dir>/<stream id>/[<view>/[<part>/]]ActionLog_<n>.log
//                           the action logs of each stream, numbered from 1
// Request messages written beside it (WriteSampleRequests): browse.xml,
// aging.xml, liveupdate.xml and reconstruction.xml, for the same database.
//
// Everything is made from the spec alone, so the same spec always gives the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"

namespace I2 {
namespace Sample {

// File names inside a job directory.
extern const char kStreamFile[];
extern const char kJobCommitFile[];

struct SampleJobSpec {
  std::string clientName = "fsclient01";
  uint64_t jobId = 4711;
  uint32_t jobType = 2;   // a backup job of a kind the file-system family plays
  uint32_t appType = 29;  // a Unix file system
  std::string appGuid = "6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5";
  std::string dbGroup = "0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0";  // backup-set GUID
  // The file-system family names a backup set's database by its GUID too.
  std::string dbName = "0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0";
  uint32_t deploymentNumber = 1;
  uint32_t backupType = 1;
  uint32_t startTime = 1700000000;
  uint32_t endTime = 1700000900;
  uint64_t subclientId = 501;  // what the configuration says of appGuid
  uint64_t clientId = 17;
  // Each stream with its view and number of action logs (numbered from 1);
  // the file-system applications index the view "default".
  struct Stream {
    std::string id;
    std::string view;
    uint32_t logs;
  };
  std::vector<Stream> streams = {{"1", "default", 2}, {"2", "default", 1}};
  uint32_t itemsPerLog = 150;
  uint32_t itemsPerList = 50;  // commands per command list
};

// Writes the job directory (created with its parents when missing; files
// already there are replaced). Error 22 for a spec that names no stream or
// no log, or a stream id or view that is not a plain name; a failed write gives the
// error of the write, naming the file.
CUrError WriteSampleJob(const std::string& dir, const SampleJobSpec& spec);

// Writes the request messages of the spec's database into dir.
CUrError WriteSampleRequests(const std::string& dir, const SampleJobSpec& spec);

}  // namespace Sample
}  // namespace I2
