/*
 * Turns the sample jobs' messages into the files of a job directory: XML files replaced whole, and
 * action logs appended message by message. The functions share no state, and each reports failure
 * through its returned CUrError. Callers make the directories with MakeDirs before they write into
 * them.
 */
#include "host/sample/job_files.h"

#include <filesystem>
#include <system_error>

#include "platform/files/ur_file.h"
#include "platform/message/action_log.h"

namespace I2 {
namespace Sample {

CUrError MakeDirs(const std::string& dir) {
  std::error_code ec;
  // The overload taking ec reports failure there instead of throwing, and a directory that already
  // exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return FXERR(ec.value(), "Cannot create directory [%s]: %s", dir.c_str(), ec.message().c_str());
  return CUrError::Success();
}

CUrError WriteXml(const std::string& path, const LxMessageBase& message) {
  std::string text;
  // The text is built in memory first, so a failure here returns before the file is touched.
  CUrError err = message.Serialize(text, true);
  if (err.IsError()) return FXPUSH(err);
  err = CUrFile::ReplaceWhole(path, text);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError WriteActionLog(const std::string& path, const Indexing::StreamInfo& stream,
                        const std::vector<Indexing::IdxCommandList>& lists) {
  ActionLogWriter writer;
  CUrError err = writer.Open(path);
  if (err.IsError()) return FXPUSH(err);
  Indexing::LogHeader header;
  header.SetMessage(Indexing::LogHeader::kStreamInfo, stream);
  err = writer.Append(header);
  // The first failed append ends the loop and skips the end-of-log message, which is appended only
  // after every list went in.
  for (size_t i = 0; !err.IsError() && i < lists.size(); ++i) err = writer.Append(lists[i]);
  if (!err.IsError()) err = writer.Append(Indexing::EndOfLog());
  if (err.IsError()) return FXPUSH(err);
  return writer.Close();
}

CUrError WriteJobCommit(const std::string& path, const std::vector<CommittedStream>& streams) {
  Indexing::JobCommit commit;
  for (const CommittedStream& stream : streams) {
    LxMessageBase& entry = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
    entry.SetString(Indexing::StreamFilesCount::kStreamId, stream.id);
    entry.SetString(Indexing::StreamFilesCount::kView, stream.view);
    entry.SetInt64(Indexing::StreamFilesCount::kNumLogFiles, stream.logs);
  }
  return WriteXml(path, commit);
}

}  // namespace Sample
}  // namespace I2
