// Action-log files: a sequence of messages, written by jobs and live updates
// and read back message by message.
//
// File format (all integers little-endian):
//   header  8 bytes  kActionLogMagic ("IDXALOG1")
//   record  u32 payload length (at most kMaxActionLogRecord)
//           u32 CRC-32 (zlib) of the payload
//           payload: the message in its XML form (lx_message_base.h)
// A file ends cleanly only when its end falls exactly on a record boundary,
// so a log cut anywhere (a crash while it was written) reads back its whole
// records and then gives error 22.
// A short header, a short record header or payload, a CRC mismatch, an
// oversize length or a payload that is not a message of a registered class
// is an error (22) naming the file and the byte offset of the bad record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"
#include "platform/files/file_calls.h"
#include "platform/files/ur_file.h"

#pragma GCC visibility push(default)

class XmlMessageParser;

constexpr char kActionLogMagic[8] = {'I', 'D', 'X', 'A', 'L', 'O', 'G', '1'};
constexpr uint32_t kMaxActionLogRecord = 64u << 20;
// What a writer holds before it writes to its file.
constexpr size_t kActionLogWriteBuffer = 256u << 10;

// Reads an action log message by message. Records are read in large
// blocks and parsed where they lie; the memory held is one block (or the
// largest record) and one parsed document, whatever the log's length.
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
  // Makes at least `need` unread bytes available; false when the file ends
  // (or cannot be read, with m_readErrno set) before that.
  bool Fill(size_t need);
  // Replaces the block by one of at least `need` bytes, keeping the unread
  // bytes at its start.
  void Grow(size_t need);
  // Whether the file holds `bytes` more bytes from the next record on; the
  // size is looked up again only when the last size seen is too small.
  bool FileHolds(uint64_t bytes);

  std::string m_path;
  FILE* m_file = nullptr;
  uint64_t m_fileSize = 0;  // as last seen
  uint64_t m_offset = 0;    // byte offset of the next record
  std::unique_ptr<char[]> m_buffer;  // the block; its bytes are uninitialised
  size_t m_capacity = 0;             // bytes of m_buffer
  size_t m_begin = 0, m_end = 0;     // unread bytes of m_buffer
  int m_readErrno = 0;
  std::unique_ptr<XmlMessageParser> m_parser;  // one set-up for every record
  CUrError m_error;
};

namespace I2 {

// The name under which a folder log is written until it is whole: no log
// name (Utils::makeLogfileNumber gives 0 for it, and it matches no
// "ActionLog_*.log"), so no reader of a folder's logs takes it.
constexpr char kStagedActionLogName[] = ".ActionLog.staged";

// Writes action logs.
//
// Records are gathered in a buffer and written when it fills (a writer made
// with a buffer of 0 bytes writes each record at once), at Close, and after
// a Log with flush. Close and a flushing Log also sync the file to disk. A
// write that fails cuts the file back to its last whole record; the records
// still buffered stay buffered for the next write, and the record whose
// Append failed is not in the log. When that cut itself fails (the file
// cannot be truncated, or its offset not set back), the log is closed and
// refused: it ends with part or all of the refused record, and every later
// Append, Log, Close and CommitLogCounter returns that refusal until Open
// or Initialize starts afresh (or the Log that opened the log drops it),
// so nothing is ever written after a torn record. A crash while a
// single file is open leaves the records written so far, possibly
// followed by part of one, which readers refuse with error 22 after the
// whole ones.
//
// Every call that changes, names or removes a file goes through the
// FileCalls it is given.
//
// Single-file use: Open(path), Append(message)..., Close().
// Folder use (numbered logs in a folder, as the live-update logs are
// written): Initialize(maxLogKb, folder, prefix, suffix, header), then per
// log Log(message, ...)... CloseLog(...), CommitLogCounter(). Each log file
// starts with a copy of the header message. File names are prefix +
// I2::Utils::makeLogfileName(n) + suffix; numbering continues after the
// highest log already in the folder. A folder log is written under
// kStagedActionLogName and gets its own name only when CloseLog (or the
// roll-over of a full log) has written it whole and synced it: it is then
// renamed into place and the folder synced. So a log under its own name is
// always whole and on disk; a refusal at any step, or a crash, leaves at
// most the staged file, which the next log of the folder replaces and
// Initialize removes.
class ActionLogWriter {
 public:
  explicit ActionLogWriter(size_t bufferBytes = kActionLogWriteBuffer,
                           FileCalls& calls = FileCalls::System());
  // A single file: writes what is buffered and closes (without the fsync
  // of Close). A folder log still open is closed as CloseLog closes it.
  ~ActionLogWriter();
  ActionLogWriter(const ActionLogWriter&) = delete;
  ActionLogWriter& operator=(const ActionLogWriter&) = delete;

