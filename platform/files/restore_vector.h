// A restore vector: a directory that lists, for a synthetic-full or
// reference-copy job, every item version to copy as 128-byte restore records
// sorted by archive file and offset (record files written through
// RestoreVectorFile), with a header file (REST_VEC_HEADER_NAME) holding the
// XML form of an Indexing::RestoreVectorInfo that sums the records up per
// archive file.
//
// One build at a time: RestoreVector holds the directory's lock
// (DirectoryLock) from InitializeRestoreVector to Close (or destruction). A
// second build of the same vector waits there and then learns from
// AlreadyBuilt() that the first one finished it. A build that goes ahead
// removes the old header first, so that a half-rewritten vector is never
// taken for a finished one; the new header appears whole, by rename, only
// when WriteHeaderFile is called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/files/directory_lock.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/restore_record.h"
#include "platform/files/ur_file.h"

#pragma GCC visibility push(default)

namespace Indexing {
class RestoreVectorInfo;
}
namespace databrowse {
class BrowseData;
using BrowseDataList = std::vector<BrowseData>;
}  // namespace databrowse

namespace I2 {

// Record files are named REST_VEC_FILE_NAME + "_" + file number.
inline constexpr const char* REST_VEC_FILE_NAME = RestoreDirNames::kVectorFile;
inline constexpr const char* REST_VEC_HEADER_NAME = RestoreDirNames::kVectorHeader;

class RestoreVector {
 public:
  explicit RestoreVector(const std::string& directory);
  ~RestoreVector();
  RestoreVector(const RestoreVector&) = delete;
  RestoreVector& operator=(const RestoreVector&) = delete;

  // Creates the directory when create is set, waits for the build lock and
  // then tells (AlreadyBuilt) whether a valid vector is there; if not, its
  // old header is removed.
  CUrError InitializeRestoreVector(bool create);
  bool AlreadyBuilt() const { return m_alreadyBuilt; }
  // Writes the header file whole: to a temporary file, then renamed.
  CUrError WriteHeaderFile(Indexing::RestoreVectorInfo* info);
  // Releases the lock.
  CUrError Close();

  const std::string& GetDirectory() const { return m_directory; }

 private:
  std::string m_directory;
  DirectoryLock m_lock;
  bool m_alreadyBuilt = false;
};

// One record file of a vector, written front to back.
class RestoreVectorFile {
 public:
  RestoreVectorFile(const std::string& directory, const std::string& name);
  ~RestoreVectorFile();
  RestoreVectorFile(const RestoreVectorFile&) = delete;
  RestoreVectorFile& operator=(const RestoreVectorFile&) = delete;

  // Creates (create set) or truncates the record file; name must be one path
  // component. The browse-data list is not used.
  CUrError InitializeRestoreVectorFile(bool create, databrowse::BrowseDataList* data);
  // Appends the record's 128 bytes. The browse-data list is not used.
  CUrError AddRecord(RestoreRecord& record, databrowse::BrowseDataList* data);
  // The size of the record file with every added record in it.
  CUrError GetSize(uint64_t& size);
  // Writes out the records and closes the file: the first error of any
  // write or of the close. A file that met an error is removed, here or when
  // the object goes, so no vector takes a record file cut short.
  CUrError Close();

  const std::string& GetPath() const { return m_path; }
  // The extended-data file that goes with this record file.
  const std::string& GetExtdPath() const { return m_extdPath; }
  uint64_t GetRecordCount() const { return m_records; }

 private:
  CUrError Flush();

  std::string m_directory;
  std::string m_name;
  std::string m_path;
  std::string m_extdPath;
  CUrFile m_file;
  std::vector<unsigned char> m_buffer;
  uint64_t m_records = 0;
  uint64_t m_bytesWritten = 0;
  CUrError m_error = CUrError::Success();  // the first error of the open file
};

}  // namespace I2

#pragma GCC visibility pop
