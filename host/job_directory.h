// A backup job's directory as the host plays it (host/sample/sample_job.h
// describes the layout), and its staging: the host stands in for the backup
// side, which writes a job's action logs and its job-commit file into the
// index server's job log directory and then sends one playback request per
// file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/ur_error.h"
#include "platform/messages/indexing.h"

namespace I2 {

class IdxLuceneApp;

struct JobDirectory {
  std::string dir;
  Indexing::StreamInfo stream;  // the job; its stream id is the commit file's stream
  Indexing::JobCommit commit;   // every stream with its number of logs
};

// Reads and checks a job directory: stream.xml and jobcommit.xml must be
// messages of their classes; the job's client name, database group and
// name, and every stream id, view and part must be plain names; every
// stream names 1 to kMaxLogsPerStream logs, each of which must be an action
// log in the directory. Error 22 naming the file or field otherwise.
CUrError ReadJobDirectory(const std::string& dir, JobDirectory& job);

constexpr long long kMaxLogsPerStream = 100000;

// One playback request and what it carries, for the host's lines.
struct StagedRequest {
  std::unique_ptr<Indexing::PlayBackReq> request;
  std::string label;
};

// Copies the job's logs and its job-commit file into the job's action-log
// directory of the data root (IndexDirManager::GetJobLogDir, then the
// application's FormJobDbLogDirPath), which `dbDir` receives. Files already
// staged are replaced. Error 22 when the data root refuses the job's
// directory, or a link at one of the directories staged into leads out of
// the job-log area; a failed copy gives its system error, naming the file.
CUrError StageJob(IdxLuceneApp& app, const JobDirectory& job, std::string& dbDir);

// Makes the playback requests of a job staged into `dbDir` one at a time,
// in the order a backup job sends them (each stream's logs in number order,
// stream after stream, then the job-commit file), and hands each to `send`.
// Stops at the first error `send` returns, and returns it.
CUrError ForEachPlaybackRequest(const JobDirectory& job, const std::string& dbDir,
                                const std::function<CUrError(StagedRequest)>& send);

}  // namespace I2
