/*
 * Collects small writes in m_buffer and passes them to m_file in larger pieces. The first write
 * error stays in m_error and is returned by later Write and Flush calls, until Close reports and
 * clears it or CreateAnew starts afresh.
 */
#include "platform/files/buffered_file_writer.h"

BufferedFileWriter::BufferedFileWriter(size_t bufferBytes)
    : m_bufferBytes(bufferBytes == 0 ? 1 : bufferBytes) {}

// The result is dropped here, so a caller who must know that the data was written calls Close
// itself.
BufferedFileWriter::~BufferedFileWriter() { (void)Close(); }

CUrError BufferedFileWriter::CreateAnew(const std::string& path, int mode) {
  m_buffer.clear();
  m_error = CUrError::Success();
  return m_file.CreateAnew(path, mode);
}

CUrError BufferedFileWriter::Failed(CUrError err) {
  if (err.IsError() && !m_error.IsError()) m_error = err;
  return err;
}

CUrError BufferedFileWriter::Write(const void* data, size_t size) {
  if (!m_file.IsOpen()) return FXERR(22, "Write to a file that is not open");
  if (m_error.IsError()) return m_error;
  // Flushing first keeps the bytes in order, also for a large piece that goes straight to the
  // file. With a buffer of 10 holding 6, a write of 5 flushes the 6 and then stores the 5.
  if (m_buffer.size() + size > m_bufferBytes) {
    CUrError err = Flush();
    if (err.IsError()) return err;
  }
  // A piece as large as the buffer gains nothing from a copy.
  if (size >= m_bufferBytes) return Failed(m_file.Write(data, size));
  if (m_buffer.capacity() < m_bufferBytes) m_buffer.reserve(m_bufferBytes);
  m_buffer.append(static_cast<const char*>(data), size);
  return CUrError::Success();
}

CUrError BufferedFileWriter::Flush() {
  if (m_error.IsError()) return m_error;
  if (m_buffer.empty()) return CUrError::Success();
  CUrError err = m_file.Write(m_buffer.data(), m_buffer.size());
  // Emptied even after a failure, so no bytes are written twice.
  m_buffer.clear();
  return Failed(err);
}

CUrError BufferedFileWriter::Close() {
  if (!m_file.IsOpen()) return CUrError::Success();
  (void)Flush();  // an error is kept in m_error
  m_buffer.clear();
  // The file is closed even when the flush failed, but the earlier error is the one returned.
  const CUrError closed = m_file.Close();
  const CUrError first = m_error.IsError() ? m_error : closed;
  m_error = CUrError::Success();
  return first;
}
