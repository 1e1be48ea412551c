#include "platform/message/action_log.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/message/lx_message_xml.h"
#include "platform/message/regular_file.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"

namespace {

constexpr size_t kMagicSize = sizeof(kActionLogMagic);
constexpr size_t kRecordHeaderSize = 8;

void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Crc32(const std::string& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

int ErrnoOr22() { return errno != 0 ? errno : 22; }

// Reads exactly size bytes; returns how many were read before the end.
size_t ReadFully(FILE* file, void* out, size_t size) {
  return fread(out, 1, size, file);
}

}  // namespace

// ------------------------------------------------------------------ reader

LxMessageBaseFileHandler::LxMessageBaseFileHandler() = default;

LxMessageBaseFileHandler::LxMessageBaseFileHandler(const std::string& path) { Open(path); }

LxMessageBaseFileHandler::LxMessageBaseFileHandler(CUrFile& file) { Open(file); }

LxMessageBaseFileHandler::~LxMessageBaseFileHandler() { Close(); }

CUrError LxMessageBaseFileHandler::Open(CUrFile& file) {
  if (!file.IsOpen()) {
    Close();
    m_path.clear();
    m_error = FXERR(22, "Action log file is not open");
    return m_error;
  }
  return Open(file.GetPath());
}

void LxMessageBaseFileHandler::Close() {
  if (m_file != nullptr) fclose(m_file);
  m_file = nullptr;
}

CUrError LxMessageBaseFileHandler::Open(const std::string& path) {
  Close();
  m_path = path;
  m_offset = 0;
  m_error = CUrError::Success();
  UniqueFile file;
  CUrError err = OpenRegularFileForReading(path, file);
  if (err.IsError()) {
    m_error = FXERR(22, "Cannot open action log [%s]: %s", path.c_str(),
                    FXErrorUtil::GetMessage(err).c_str());
    return m_error;
  }
  m_file = file.release();
  char magic[kMagicSize];
  if (ReadFully(m_file, magic, kMagicSize) != kMagicSize ||
      memcmp(magic, kActionLogMagic, kMagicSize) != 0) {
    Close();
    m_error = FXERR(22, "File [%s] is not an action log (bad header)", path.c_str());
    return m_error;
  }
  m_offset = kMagicSize;
  return CUrError::Success();
}

int LxMessageBaseFileHandler::Fail(CUrError error) {
  m_error = error;
  Close();
  return -1;
}

int LxMessageBaseFileHandler::GetObjectFromFile(std::unique_ptr<LxMessageBase>& out) {
  out.reset();
  if (m_file == nullptr) {
    if (!m_error.IsError()) m_error = FXERR(22, "Action log [%s] is not open", m_path.c_str());
    return -1;
  }
  const char* path = m_path.c_str();
  unsigned long long at = m_offset;
  unsigned char header[kRecordHeaderSize];
  size_t got = ReadFully(m_file, header, kRecordHeaderSize);
  if (got == 0 && feof(m_file)) return 1;  // clean end: exactly at a record boundary
  if (got != kRecordHeaderSize) {
    return Fail(FXERR(22, "Action log [%s] is truncated: short record header at offset %llu",
                      path, at));
  }
  uint32_t length = GetU32(header);
  uint32_t crc = GetU32(header + 4);
  if (length > kMaxActionLogRecord) {
    return Fail(FXERR(22, "Action log [%s] is corrupt: record of %u bytes at offset %llu is "
                      "over the limit", path, length, at));
  }
  struct stat st;
  if (fstat(fileno(m_file), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) < m_offset + kRecordHeaderSize + length) {
    return Fail(FXERR(22, "Action log [%s] is truncated: record at offset %llu needs %u bytes",
                      path, at, length));
  }
  std::string payload(length, '\0');
  if (ReadFully(m_file, &payload[0], length) != length) {
    return Fail(FXERR(22, "Action log [%s] is truncated: short record at offset %llu", path, at));
  }
  if (Crc32(payload) != crc) {
    return Fail(FXERR(22, "Action log [%s] is corrupt: checksum mismatch in record at offset "
                      "%llu", path, at));
  }
  std::string label = m_path + " offset " + std::to_string(at);
  std::unique_ptr<LxMessageBase> msg;
  CUrError err = LxMessageXml::ParseAny(payload.data(), payload.size(), label, msg);
  if (err.IsError()) return Fail(FXPUSH(err));
  m_offset += kRecordHeaderSize + length;
  out = std::move(msg);
  return 0;
}

int LxMessageBaseFileHandler::GetObjectFromFile(LxMessageBase*& out) {
  std::unique_ptr<LxMessageBase> msg;
  int rc = GetObjectFromFile(msg);
  out = msg.release();
  return rc;
}

// ------------------------------------------------------------------ writer

namespace I2 {

ActionLogWriter::~ActionLogWriter() {
  if (m_file != nullptr) fclose(m_file);
}

CUrError ActionLogWriter::Open(const std::string& path) {
  if (m_file != nullptr) {
    CUrError err = Close();
    if (err.IsError()) return FXPUSH(err);
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    int number = ErrnoOr22();
    return FXERR(number, "Cannot create action log [%s]: %s", path.c_str(), strerror(number));
  }
  if (fwrite(kActionLogMagic, 1, kMagicSize, file) != kMagicSize) {
    int number = ErrnoOr22();
    fclose(file);
    return FXERR(number, "Cannot write action log [%s]: %s", path.c_str(), strerror(number));
  }
  m_file = file;
  m_path = path;
  m_size = kMagicSize;
  return CUrError::Success();
}

CUrError ActionLogWriter::Append(const LxMessageBase& message) {
  if (m_file == nullptr) return FXERR(22, "No action log is open");
  std::string payload;
  CUrError err = LxMessageXml::Write(message, false, true, payload);
  if (err.IsError()) return FXPUSH(err);
  if (payload.size() > kMaxActionLogRecord) {
    return FXERR(22, "Message [%s] of %zu bytes is too large for action log [%s]",
                 message.GetClassName(), payload.size(), m_path.c_str());
  }
  char header[kRecordHeaderSize];
  PutU32(header, static_cast<uint32_t>(payload.size()));
  PutU32(header + 4, Crc32(payload));
  if (fwrite(header, 1, sizeof(header), m_file) != sizeof(header) ||
      fwrite(payload.data(), 1, payload.size(), m_file) != payload.size() ||
      fflush(m_file) != 0) {
    int number = ErrnoOr22();
    // Drop the partial record so the log still ends on a record boundary.
    clearerr(m_file);
    if (ftruncate(fileno(m_file), static_cast<off_t>(m_size)) == 0) {
      fseeko(m_file, static_cast<off_t>(m_size), SEEK_SET);
    }
    return FXERR(number, "Cannot write to action log [%s]: %s", m_path.c_str(),
                 strerror(number));
  }
  m_size += sizeof(header) + payload.size();
  return CUrError::Success();
}

CUrError ActionLogWriter::Close() {
  if (m_file == nullptr) return CUrError::Success();
  FILE* file = m_file;
  m_file = nullptr;
  int number = 0;
  if (fflush(file) != 0 || fsync(fileno(file)) != 0) number = ErrnoOr22();
  if (fclose(file) != 0 && number == 0) number = ErrnoOr22();
  if (number != 0) {
    return FXERR(number, "Cannot close action log [%s]: %s", m_path.c_str(), strerror(number));
  }
  return CUrError::Success();
}

// ---- folder use ----

CUrError ActionLogWriter::Initialize(uint32_t maxLogKb, const std::string& folder,
                                     const std::string& prefix, const std::string& suffix,
                                     const LxMessageBase& header) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    int number = ErrnoOr22();
    return FXERR(number, "Cannot open action-log folder [%s]: %s", folder.c_str(),
                 strerror(number));
  }
  uint32_t highest = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string core = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    uint32_t n = I2::Utils::makeLogfileNumber(core);
    if (n > highest) highest = n;
  }
  closedir(dir);
  if (highest == UINT32_MAX) {
    return FXERR(22, "Action-log folder [%s] has no log number left", folder.c_str());
  }
  if (m_file != nullptr) fclose(m_file);
  m_file = nullptr;
  m_folder = folder;
  m_prefix = prefix;
  m_suffix = suffix;
  m_maxLogBytes = static_cast<uint64_t>(maxLogKb) * 1024;
  m_header = header.Clone();
  m_counter = highest + 1;
  m_initialized = true;
  return CUrError::Success();
}

