/*
 * Reads and writes action logs as length- and checksum-framed records. The reader keeps a window
 * of unread bytes over one block; each record is bounded, loaded, checksummed and parsed there
 * before the position moves on. The writer builds records in a memory buffer that WriteBuffer
 * carries to the file, and while a log is open m_size equals m_written plus the buffered bytes.
 * Folder use sits on top: Initialize comes first, Log opens a staged file when needed, CloseLog
 * publishes it and CommitLogCounter moves to the next number. Failures are undone back to a record
 * boundary, or the log is refused.
 */
#include "platform/message/action_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/ur_crc32.h"
#include "platform/message/lx_message_xml.h"
#include "platform/message/regular_file.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"

namespace {

constexpr size_t kMagicSize = sizeof(kActionLogMagic);
constexpr size_t kRecordHeaderSize = 8;

// Shifts instead of a memcpy keep the byte order the same on any host: 0x00000102 is stored as 02
// 01 00 00.
void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The bytes come in as unsigned char so that values from 0x80 up are not sign-extended, and are
// widened before the shift so that p[3] << 24 cannot overflow an int.
uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An error number of 0 would read as success, so 22 stands in for it. Call this straight after the
// failed call, before anything else can change errno.
int ErrnoOr22() { return errno != 0 ? errno : 22; }

// Reads exactly size bytes; returns how many were read before the end.
size_t ReadFully(FILE* file, void* out, size_t size) {
  return fread(out, 1, size, file);
}

// Records are read in blocks of this size (or one record, when larger).
constexpr size_t kReadBlock = 256u << 10;

}  // namespace

// ------------------------------------------------------------------ reader

LxMessageBaseFileHandler::LxMessageBaseFileHandler() : m_parser(new XmlMessageParser()) {}

// Delegating first sets up m_parser, and makes the object complete, so the destructor runs even if
// Open throws.
LxMessageBaseFileHandler::LxMessageBaseFileHandler(const std::string& path)
    : LxMessageBaseFileHandler() {
  Open(path);
}

LxMessageBaseFileHandler::LxMessageBaseFileHandler(CUrFile& file) : LxMessageBaseFileHandler() {
  Open(file);
}

LxMessageBaseFileHandler::~LxMessageBaseFileHandler() { Close(); }

// Only the path is taken from file. When file is not open, the previous log is closed and its path
// forgotten, so that later errors do not name it.
CUrError LxMessageBaseFileHandler::Open(CUrFile& file) {
  if (!file.IsOpen()) {
    Close();
    m_path.clear();
    m_error = FXERR(22, "Action log file is not open");
    return m_error;
  }
  return Open(file.GetPath());
}

// May be called repeatedly. m_error and m_path are kept, so the reason and the name can still be
// read after Fail has closed the log.
void LxMessageBaseFileHandler::Close() {
  if (m_file != nullptr) fclose(m_file);
  m_file = nullptr;
}

CUrError LxMessageBaseFileHandler::Open(const std::string& path) {
  Close();
  m_path = path;
  m_offset = 0;
  // The block itself survives from an earlier log; an empty window makes its old bytes
  // unreachable.
  m_begin = m_end = 0;
  m_readErrno = 0;
  m_error = CUrError::Success();
  UniqueFile file;
  CUrError err = OpenRegularFileForReading(path, file);
  if (err.IsError()) {
    m_error = FXERR(22, "Cannot open action log [%s]: %s", path.c_str(),
                    FXErrorUtil::GetMessage(err).c_str());
    return m_error;
  }
  struct stat st;
  // Asks the open descriptor, not the path, so the size belongs to the very file that will be
  // read. On this return the file is still owned by the local handle.
  if (fstat(fileno(file.get()), &st) != 0) {
    m_error = FXERR(22, "Cannot read action log [%s]: %s", path.c_str(), strerror(errno));
    return m_error;
  }
  m_fileSize = static_cast<uint64_t>(st.st_size);
  // From here on m_file owns the handle and Close must release it; the error returns above leave
  // m_file null.
  m_file = file.release();  // read with read(2) only, past stdio
  // Fill comes first so that memcmp never looks at bytes that were not read, as with an empty
  // file.
  if (!Fill(kMagicSize) || memcmp(m_buffer.get() + m_begin, kActionLogMagic, kMagicSize) != 0) {
    Close();
    m_error = FXERR(22, "File [%s] is not an action log (bad header)", path.c_str());
    return m_error;
  }
  // m_begin is a place in the block and m_offset a place in the file; both advance by the same
  // amount past each piece consumed.
  m_begin += kMagicSize;
  m_offset = kMagicSize;
  return CUrError::Success();
}

