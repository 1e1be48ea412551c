// A file written through a buffer: many small writes reach the file as a
// few large ones. A stream that arrives in pieces of a few KiB (a download,
// a line per item) costs a system call and a page-cache walk per piece when
// written straight; gathered, it costs about what one large copy does.
//
// What is written is in the file only once it is flushed: when the buffer
// fills, at Flush() and at Close(). The first error of the file is reported
// by the write or flush that meets it and again by every later call, Close()
// included: a file with a lost piece never closes as written, even when its
// caller let one error pass. After an error the buffered bytes are dropped
// and the caller must treat the whole file as failed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/ur_error.h"
#include "platform/files/ur_file.h"

#pragma GCC visibility push(default)

class BufferedFileWriter {
 public:
  // The buffer's size: large enough that the file sees writes of many
  // pages, small enough to cost nothing beside the work that fills it.
  static constexpr size_t kDefaultBufferBytes = size_t{256} << 10;

  explicit BufferedFileWriter(size_t bufferBytes = kDefaultBufferBytes);
  // Writes out what is still buffered (an error is lost: call Close() to
  // see it) and closes the file.
  ~BufferedFileWriter();
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  // As CUrFile::CreateAnew; the buffer starts empty, with no error kept.
  CUrError CreateAnew(const std::string& path, int mode);
  bool IsOpen() const { return m_file.IsOpen(); }

  // Takes size bytes; they reach the file at the latest at Close().
  CUrError Write(const void* data, size_t size);
  // Writes out what is buffered.
  CUrError Flush();
  // Writes out what is buffered and closes the file: the first error of
  // any write, flush or the close itself. Closing a file that is not open
  // is success.
  CUrError Close();

 private:
  // Keeps the first error of the file and gives it back.
  CUrError Failed(CUrError err);

  CUrFile m_file;
  std::string m_buffer;
  size_t m_bufferBytes;
  CUrError m_error = CUrError::Success();  // the first error of the open file
};

#pragma GCC visibility pop
