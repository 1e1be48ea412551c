// The files of a sample job directory (sample_job.h describes the layout),
// shared by the sample jobs of every application.
#pragma once

#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/messages/indexing.h"

namespace I2 {
namespace Sample {

// Creates the directory with its parents; the system error, naming it.
CUrError MakeDirs(const std::string& dir);

// Writes the message as XML, replacing the file; error 5 naming it.
CUrError WriteXml(const std::string& path, const LxMessageBase& message);

// Writes an action log: a log header carrying `stream`, the command lists
// in order, then the end-of-log message.
CUrError WriteActionLog(const std::string& path, const Indexing::StreamInfo& stream,
                        const std::vector<Indexing::IdxCommandList>& lists);

// Writes the job-commit file of streams that each hold `logs` logs.
struct CommittedStream {
  std::string id;
  std::string view;
  uint32_t logs;
};
CUrError WriteJobCommit(const std::string& path, const std::vector<CommittedStream>& streams);

}  // namespace Sample
}  // namespace I2