// Closing is what makes an error final: the next read finds no file and returns -1 with m_error
// still holding this first cause.
int LxMessageBaseFileHandler::Fail(CUrError error) {
  m_error = error;
  Close();
  return -1;
}

// Needs an open file. Pointers into the block are invalid after a call, because the bytes may be
// moved or the block replaced.
bool LxMessageBaseFileHandler::Fill(size_t need) {
  if (m_end - m_begin >= need) return true;
  // With the unread bytes at the front, m_end alone is their count, which the loop below relies
  // on. For example, begin 100, end 104 and need 8 become begin 0 and end 4, and at least 4 more
  // bytes are read.
  if (m_begin > 0) {
    memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  if (m_capacity < need) Grow(need);
  // Beyond one block the buffer holds one large record only while it is read.
  const int fd = fileno(m_file);
  while (m_end < need) {
    // Asks for all the free room, not just the missing bytes, so one call can bring in many small
    // records. The room is never zero, since m_end < need <= m_capacity, so a result of 0 does
    // mean the end of the file.
    const ssize_t n = read(fd, m_buffer.get() + m_end, m_capacity - m_end);
    if (n < 0 && errno == EINTR) continue;
    // The callers tell a failed read from the end of the file by this number; at the end it stays
    // 0.
    if (n < 0) m_readErrno = errno;
    if (n <= 0) return false;
    m_end += static_cast<size_t>(n);
  }
  return true;
}

void LxMessageBaseFileHandler::Grow(size_t need) {
  // One block, or the whole file when it is smaller: a short log costs no
  // more than its size. Bytes are read into the block before they are
  // looked at, so it is not zeroed.
  size_t want = kReadBlock;
  // A 10,000-byte log gets a 10,000-byte block; in a large log a record needing 300,008 bytes gets
  // exactly that, as it exceeds the 262,144-byte block.
  if (m_fileSize < want) want = static_cast<size_t>(m_fileSize);
  if (want < need) want = need;
  std::unique_ptr<char[]> block(new char[want]);
  // The first call has no old block, and memcpy must not be given a null pointer even for zero
  // bytes.
  if (m_end > m_begin) memcpy(block.get(), m_buffer.get() + m_begin, m_end - m_begin);
  m_end -= m_begin;
  m_begin = 0;
  m_buffer = std::move(block);
  m_capacity = want;
}

// With a known size of 100, an offset of 60 and a record of 48 bytes, 108 is past the end, so the
// size is looked up again. If that lookup fails, the old size decides.
bool LxMessageBaseFileHandler::FileHolds(uint64_t bytes) {
  if (m_fileSize >= m_offset + bytes) return true;
  // The log may have grown since it was opened.
  struct stat st;
  if (fstat(fileno(m_file), &st) == 0) m_fileSize = static_cast<uint64_t>(st.st_size);
  return m_fileSize >= m_offset + bytes;
}

int LxMessageBaseFileHandler::GetObjectFromFile(std::unique_ptr<LxMessageBase>& out) {
  out.reset();
  if (m_file == nullptr) {
    // A handler that was never opened, or was closed by its caller, has no error yet and gets one
    // here; an earlier failure is kept.
    if (!m_error.IsError()) m_error = FXERR(22, "Action log [%s] is not open", m_path.c_str());
    return -1;
  }
  const char* path = m_path.c_str();
  const unsigned long long at = m_offset;
  if (!Fill(kRecordHeaderSize)) {
    if (m_readErrno != 0) {
      return Fail(FXERR(22, "Cannot read action log [%s] at offset %llu: %s", path, at,
                        strerror(m_readErrno)));
    }
    // The file stays open, so a later call reads on and finds records appended in the meantime.
    if (m_end == m_begin) return 1;  // clean end: exactly at a record boundary
    return Fail(FXERR(22, "Action log [%s] is truncated: short record header at offset %llu",
                      path, at));
  }
  const unsigned char* header = reinterpret_cast<const unsigned char*>(m_buffer.get() + m_begin);
  // Both values are copied out now because the second Fill may move the block and leave header
  // dangling.
  const uint32_t length = GetU32(header);
  const uint32_t crc = GetU32(header + 4);
  // This limit also bounds recordSize, so the sums and the allocation below stay small enough; a
  // length of exactly 64 MiB is accepted.
  if (length > kMaxActionLogRecord) {
    return Fail(FXERR(22, "Action log [%s] is corrupt: record of %u bytes at offset %llu is "
                      "over the limit", path, length, at));
  }
  const size_t recordSize = kRecordHeaderSize + length;
  // A damaged length must not make the reader hold memory the file cannot fill.
  if (m_end - m_begin < recordSize && !FileHolds(recordSize)) {
    return Fail(FXERR(22, "Action log [%s] is truncated: record at offset %llu needs %u bytes",
                      path, at, length));
  }
  // Can still fail after the size check, when the file shrinks or a read fails in between.
  if (!Fill(recordSize)) {
    if (m_readErrno != 0) {
      return Fail(FXERR(22, "Cannot read action log [%s] at offset %llu: %s", path, at,
                        strerror(m_readErrno)));
    }
    return Fail(FXERR(22, "Action log [%s] is truncated: short record at offset %llu", path, at));
  }
  // Computed afresh after Fill, since the record may now lie elsewhere.
  char* payload = m_buffer.get() + m_begin + kRecordHeaderSize;
  // The checksum must be taken before the parser, which gets a writable pointer to the same bytes.
  if (Crc32Of(payload, length) != crc) {
    return Fail(FXERR(22, "Action log [%s] is corrupt: checksum mismatch in record at offset "
                      "%llu", path, at));
  }
  const XmlSource source{&m_path, static_cast<long long>(at)};
  std::unique_ptr<LxMessageBase> msg;
  CUrError err = m_parser->ParseAnyInPlace(payload, length, source, msg);
  if (err.IsError()) return Fail(FXPUSH(err));
  // The record's bytes may be overwritten or freed from here on, so a parsed message must not
  // point into the block.
  m_begin += recordSize;
  m_offset += recordSize;
  // Released only when nothing unread is left, or the start of the next record would be lost. A
  // block grown for a large record is exactly that record's size, so it is empty once the record
  // is consumed.
  if (m_capacity > kReadBlock && m_begin == m_end) {
    // Give back what a large record took.
    m_buffer.reset();
    m_capacity = 0;
    m_begin = m_end = 0;
  }
  out = std::move(msg);
  return 0;
}

// Overwrites out without deleting what it pointed to. It becomes null for any result but 0.
int LxMessageBaseFileHandler::GetObjectFromFile(LxMessageBase*& out) {
  std::unique_ptr<LxMessageBase> msg;
  int rc = GetObjectFromFile(msg);
  out = msg.release();
  return rc;
}

// ------------------------------------------------------------------ writer

namespace I2 {

// Only a reference to calls is kept, so it must outlive the writer.
ActionLogWriter::ActionLogWriter(size_t bufferBytes, FileCalls& calls)
    : m_calls(calls), m_bufferBytes(bufferBytes) {}

// Errors are lost here; a caller that needs to know whether the log was kept must call Close or
// CloseLog first.
ActionLogWriter::~ActionLogWriter() {
  if (!m_file.IsOpen()) return;
  if (WritingFolderLog()) {
    bool closed = false;
    (void)CloseLog(closed);
    return;
  }
  WriteBuffer();
}

CUrError ActionLogWriter::Open(const std::string& path) {
  if (m_file.IsOpen()) {
    CUrError err = Close();
    if (err.IsError()) return FXPUSH(err);
  }
  m_refusal = CUrError::Success();
  CUrError err = m_file.CreateAnew(path, 0666);
  if (err.IsError()) {
    return FXERR(FXErrorUtil::GetErrNo(err), "Cannot create action log [%s]: %s", path.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  m_path = path;
  // The magic waits in the buffer with the first records, so the file stays empty until the first
  // write while m_size already counts 8 bytes.
  m_buffer.assign(kActionLogMagic, kMagicSize);
  m_written = 0;
  m_size = kMagicSize;
  return CUrError::Success();
}

bool ActionLogWriter::TruncateFileTo(uint64_t offset, const CUrError& cause) {
  const off_t at = static_cast<off_t>(offset);
  const char* call = "truncate";
  // Both steps are needed: truncating does not move the file offset, and a write from the old
  // offset would leave a gap of zero bytes after the cut.
  if (m_calls.Ftruncate(m_file.Descriptor(), at) == 0) {
    call = "seek";
    if (m_calls.Lseek(m_file.Descriptor(), at, SEEK_SET) == at) return true;
  }
  // A later write at the boundary would not cover the whole tail when it is
  // shorter, nor land at the boundary when the seek failed: the log would
  // read torn. It takes no more records.
  const int number = ErrnoOr22();
  m_refusal = FXERR(number,
                    "%s; action log [%s] is refused: it could not be cut back to its last whole "
                    "record at offset %llu (%s: %s) and may end with part of a refused record",
                    FXErrorUtil::GetMessage(cause).c_str(), m_path.c_str(),
                    static_cast<unsigned long long>(offset), call, strerror(number));
  m_buffer.clear();
  (void)m_calls.Close(m_file);
  return false;
}

// Writes the whole buffer or, as far as the log goes, nothing. With m_written at 1000 and 500
// bytes buffered, a failure after 300 bytes cuts the file back to 1000 and keeps all 500 buffered
// for the next attempt.
CUrError ActionLogWriter::WriteBuffer() {
  size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t n =
        m_calls.Write(m_file.Descriptor(), m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported for it.
      int number = n < 0 ? ErrnoOr22() : EIO;
      // Drop what reached the file of this buffer, so the log still ends on
      // a record boundary.
      CUrError err = FXERR(number, "Cannot write to action log [%s]: %s", m_path.c_str(),
                           strerror(number));
      if (done > 0 && !TruncateFileTo(m_written, err)) return m_refusal;
      return err;
    }
    done += static_cast<size_t>(n);
  }
  m_written += m_buffer.size();
  m_buffer.clear();
  // clear() keeps the capacity, so memory taken by a huge record is given back by the swap. With
  // the default buffer the threshold is 2 * 262,144 + 1,048,576 = 1,572,864 bytes.
  if (m_buffer.capacity() > 2 * m_bufferBytes + (1u << 20)) std::string().swap(m_buffer);
  return CUrError::Success();
}

// Covers only what WriteBuffer has already handed to the system; buffered records are not
// included.
CUrError ActionLogWriter::SyncToDisk() {
  if (m_calls.Fsync(m_file.Descriptor()) != 0) {
    int number = ErrnoOr22();
    return FXERR(number, "Cannot sync action log [%s]: %s", m_path.c_str(), strerror(number));
  }
  return CUrError::Success();
}

CUrError ActionLogWriter::Append(const LxMessageBase& message) {
  if (m_refusal.IsError()) return m_refusal;
  if (!m_file.IsOpen()) return FXERR(22, "No action log is open");
  const size_t start = m_buffer.size();
  // Room for the header is reserved first and filled in once the length is known, so the payload
  // is built in place without a copy.
  m_buffer.append(kRecordHeaderSize, '\0');
  CUrError err = LxMessageXml::Append(message, false, true, m_buffer);
  if (err.IsError()) {
    m_buffer.resize(start);
    return FXPUSH(err);
  }
  // With start at 8 and the buffer now 116 bytes long, the payload is 116 - 8 - 8 = 100 bytes.
  const size_t length = m_buffer.size() - start - kRecordHeaderSize;
  if (length > kMaxActionLogRecord) {
    m_buffer.resize(start);
    return FXERR(22, "Message [%s] of %zu bytes is too large for action log [%s]",
                 message.GetClassName(), length, m_path.c_str());
  }
  // Taken only now, because appending the payload may have moved the string's storage.
  char* header = &m_buffer[start];
  PutU32(header, static_cast<uint32_t>(length));
  PutU32(header + 4, Crc32Of(header + kRecordHeaderSize, length));
  // A buffer filled to exactly the limit still waits. With a limit of 0 the magic goes out
  // together with the first record.
  if (m_buffer.size() > m_bufferBytes) {
    err = WriteBuffer();
    if (err.IsError()) {
      m_buffer.resize(start);
      return FXPUSH(err);
    }
  }
  // Counted last, so that the failure returns above need not undo it.
  m_size += kRecordHeaderSize + length;
  return CUrError::Success();
}

CUrError ActionLogWriter::Close() {
  if (m_refusal.IsError()) return m_refusal;
  if (!m_file.IsOpen()) return CUrError::Success();
  CUrError err = WriteBuffer();
  // A refused cut has already closed the file, so the steps below must not run on it.
  if (err.IsError() && m_refusal.IsError()) return m_refusal;
  if (!err.IsError()) err = SyncToDisk();
  m_buffer.clear();
  CUrError closed = m_calls.Close(m_file);
  // The first error wins; a close error is reported only when writing and syncing succeeded.
  if (closed.IsError() && !err.IsError()) {
    err = FXERR(FXErrorUtil::GetErrNo(closed), "Cannot close action log [%s]: %s",
                m_path.c_str(), FXErrorUtil::GetMessage(closed).c_str());
  }
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// ---- folder use ----

CUrError ActionLogWriter::Initialize(uint32_t maxLogKb, const std::string& folder,
                                     const std::string& prefix, const std::string& suffix,
                                     const LxMessageBase& header) {
  // An open log is finished before the settings change, because its staged path and final name are
  // made from the old ones.
  if (m_file.IsOpen()) {
    if (WritingFolderLog()) {
      bool closed = false;
      (void)CloseLog(closed);
    } else {
      WriteBuffer();
      m_calls.Close(m_file);
    }
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    int number = ErrnoOr22();
    return FXERR(number, "Cannot open action-log folder [%s]: %s", folder.c_str(),
                 strerror(number));
  }
  uint32_t highest = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Leaves at least one character for the number and keeps prefix and suffix from overlapping.
    // With "ActionLog_" and ".log", the 14-character name "ActionLog_.log" is skipped.
    if (name.size() <= prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string core = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    uint32_t n = I2::Utils::makeLogfileNumber(core);
    // Gaps are not filled: numbers 3, 7 and 5 give 7, so the next log is 8. An empty folder starts
    // at 1.
    if (n > highest) highest = n;
  }
  closedir(dir);
  // Adding 1 would wrap to 0. The settings below are replaced only after this check, so a failed
  // call leaves the old ones.
  if (highest == UINT32_MAX) {
    return FXERR(22, "Action-log folder [%s] has no log number left", folder.c_str());
  }
  m_refusal = CUrError::Success();
  m_folder = folder;
  m_prefix = prefix;
  m_suffix = suffix;
  // Widened before multiplying: 4,194,304 KiB would wrap to 0 in 32 bits, which means no limit.
  m_maxLogBytes = static_cast<uint64_t>(maxLogKb) * 1024;
  m_header = header.Clone();
  m_counter = highest + 1;
  m_initialized = true;
  // What a refused or interrupted log left: never played, and in the way
  // of nothing (the next log replaces it), but it need not stay.
  (void)m_calls.Unlink(StagedPath().c_str());
  return CUrError::Success();
}

std::string ActionLogWriter::StagedPath() const {
  return m_folder + "/" + kStagedActionLogName;
}

// The path comparison keeps a file opened directly with Open on an initialised writer from being
// published as a folder log.
bool ActionLogWriter::WritingFolderLog() const {
  return m_initialized && m_file.IsOpen() && m_path == StagedPath();
}

std::string ActionLogWriter::GetCurrentLogfileName() const {
  return m_prefix + I2::Utils::makeLogfileName(m_counter) + m_suffix;
}

CUrError ActionLogWriter::OpenCurrentLog() {
  // A log whose number the counter cannot move past could not be final.
  if (m_counter == UINT32_MAX) {
    return FXERR(22, "Action-log folder [%s] has no log number left", m_folder.c_str());
  }
  CUrError err = Open(StagedPath());
  if (err.IsError()) return FXPUSH(err);
  err = Append(*m_header);
  if (err.IsError()) return DiscardLog(FXPUSH(err));
  return CUrError::Success();
}

ActionLogWriter::Mark ActionLogWriter::MarkEnd() const {
  return Mark{m_written, m_buffer.size(), m_size};
}

// With 1000 bytes written and 200 buffered at the mark, the record starts at 1200. If a 100-byte
// record was written and only its sync failed, m_written is 1300 and the file is cut to 1200. If
// the write failed, m_written is still 1000 and the buffer shrinks to 200.
void ActionLogWriter::CutBackTo(const Mark& mark, const CUrError& cause) {
  const uint64_t recordStart = mark.written + mark.buffered;
  if (m_written > recordStart) {
    // The record reached the file and only its sync failed.
    if (!TruncateFileTo(recordStart, cause)) return;
    m_written = recordStart;
  }
  // Records buffered before the mark were accepted and stay for the next write.
  if (m_buffer.size() > recordStart - m_written) m_buffer.resize(recordStart - m_written);
  m_size = mark.size;
}

// Do not pass m_refusal itself as refused: it is a reference, and m_refusal is cleared before the
// return.
CUrError ActionLogWriter::DiscardLog(const CUrError& refused) {
  m_buffer.clear();
  (void)m_calls.Close(m_file);
  m_written = 0;
  m_size = 0;
  // The log goes, torn or not: a refused cut of it no longer stands.
  m_refusal = CUrError::Success();
  // Left under the staged name when refused, the file is never played,
  // and the next log replaces it.
  (void)m_calls.Unlink(m_path.c_str());
  return refused;
}

// Expects the staged file to be closed and synced already; renaming first could leave a final name
// on incomplete data after a crash.
CUrError ActionLogWriter::PublishLog() {
  const std::string name = m_folder + "/" + GetCurrentLogfileName();
  if (m_calls.Rename(m_path.c_str(), name.c_str()) != 0) {
    const int number = ErrnoOr22();
    (void)m_calls.Unlink(m_path.c_str());
    return FXERR(number, "Cannot give action log [%s] its name: %s", name.c_str(),
                 strerror(number));
  }
  if (m_calls.SyncFolder(m_folder.c_str()) == 0) return CUrError::Success();
  // The name may not be on disk: the log is refused, so the name must go,
  // or a resend would be played beside it.
  const int number = ErrnoOr22();
  // A name that is already gone counts as taken back.
  if (m_calls.Unlink(name.c_str()) == 0 || errno == ENOENT) {
    return FXERR(number, "Cannot sync action-log folder [%s] to name log [%s]: %s",
                 m_folder.c_str(), name.c_str(), strerror(number));
  }
  const int kept = errno;
  return FXERR(number,
               "Cannot sync action-log folder [%s] to name log [%s]: %s; the log could not be "
               "taken back and stays under its name: %s",
               m_folder.c_str(), name.c_str(), strerror(number), strerror(kept));
}

CUrError ActionLogWriter::Log(const LxMessageBase& message, bool& rolledOver, bool flush) {
  rolledOver = false;
  if (!m_initialized) return FXERR(22, "Action-log writer is not initialised");
  if (m_refusal.IsError()) return m_refusal;
  // Checked before the append, so a log may pass the limit by its last record. With a limit of
  // 1024 and 1000 bytes held, a 100-byte payload still goes in, making 1108, and the next call
  // rolls over.
  if (m_file.IsOpen() && m_maxLogBytes != 0 && m_size >= m_maxLogBytes) {
    bool closed;
    CUrError err = CloseLog(closed);
    if (err.IsError()) return FXPUSH(err);
    // The counter moves only after a successful close, so a log that failed to close does not use
    // up its number.
    err = CommitLogCounter();
    if (err.IsError()) return FXPUSH(err);
    rolledOver = true;
  }
  const bool opened = !m_file.IsOpen();
  if (opened) {
    CUrError err = OpenCurrentLog();
    if (err.IsError()) return FXPUSH(err);
  }
  // Taken after the log is opened, so a cut never removes the header message.
  const Mark mark = MarkEnd();
  CUrError err = Append(message);
  if (!err.IsError() && flush) {
    err = WriteBuffer();
    if (!err.IsError()) err = SyncToDisk();
  }
  if (err.IsError()) {
    // The caller hears that the message is not logged, so no later write
    // or close may carry it out: a resend would then be logged twice.
    if (opened) return DiscardLog(FXPUSH(err));
    CutBackTo(mark, err);
    // The refusal comes first because it tells the state of the log and includes the cause.
    return m_refusal.IsError() ? m_refusal : FXPUSH(err);
  }
  return CUrError::Success();
}

CUrError ActionLogWriter::CloseLog(bool& closed) {
  closed = m_file.IsOpen();
  // Must be asked before Close, since it is true only while the file is open.
  const bool folderLog = WritingFolderLog();
  CUrError err = Close();
  if (err.IsError()) {
    // Not whole or not on disk: it never gets its name.
    if (folderLog) (void)m_calls.Unlink(m_path.c_str());
    return FXPUSH(err);
  }
  if (folderLog) {
    err = PublishLog();
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

// Call this after each successful CloseLog. Without it the next log would take the same number,
// and its rename would replace the published one.
CUrError ActionLogWriter::CommitLogCounter() {
  if (!m_initialized) return FXERR(22, "Action-log writer is not initialised");
  if (m_refusal.IsError()) return m_refusal;
  if (m_file.IsOpen()) return FXERR(22, "Action log [%s] is still open", m_path.c_str());
  if (m_counter == UINT32_MAX) {
    return FXERR(22, "Action-log folder [%s] has no log number left", m_folder.c_str());
  }
  ++m_counter;
  return CUrError::Success();
}

// ------------------------------------------------------------------ validator

CUrError ActionLogValidator::IsActionLogFile(const std::string& path, bool& isActionLog) {
  isActionLog = false;
  UniqueFile file;
  CUrError err = OpenRegularFileForReading(path, file);
  if (err.IsError()) {
    return FXERR(22, "Cannot open [%s]: %s", path.c_str(), FXErrorUtil::GetMessage(err).c_str());
  }
  char magic[kMagicSize];
  // The count is tested first because magic is uninitialised beyond the bytes read; a file shorter
  // than the header is simply not a log.
  isActionLog = ReadFully(file.get(), magic, kMagicSize) == kMagicSize &&
                memcmp(magic, kActionLogMagic, kMagicSize) == 0;
  return CUrError::Success();
}

CUrError ActionLogValidator::IsActionLogFile(CUrFile& file, bool& isActionLog) {
  isActionLog = false;
  if (!file.IsOpen()) return FXERR(22, "Action log file is not open");
  CUrError err = IsActionLogFile(file.GetPath(), isActionLog);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