std::string ActionLogWriter::GetCurrentLogfileName() const {
  return m_prefix + I2::Utils::makeLogfileName(m_counter) + m_suffix;
}

CUrError ActionLogWriter::OpenCurrentLog() {
  std::string path = m_folder + "/" + GetCurrentLogfileName();
  CUrError err = Open(path);
  if (err.IsError()) return FXPUSH(err);
  err = Append(*m_header);
  if (err.IsError()) {
    Close();
    unlink(path.c_str());
    return FXPUSH(err);
  }
  return CUrError::Success();
}

CUrError ActionLogWriter::Log(const LxMessageBase& message, bool& rolledOver, bool flush) {
  rolledOver = false;
  if (!m_initialized) return FXERR(22, "Action-log writer is not initialised");
  if (m_file != nullptr && m_maxLogBytes != 0 && m_size >= m_maxLogBytes) {
    bool closed;
    CUrError err = CloseLog(closed);
    if (err.IsError()) return FXPUSH(err);
    err = CommitLogCounter();
    if (err.IsError()) return FXPUSH(err);
    rolledOver = true;
  }
  if (m_file == nullptr) {
    CUrError err = OpenCurrentLog();
    if (err.IsError()) return FXPUSH(err);
  }
  CUrError err = Append(message);
  if (err.IsError()) return FXPUSH(err);
  if (flush && fsync(fileno(m_file)) != 0) {
    int number = ErrnoOr22();
    return FXERR(number, "Cannot sync action log [%s]: %s", m_path.c_str(), strerror(number));
  }
  return CUrError::Success();
}

CUrError ActionLogWriter::CloseLog(bool& closed) {
  closed = m_file != nullptr;
  CUrError err = Close();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError ActionLogWriter::CommitLogCounter() {
  if (!m_initialized) return FXERR(22, "Action-log writer is not initialised");
  if (m_file != nullptr) return FXERR(22, "Action log [%s] is still open", m_path.c_str());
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
