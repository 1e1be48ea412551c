// Action-log files: a sequence of messages, written by jobs and live updates
// and read back message by message.
//
// File format (all integers little-endian):
//   header  8 bytes  kActionLogMagic ("IDXALOG1")
//   record  u32 payload length (at most kMaxActionLogRecord)
//           u32 CRC-32 (zlib) of the payload
//           payload: the message in its XML form (lx_message_base.h)
// A file ends cleanly only when its end falls exactly on a record boundary.
// A short header, a short record header or payload, a CRC mismatch, an
// oversize length or a payload that is not a message of a registered class
// is an error (22) naming the file and the byte offset of the bad record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"

class CUrFile;

constexpr char kActionLogMagic[8] = {'I', 'D', 'X', 'A', 'L', 'O', 'G', '1'};
constexpr uint32_t kMaxActionLogRecord = 64u << 20;

// Reads an action log message by message.
class LxMessageBaseFileHandler {
 public:
  LxMessageBaseFileHandler();
  // Opens path at once; a failure shows in LastError() and every read fails.
  explicit LxMessageBaseFileHandler(const std::string& path);
  // Reads the log that file has open (through its own handle, from the
  // start of the log).
  explicit LxMessageBaseFileHandler(CUrFile& file);
  ~LxMessageBaseFileHandler();
  LxMessageBaseFileHandler(const LxMessageBaseFileHandler&) = delete;
  LxMessageBaseFileHandler& operator=(const LxMessageBaseFileHandler&) = delete;

  // Opens the log and checks its header: error 22 when the file cannot be
  // opened, is not a regular file (a FIFO or device is refused without
  // waiting on it) or is not an action log. Closes any log opened before.
  CUrError Open(const std::string& path);
  CUrError Open(CUrFile& file);

  // Reads the next message.
  //  0: out is a new message the caller owns;
  //  1: clean end of the log, out is null;
  // -1: error (LastError() tells), out is null; every later call fails too.
  int GetObjectFromFile(LxMessageBase*& out);
  // The same with ownership in the type.
  int GetObjectFromFile(std::unique_ptr<LxMessageBase>& out);

  // The error of the last failed Open or read; success otherwise.
  const CUrError& LastError() const { return m_error; }
  const std::string& Path() const { return m_path; }
  bool IsOpen() const { return m_file != nullptr; }
  void Close();

 private:
  int Fail(CUrError error);

  std::string m_path;
  FILE* m_file = nullptr;
  uint64_t m_offset = 0;  // byte offset of the next record
  CUrError m_error;
};

namespace I2 {

// Writes action logs.
//
// Single-file use: Open(path), Append(message)..., Close().
// Folder use (numbered logs in a folder, as the live-update logs are
// written): Initialize(maxLogKb, folder, prefix, suffix, header), then per
// log Log(message, ...)... CloseLog(...), CommitLogCounter(). Each log file
// starts with a copy of the header message. File names are prefix +
// I2::Utils::makeLogfileName(n) + suffix; numbering continues after the
// highest log already in the folder.
class ActionLogWriter {
 public:
  ActionLogWriter() = default;
  ~ActionLogWriter();  // closes an open log (without the fsync of Close)
  ActionLogWriter(const ActionLogWriter&) = delete;
  ActionLogWriter& operator=(const ActionLogWriter&) = delete;

  // Creates (or truncates) path and writes the header.
  CUrError Open(const std::string& path);
  CUrError Open(CUrFile& file);
  // Appends one record. Error 22 when a text of the message cannot be
  // written as XML or the record would exceed kMaxActionLogRecord; the file
  // is left as it was then.
  CUrError Append(const LxMessageBase& message);
  // Flushes, syncs to disk and closes. Success when nothing is open.
  CUrError Close();
  bool IsOpen() const { return m_file != nullptr; }

  // Folder use. maxLogKb: Log() starts a new log file once the current one
  // holds this many KiB (0: no limit).
  CUrError Initialize(uint32_t maxLogKb, const std::string& folder, const std::string& prefix,
                      const std::string& suffix, const LxMessageBase& header);
  // The file name (no folder) of the current log.
  std::string GetCurrentLogfileName() const;
  // Appends message to the current log, opening it (and writing the header)
  // when none is open. rolledOver is set when a full log was closed and the
  // counter advanced first. flush: sync to disk after the write.
  CUrError Log(const LxMessageBase& message, bool& rolledOver, bool flush);
  // Closes the current log with flush and sync; closed tells whether a log
  // was open.
  CUrError CloseLog(bool& closed);
  // Moves to the next log number; the closed log is final.
  CUrError CommitLogCounter();

 private:
  CUrError OpenCurrentLog();

  std::string m_path;
  FILE* m_file = nullptr;
  uint64_t m_size = 0;

  bool m_initialized = false;
  uint64_t m_maxLogBytes = 0;
  std::string m_folder, m_prefix, m_suffix;
  std::unique_ptr<LxMessageBase> m_header;
  uint32_t m_counter = 1;
};

class ActionLogValidator {
 public:
  // Whether the file at path starts with the action-log header. A file that
  // cannot be opened or is not a regular file is an error (22); a regular
  // file that does not start with the header is not an error: isActionLog
  // is false.
  static CUrError IsActionLogFile(const std::string& path, bool& isActionLog);
  // The same for the file an opened CUrFile names; its position is untouched.
  static CUrError IsActionLogFile(CUrFile& file, bool& isActionLog);
};

}  // namespace I2
