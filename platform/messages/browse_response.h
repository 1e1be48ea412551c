// Message classes of the databrowse namespace that carry replies to a browse
// requester: the reply itself and the results it can hold (aggregate values,
// media predictions, translated link paths, restore results), and the
// marker that keeps a restore's answer in its restore-result cache.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace databrowse {

// databrowse::AggregateResult: class hash 0x64a9e1d0.
class AggregateResult : public LxMessageBase {
 public:
  static constexpr uint32_t kAggrValue = 0xf00001;  // 1 aggrValue: int64

  AggregateResult();
  static const MessageSchema& Schema();
};

// databrowse::SyncPath: class hash 0x6422c7a1.
class SyncPath : public LxMessageBase {
 public:
  static constexpr uint32_t kLinkPath = 0xf00001;  // 1 linkPath: text
  static constexpr uint32_t kTranslatedPath = 0xf00002;  // 2 translatedPath: text

  SyncPath();
  static const MessageSchema& Schema();
};

// databrowse::SyncEncodedPaths: class hash 0x64b3d8e2.
class SyncEncodedPaths : public LxMessageBase {
 public:
  static constexpr uint32_t kSyncPaths = 0xf00001;  // 1 syncPaths: list of databrowse::SyncPath

  SyncEncodedPaths();
  static const MessageSchema& Schema();
};

// databrowse::LogicalMedia: class hash 0x64c1f0a3. The media prediction of
// a view-all-versions or list-media request.
class LogicalMedia : public LxMessageBase {
 public:
  static constexpr uint32_t kAfileId = 0xf00001;  // 1 afileId: int64
  static constexpr uint32_t kPrediction = 0xf00002;  // 2 prediction: list of databrowse::BrowseData

  LogicalMedia();
  static const MessageSchema& Schema();
};

// databrowse::RestoreResultAfile: class hash 0x64e8f7c6. What a
// restore-result cache holds of one archive file.
class RestoreResultAfile : public LxMessageBase {
 public:
  static constexpr uint32_t kAfileId = 0xf00001;  // 1 afileId: int64
  static constexpr uint32_t kNumItems = 0xf00002;  // 2 numItems: int64
  static constexpr uint32_t kFirstPath = 0xf00003;  // 3 firstPath: text (its first item's)

  RestoreResultAfile();
  static const MessageSchema& Schema();
};

// databrowse::RestoreResultInfo: class hash 0x64f90ad7. The answer to a
// restore: where its restore-result cache is and what it holds.
class RestoreResultInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kCacheDir = 0xf00001;  // 1 cacheDir: text
  static constexpr uint32_t kNumItems = 0xf00002;  // 2 numItems: int64
  static constexpr uint32_t kAfiles = 0xf00003;  // 3 afiles: list of databrowse::RestoreResultAfile

  RestoreResultInfo();
  static const MessageSchema& Schema();
};

// databrowse::RestoreResultMarker: class hash 0x64c3a9e5. The completion
// marker of a restore-result cache: the answer it gives and the digest of
// the request it was built for (never sent to a requester).
class RestoreResultMarker : public LxMessageBase {
 public:
  static constexpr uint32_t kRequestDigest = 0xf00001;  // 1 requestDigest: text
  static constexpr uint32_t kSummary = 0xf00002;  // 2 summary: message databrowse::RestoreResultInfo

  RestoreResultMarker();
  static const MessageSchema& Schema();
};

// databrowse::BrowseResponse: class hash 0x64d6e5b4. One reply to a browse
// requester; the response type says which of the parts it carries.
class BrowseResponse : public LxMessageBase {
 public:
  static constexpr uint32_t kResponseType = 0xf00001;  // 1 responseType: int64 (BrowseResponseType)
  static constexpr uint32_t kQueryId = 0xf00002;  // 2 queryId: text
  static constexpr uint32_t kSessionId = 0xf00003;  // 3 sessionId: text
  static constexpr uint32_t kReplyTag = 0xf00004;  // 4 replyTag: text
  static constexpr uint32_t kBrowseData = 0xf00005;  // 5 browseData: list of databrowse::BrowseData
  static constexpr uint32_t kAggrResults = 0xf00006;  // 6 aggrResults: list of databrowse::AggregateResult
  static constexpr uint32_t kFacetResults = 0xf00007;  // 7 facetResults: message databrowse::FacetResults
  static constexpr uint32_t kLogicalMedia = 0xf00008;  // 8 logicalMedia: message databrowse::LogicalMedia
  static constexpr uint32_t kSyncPaths = 0xf00009;  // 9 syncPaths: message databrowse::SyncEncodedPaths
  static constexpr uint32_t kErrorCode = 0xf0000a;  // 10 errorCode: int64
  static constexpr uint32_t kErrorMessage = 0xf0000b;  // 11 errorMessage: text
  static constexpr uint32_t kEventMessageId = 0xf0000c;  // 12 eventMessageId: int64
  static constexpr uint32_t kEventArgs = 0xf0000d;  // 13 eventArgs: list of texts
  static constexpr uint32_t kRestoreVectorHeader = 0xf0000e;  // 14 restoreVectorHeader: text (XML)
  static constexpr uint32_t kRestoreResults = 0xf0000f;  // 15 restoreResults: message databrowse::RestoreResultInfo
  // A page of a restore vector's records, as they lie in its record file.
  static constexpr uint32_t kRecordFile = 0xf00010;  // 16 recordFile: text (the record file's name)
  static constexpr uint32_t kFirstRecord = 0xf00011;  // 17 firstRecord: int64 (its number in the file, from 0)
  static constexpr uint32_t kNumRecords = 0xf00012;  // 18 numRecords: int64
  static constexpr uint32_t kRecords = 0xf00013;  // 19 records: text (base64 of the records' bytes)

  BrowseResponse();
  static const MessageSchema& Schema();
};

// What a BrowseResponse carries.
enum BrowseResponseType : int64_t {
  BROWSE_RESPONSE_DATA = 1,
  BROWSE_RESPONSE_AGGREGATE = 2,
  BROWSE_RESPONSE_TOP_BOTTOM = 3,
  BROWSE_RESPONSE_FACETS = 4,
  BROWSE_RESPONSE_PREDICTION = 5,
  BROWSE_RESPONSE_TRANSLATE_PATHS = 6,
  BROWSE_RESPONSE_SYNTH_FULL = 7,
  BROWSE_RESPONSE_PROGRESS = 8,
  BROWSE_RESPONSE_ERROR = 9,
  BROWSE_RESPONSE_END = 10,
  BROWSE_RESPONSE_RESTORE_RESULTS = 11,
  BROWSE_RESPONSE_SYNTH_FULL_RECORDS = 12,
};

// The error code of an error reply; the system always sends 1.
enum BrowseErrorCode : int32_t {
  BROWSE_ERROR_GENERIC = 1,
};

}  // namespace databrowse

#pragma GCC visibility pop
