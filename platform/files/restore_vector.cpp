/*
 * Builds a restore vector on disk: RestoreVector takes the directory's lock, decides whether the
 * vector there can stand and writes the header, while RestoreVectorFile buffers records into one
 * record file. A build initializes the vector, writes and closes its record files, and writes the
 * header last, because the validity check compares the header with the sizes and contents of the
 * finished files. Neither class calls the other, so the caller keeps that order.
 */
#include "platform/files/restore_vector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/path_utils.h"
#include "platform/files/rst_vector_check.h"
#include "platform/files/ur_path.h"
#include "platform/messages/restore_vector.h"

namespace I2 {

namespace {

// Records gathered before the record file is written to.
constexpr size_t kWriteBufferBytes = size_t{1} << 20;

}  // namespace

RestoreVector::RestoreVector(const std::string& directory) : m_directory(directory) {}

RestoreVector::~RestoreVector() { Close(); }

// The lock comes before the check, so the answer cannot change through another build that takes
// the same lock. After a later error the lock stays held until Close or destruction. The check is
// the built-in one, not one installed with ScopedRstVectorCheck.
CUrError RestoreVector::InitializeRestoreVector(bool create) {
  CUrError err = m_lock.Acquire(m_directory, create);
  if (err.IsError()) return FXPUSH(err);
  std::string reason;
  m_alreadyBuilt = false;
  err = Utils::CheckRstVectorFiles(m_directory, m_alreadyBuilt, reason);
  if (err.IsError()) return FXPUSH(err);
  if (!m_alreadyBuilt) {
    std::string header = CUrPath::Append(m_directory, REST_VEC_HEADER_NAME);
    // A header that is already gone is fine; any other failure stops here, before record files can
    // change under a header that still describes the old ones.
    if (::unlink(header.c_str()) != 0 && errno != ENOENT) {
      return FXERR(errno, "Cannot remove old restore vector header [%s]", header.c_str());
    }
  }
  return CUrError::Success();
}

CUrError RestoreVector::WriteHeaderFile(Indexing::RestoreVectorInfo* info) {
  if (info == nullptr) return FXERR(EINVAL, "No restore vector header to write");
  std::string xml;
  CUrError err = info->Serialize(xml, true);
  if (err.IsError()) return FXPUSH(err);
  err = CUrFile::ReplaceWhole(CUrPath::Append(m_directory, REST_VEC_HEADER_NAME), xml);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError RestoreVector::Close() {
  m_lock.Release();
  return CUrError::Success();
}

RestoreVectorFile::RestoreVectorFile(const std::string& directory, const std::string& name)
    : m_directory(directory),
      m_name(name),
      m_path(CUrPath::Append(directory, name)),
      m_extdPath(m_path + "_extd") {}

RestoreVectorFile::~RestoreVectorFile() { Close(); }

CUrError RestoreVectorFile::InitializeRestoreVectorFile(bool create, databrowse::BrowseDataList*) {
  CUrError err = Utils::CheckPathComponent(m_name, "restore vector file name");
  if (err.IsError()) return FXPUSH(err);
  if (create) {
    err = CUrDirectory::Create(m_directory, true);
    if (err.IsError()) return FXPUSH(err);
  }
  err = m_file.CreateAnew(m_path, 0666);
  if (err.IsError()) return FXPUSH(err);
  m_buffer.clear();
  m_buffer.reserve(kWriteBufferBytes);
  m_records = m_bytesWritten = 0;
  m_error = CUrError::Success();
  return CUrError::Success();
}

CUrError RestoreVectorFile::AddRecord(RestoreRecord& record, databrowse::BrowseDataList*) {
  if (!m_file.IsOpen()) return FXERR(EBADF, "Restore vector file [%s] is not open", m_path.c_str());
  // The buffer holds 1048576 / 128 = 8192 records, so the 8193rd call writes out the first block
  // and then starts a new one with its own record.
  if (m_buffer.size() + RestoreRecord::kSize > kWriteBufferBytes) {
    CUrError err = Flush();
    if (err.IsError()) return FXPUSH(err);
  }
  m_buffer.insert(m_buffer.end(), record.Data(), record.Data() + RestoreRecord::kSize);
  ++m_records;
  return CUrError::Success();
}

// A failed write is kept in m_error and its records are dropped, so later flushes return the same
// error and Close removes the file instead of leaving one with a gap.
CUrError RestoreVectorFile::Flush() {
  if (m_error.IsError()) return m_error;
  if (m_buffer.empty()) return CUrError::Success();
  CUrError err = m_file.Write(m_buffer.data(), m_buffer.size());
  if (!err.IsError()) m_bytesWritten += m_buffer.size();
  m_buffer.clear();
  if (err.IsError()) m_error = err;
  return err;
}

CUrError RestoreVectorFile::GetSize(uint64_t& size) {
  if (m_file.IsOpen()) {
    CUrError err = Flush();
    if (err.IsError()) return FXPUSH(err);
  }
  struct stat st;
  if (::stat(m_path.c_str(), &st) != 0) {
    return FXERR(errno, "Cannot get the size of restore vector file [%s]", m_path.c_str());
  }
  size = static_cast<uint64_t>(st.st_size);
  return CUrError::Success();
}

CUrError RestoreVectorFile::Close() {
  if (!m_file.IsOpen()) return CUrError::Success();
  CUrError err = Flush();
  CUrError closed = m_file.Close();
  if (!err.IsError()) err = closed;
  m_error = CUrError::Success();
  if (err.IsError()) {
    ::unlink(m_path.c_str());
    return FXPUSH(err);
  }
  return err;
}

}  // namespace I2