  // Creates path anew (CUrFile::CreateAnew: whatever had the name, a link
  // included, is removed, never followed) and writes the header.
  CUrError Open(const std::string& path);
  CUrError Open(CUrFile& file);
  // Appends one record. Error 22 when a text of the message cannot be
  // written as XML or the record would exceed kMaxActionLogRecord; the file
  // is left as it was then. A failed write of the buffer is an error (the
  // system's number) and this record is not appended.
  CUrError Append(const LxMessageBase& message);
  // Flushes, syncs to disk and closes. Success when nothing is open.
  CUrError Close();
  bool IsOpen() const { return m_file.IsOpen(); }

  // Folder use. maxLogKb: Log() starts a new log file once the current one
  // holds this many KiB (0: no limit).
  CUrError Initialize(uint32_t maxLogKb, const std::string& folder, const std::string& prefix,
                      const std::string& suffix, const LxMessageBase& header);
  // The file name (no folder) of the current log.
  std::string GetCurrentLogfileName() const;
  // Appends message to the current log, opening it (and writing the header)
  // when none is open. rolledOver is set when a full log was closed and the
  // counter advanced first. flush: write out and sync to disk after the
  // append. A Log that fails leaves no trace of its message: the buffer and
  // the file are cut back to where they stood before it (records buffered
  // before stay buffered), and a log that this call opened is dropped, so
  // the next Log opens the same number anew. A log is opened only under a
  // number the counter can move past.
  CUrError Log(const LxMessageBase& message, bool& rolledOver, bool flush);
  // Closes the current log with flush and sync and gives it its name (see
  // above); closed tells whether a log was open. A close refused at any
  // step drops the log, records and all: nothing of it is under its name.
  // Should the folder's sync be refused and the name then not be taken
  // back, the error says that the log stays.
  CUrError CloseLog(bool& closed);
  // Moves to the next log number; the closed log is final.
  CUrError CommitLogCounter();

 private:
  // Where the file and the buffer end, to cut a failed record back to.
  struct Mark {
    uint64_t written;
    size_t buffered;
    uint64_t size;
  };

  CUrError OpenCurrentLog();
  // Where a folder log is written until it is whole.
  std::string StagedPath() const;
  // Whether the file open is a folder log (written under StagedPath).
  bool WritingFolderLog() const;
  Mark MarkEnd() const;
  // Takes out everything written or buffered after mark, refused for
  // `cause`; a cut that fails refuses the log (TruncateFileTo).
  void CutBackTo(const Mark& mark, const CUrError& cause);
  // Closes the log without writing what is buffered and removes its staged
  // file; returns `refused`, why.
  CUrError DiscardLog(const CUrError& refused);
  // Gives the closed, synced staged log its name and syncs the folder.
  CUrError PublishLog();
  // Cuts the file back to `offset` bytes, after a write refused for
  // `cause`, and writes on from there. A cut that fails closes the log and
  // refuses it (m_refusal, naming the cause too); false then.
  bool TruncateFileTo(uint64_t offset, const CUrError& cause);
  // Writes the buffer out; on failure cuts the file back to m_written.
  CUrError WriteBuffer();
  CUrError SyncToDisk();

  std::string m_path;  // the file written: a folder log's staged file
  CUrFile m_file;
  FileCalls& m_calls;
  // Set when the file could not be cut back to a record boundary.
  CUrError m_refusal;
  size_t m_bufferBytes;
  std::string m_buffer;     // whole records not written yet
  uint64_t m_written = 0;   // bytes in the file, always a record boundary
  uint64_t m_size = 0;      // written and buffered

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

#pragma GCC visibility pop
