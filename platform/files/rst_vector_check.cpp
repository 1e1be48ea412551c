/*
 * Decides whether a directory holds a finished restore vector by comparing its XML header with the
 * record files. CheckRstVectorFiles reads the header, CheckFiles then checks names, sizes and
 * counts and fills a map of record files, and CheckRuns walks the header's runs against that map.
 * IsRstVectorValid asks through a seam whose default is the same check. An invalid vector is a
 * normal result with a reason, not an error.
 */
#include "platform/files/rst_vector_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/files/path_utils.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/messages/restore_vector.h"

namespace I2 {
namespace Utils {

namespace {

using Indexing::RestoreVectorHeader;
using Indexing::RestoreVectorInfo;
using Indexing::RestoreVectorSize;

// Progress of one record file: CheckFiles sets records, and CheckRuns moves nextRecord from 0
// towards it, so the two are equal once the runs cover the file.
struct RecordFile {
  uint64_t records = 0;
  uint64_t nextRecord = 0;  // where the next run of this file must start
  uint64_t lastAfileId = 0;
  bool hasRun = false;
};

bool Invalid(std::string& text, const std::string& reason) {
  text = reason;
  return false;
}

// Reads record number index of the file at path.
bool ReadRecord(const std::string& path, uint64_t index, RestoreRecord& record) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, static_cast<long>(index * RestoreRecord::kSize), SEEK_SET) == 0 &&
            std::fread(record.Data(), RestoreRecord::kSize, 1, file) == 1;
  std::fclose(file);
  return ok;
}

bool CheckFiles(const std::string& directory, const RestoreVectorInfo& info,
                std::map<std::string, RecordFile>& files, std::string& text) {
  size_t count = info.ListSize(RestoreVectorInfo::kFileSizes);
  if (count == 0 || info.GetInt64(RestoreVectorInfo::kNumFiles) != static_cast<int64_t>(count)) {
    return Invalid(text, "record file count does not match the header");
  }
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = info.ListAt(RestoreVectorInfo::kFileSizes, i);
    std::string name = entry.GetString(RestoreVectorSize::kFileName);
    // The name comes from the header and is joined to the directory, so it must be one plain
    // component. A repeated name would count the same records twice.
    if (CheckPathComponent(name, "record file").IsError() || files.count(name) != 0) {
      return Invalid(text, "bad record file name [" + name + "]");
    }
    struct stat st;
    std::string path = CUrPath::Append(directory, name);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return Invalid(text, "record file [" + name + "] is missing");
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A file of 384 bytes holds 384 / 128 = 3 records; one of 400 bytes fails even if the header
    // lists 400, since 16 bytes are left over.
    if (entry.GetInt64(RestoreVectorSize::kFileSize) != static_cast<int64_t>(size) ||
        size % RestoreRecord::kSize != 0) {
      return Invalid(text, "record file [" + name + "] does not have the listed size");
    }
    files[name].records = size / RestoreRecord::kSize;
    total += size / RestoreRecord::kSize;
  }
  if (info.GetInt64(RestoreVectorInfo::kNumRecords) != static_cast<int64_t>(total)) {
    return Invalid(text, "record count does not match the record files");
  }
  return true;
}

// Runs of different record files may be interleaved in the header, as each file keeps its own
// position. With 5 records and runs of 3 and 2, nextRecord goes 0, 3, 5, and records 0 and 3 are
// read and compared. The other records of a run are not read.
bool CheckRuns(const std::string& directory, const RestoreVectorInfo& info,
               std::map<std::string, RecordFile>& files, std::string& text) {
  for (size_t i = 0; i < info.ListSize(RestoreVectorInfo::kHeaders); ++i) {
    const LxMessageBase& run = info.ListAt(RestoreVectorInfo::kHeaders, i);
    auto found = files.find(run.GetString(RestoreVectorHeader::kFileName));
    int64_t records = run.GetInt64(RestoreVectorHeader::kNumRecords);
    if (found == files.end() || records <= 0) return Invalid(text, "run names no records");
    RecordFile& file = found->second;
    uint64_t afileId = static_cast<uint64_t>(run.GetInt64(RestoreVectorHeader::kAfileId));
    // Equal ids are refused as well, so an archive file has at most one run in each record file.
    if (file.hasRun && afileId <= file.lastAfileId) {
      return Invalid(text, "runs are not in archive-file order");
    }
    if (file.nextRecord + static_cast<uint64_t>(records) > file.records) {
      return Invalid(text, "runs hold more records than the record file");
    }
    RestoreRecord first;
    if (!ReadRecord(CUrPath::Append(directory, found->first), file.nextRecord, first) ||
        first.GetAfileId() != afileId ||
        first.GetAfileOffset() !=
            static_cast<uint64_t>(run.GetInt64(RestoreVectorHeader::kAfileOffset)) ||
        first.GetPlexaId() !=
            static_cast<uint64_t>(run.GetInt64(RestoreVectorHeader::kPlexaId))) {
      return Invalid(text, "a run does not start at its first record");
    }
    file.nextRecord += static_cast<uint64_t>(records);
    file.lastAfileId = afileId;
    file.hasRun = true;
  }
  // Catches a record file whose tail, or whole content, no run names.
  for (const auto& file : files) {
    if (file.second.nextRecord != file.second.records) {
      return Invalid(text, "runs do not cover record file [" + file.first + "]");
    }
  }
  return true;
}

class RecordFilesCheck : public RstVectorCheck {
 public:
  CUrError IsValid(const std::string& directory, bool& valid, std::string& text) override {
    return CheckRstVectorFiles(directory, valid, text);
  }
};

RstVectorCheck& BuiltIn() {
  static RecordFilesCheck check;
  return check;
}

// A function-local static is built at first use, so a call made while other globals are still
// being initialized finds it ready.
Seam<RstVectorCheck>& TheSeam() {
  static Seam<RstVectorCheck> seam(&BuiltIn);
  return seam;
}

}  // namespace

CUrError CheckRstVectorFiles(const std::string& directory, bool& valid, std::string& text) {
  valid = false;
  bool exists = false;
  std::string header = CUrPath::Append(directory, REST_VEC_HEADER_NAME);
  CUrError err = CUrPath::Exists(header, exists);
  if (err.IsError()) return FXPUSH(err);
  if (!exists) {
    text = "no restore vector header";
    return CUrError::Success();
  }
  RestoreVectorInfo info;
  // An unreadable header counts as an invalid vector, which lets a build replace it rather than
  // fail.
  if (info.ReadXmlFile(header).IsError()) {
    text = "restore vector header cannot be read";
    return CUrError::Success();
  }
  std::map<std::string, RecordFile> files;
  valid = CheckFiles(directory, info, files, text) && CheckRuns(directory, info, files, text);
  return CUrError::Success();
}

CUrError IsRstVectorValid(const std::string& directory, bool& valid, std::string& text) {
  valid = false;
  return TheSeam().Current().IsValid(directory, valid, text);
}

// The override reaches IsRstVectorValid; direct calls of CheckRstVectorFiles, such as the one in
// RestoreVector, do not pass through the seam.
ScopedRstVectorCheck::ScopedRstVectorCheck(RstVectorCheck& check) : m_scope(TheSeam(), check) {}

ScopedRstVectorCheck::~ScopedRstVectorCheck() = default;

}  // namespace Utils
}  // namespace I2
