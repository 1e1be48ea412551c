// Message classes of the Indexing namespace that describe a restore vector:
// its header file (RestoreVectorInfo), the runs of records of one archive
// file each (RestoreVectorHeader) and the record files (RestoreVectorSize).
// The header travels to a synthetic-full requester as a browse reply.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace Indexing {

// Indexing::RestoreVectorHeader: class hash 0x30f1a201. One run of records
// of one archive file.
class RestoreVectorHeader : public LxMessageBase {
 public:
  static constexpr uint32_t kNumRecords = 0xf00001;  // 1 numRecords: int64
  static constexpr uint32_t kAfileId = 0xf00002;  // 2 afileId: int64
  static constexpr uint32_t kAfileOffset = 0xf00003;  // 3 afileOffset: int64
  static constexpr uint32_t kAppSize = 0xf00004;  // 4 appSize: int64
  static constexpr uint32_t kPlexaId = 0xf00005;  // 5 plexaId: int64
  static constexpr uint32_t kFileName = 0xf00006;  // 6 fileName: text
  static constexpr uint32_t kNumRecordsWithoutBit3 = 0xf00007;  // 7 numRecordsWithoutBit3: int64

  RestoreVectorHeader();
  static const MessageSchema& Schema();
};

// Indexing::RestoreVectorSize: class hash 0x30f1a202. One record file.
class RestoreVectorSize : public LxMessageBase {
 public:
  static constexpr uint32_t kFileName = 0xf00001;  // 1 fileName: text
  static constexpr uint32_t kFileSize = 0xf00002;  // 2 fileSize: int64

  RestoreVectorSize();
  static const MessageSchema& Schema();
};

// Indexing::RestoreVectorInfo: class hash 0x30f1a203. The header file.
class RestoreVectorInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kNumFiles = 0xf00001;  // 1 numFiles: int64
  static constexpr uint32_t kNumRecords = 0xf00002;  // 2 numRecords: int64
  // 3 headers: list of Indexing::RestoreVectorHeader
  static constexpr uint32_t kHeaders = 0xf00003;
  // 4 fileSizes: list of Indexing::RestoreVectorSize
  static constexpr uint32_t kFileSizes = 0xf00004;

  RestoreVectorInfo();
  static const MessageSchema& Schema();
};

}  // namespace Indexing

#pragma GCC visibility pop
