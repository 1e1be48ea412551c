// Action-log playback: reading an opened action log and locating the logs of
// a stream.
//
// An action log is the file one stream of a backup job writes: a sequence of
// messages, chiefly command lists (Indexing::IdxCommandList), closed by an
// end-of-log message (Indexing::EndOfLog). IdxLuceneApp::PlayActionLog with
// a reader plays such a log: every command of every list goes, in order, to
// the application's PlayCommand; other messages are skipped. It ends
//  - at the end-of-log message, or at a clean end of the file without one:
//    the commands of the lists played reach the job's added-item count
//    (once per call) and the result of the last PlayCommand is returned;
//  - at a PlayCommand error: that error, nothing counted;
//  - when the job quits or the service shuts down (checked after every
//    command that succeeded): error 1003, nothing counted;
//  - at a damaged record (cut short, bad checksum, not a message): error 22
//    naming the file, nothing counted, since what follows the damage would be
//    lost without a word.
//
// Layout of the logs (all parts joined one path component at a time):
//   job log dir      IndexDirManager::GetJobLogDir(stream's client name,
//                    deployment number, database group, job id, 0)
//   job database dir app.FormJobDbLogDirPath(job log dir, stream)
//   stream dir       job database dir / stream id / view / part
//   log n            stream dir / Utils::makeLogfileName(n), n from 1
// Every part taken from a request or a commit file must be a plain name (an
// empty view or part adds nothing); anything else is error 22, so no request
// text can point playback at a file outside the job's log directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/ur_error.h"

namespace Indexing {
class StreamInfo;
}  // namespace Indexing

namespace I2 {

class IdxLuceneApp;

// dir = the directory of the job's logs for the stream's database. Error 22
// (dir left as it was) when the directory manager refuses a part of the job
// log dir (client name, group) or when what the application joins to it
// (FormJobDbLogDirPath) is not one plain name.
CUrError JobDbLogDir(IdxLuceneApp& app, Indexing::StreamInfo& stream, std::string& dir);

// dir = jobDbDir / streamId / view / part. Error 22 when the stream id is
// not a plain name or the view or part is neither empty nor a plain name;
// dir is left as it was then.
CUrError StreamLogDir(const std::string& jobDbDir, const std::string& streamId,
                      const std::string& view, const std::string& part, std::string& dir);

// The path of log number n in a stream directory.
std::string LogFilePath(const std::string& streamDir, uint32_t n);

}  // namespace I2
