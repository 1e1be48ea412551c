// Message classes of the Indexing namespace: playback requests, action-log
// records, live updates, database properties and statistics requests.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace Indexing {

// Indexing::AfileTobackupSetGUID: class hash 0x303e893f.
class AfileTobackupSetGUID : public LxMessageBase {
 public:
  static constexpr uint32_t kAgedAfiles = 0x54ceb6;  // 1 agedAfiles: list of Indexing::AgedAfile
  static constexpr uint32_t kBackupSetGuid = 0xe8cdc9;  // 2 backupSetGuid: text
  static constexpr uint32_t kAppGuid = 0x2e8c29;  // 3 appGuid: text
  static constexpr uint32_t kAppType = 0xad84fb;  // 4 appType: uint32

  AfileTobackupSetGUID();
  static const MessageSchema& Schema();
};

// Indexing::AgedAfile: class hash 0x30a17e4c.
class AgedAfile : public LxMessageBase {
 public:
  static constexpr uint32_t kDeploymentNumber = 0x16d26e;  // 1 deploymentNumber: int64
  static constexpr uint32_t kAfileId = 0x86dd5d;  // 2 afileId: int64
  static constexpr uint32_t kKeepFlag = 0x953cf2;  // 3 keepFlag: int64

  AgedAfile();
  static const MessageSchema& Schema();
};

// Indexing::DbJobInfo: class hash 0x30a1717c.
class DbJobInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kAppGuid = 0xa7102a;  // 1 appGuid: text
  static constexpr uint32_t kJobTime = 0xc0b609;  // 9 jobTime: int64

  DbJobInfo();
  static const MessageSchema& Schema();
};

// Indexing::DbProps: class hash 0x30827948, module 48, type 144.
class DbProps : public LxMessageBase {
 public:
  static constexpr uint32_t kAppType = 0xad84fb;  // 1 appType: uint32
  static constexpr uint32_t kReferenceTime = 0x21fc23;  // 2 referenceTime: int64
  static constexpr uint32_t kStatsUpdateTime = 0x44f0af;  // 3 statsUpdateTime: int64
  static constexpr uint32_t kJobs = 0x2e7549;  // 12 jobs: list of Indexing::DbJobInfo

  DbProps();
  static const MessageSchema& Schema();
};

// Indexing::Dynamic365IdxStatsReq: class hash 0x304db1b0, module 48, type 390.
class Dynamic365IdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xa4b486;  // 1 appId: int64
  static constexpr uint32_t kStatsType = 0x368f3a;  // 2 statsType: int64

  Dynamic365IdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::EndOfLog: class hash 0x3058e1df.
class EndOfLog : public LxMessageBase {
 public:
  EndOfLog();
  static const MessageSchema& Schema();
};

// Indexing::ExchangeIdxStatsReq: class hash 0x3064f2a9.
class ExchangeIdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kClientId = 0x253646;  // 1 clientId: int64
  static constexpr uint32_t kSubclients = 0xd33f1e;  // 2 subclients: list of App::ExchSubclientInfo
  static constexpr uint32_t kStatsType = 0x368f3a;  // 3 statsType: int64

  ExchangeIdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::ExchangeIdxStatsType: the statistics type of an
// ExchangeIdxStatsReq (field statsType); what each type gathers is the web
// service's.
enum ExchangeIdxStatsType : int32_t {
  EXCHANGE_IDX_STATS_TYPE_1 = 1,
  EXCHANGE_IDX_STATS_TYPE_2 = 2,
};

// Indexing::FSItem: class hash 0x306cbc7e.
class FSItem : public LxMessageBase {
 public:
  static constexpr uint32_t kSize = 0x35e001;  // 1 size: uint64
  static constexpr uint32_t kTurboGuid = 0xcfb81;  // 2 turboGuid: text
  static constexpr uint32_t kMtime = 0xc5c916;  // 3 mtime: int32
  static constexpr uint32_t kBackupTime = 0x538baf;  // 4 backupTime: int32
  static constexpr uint32_t kFlags = 0xcfee87;  // 5 flags: uint32
  static constexpr uint32_t kReceivedTime = 0xf00006;  // 6 receivedTime: int64
  static constexpr uint32_t kAfileOffset = 0x376493;  // 8 afileOffset: uint64
  static constexpr uint32_t kStubFlags = 0xf00009;  // 9 stubFlags: int64
  static constexpr uint32_t kAfileId = 0x8e6b06;  // 10 afileId: uint32
  static constexpr uint32_t kObjectFlags = 0x3339a3;  // 11 objectFlags: int64
  static constexpr uint32_t kPath = 0x346425;  // 12 path: text
  static constexpr uint32_t kObjectGuid = 0x90f668;  // 14 objectGuid: text
  static constexpr uint32_t kParentGuid = 0x64ae53;  // 15 parentGuid: text

  FSItem();
  static const MessageSchema& Schema();
};

// Indexing::GetArchFileInfoForJobs: class hash 0x30f8be31.
class GetArchFileInfoForJobs : public LxMessageBase {
 public:
  GetArchFileInfoForJobs();
  static const MessageSchema& Schema();
};

// Indexing::IdxAfileInfo: class hash 0x30551948.
class IdxAfileInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kAfileId = 0x8e6b06;  // 1 afileId: uint32
  static constexpr uint32_t kAfileOffset = 0x376493;  // 2 afileOffset: int64

  IdxAfileInfo();
  static const MessageSchema& Schema();
};

// Indexing::IdxCommand: class hash 0x30e23148.
class IdxCommand : public LxMessageBase {
 public:
  static constexpr uint32_t kType = 0xb25794;  // 1 type: int32
  static constexpr uint32_t kItem = 0x317b13;  // 2 item: message Indexing::IdxItem
  static constexpr uint32_t kAfileInfo = 0x11bfab;  // 4 afileInfo: message Indexing::IdxAfileInfo
  static constexpr uint32_t kIndexItem = 0xafa315;  // 6 indexItem: message App::KWCentralIndexItem

  IdxCommand();
  static const MessageSchema& Schema();
};

// Indexing::IdxCommandList: class hash 0x30ff9bac, module 48, type 81.
class IdxCommandList : public LxMessageBase {
 public:
  static constexpr uint32_t kCommands = 0x160a88;  // 1 commands: list of Indexing::IdxCommand

  IdxCommandList();
  static const MessageSchema& Schema();
};

// Indexing::IdxItem: class hash 0x305e7716.
class IdxItem : public LxMessageBase {
 public:
  static constexpr uint32_t kFsItem = 0x85cd80;  // 1 fsItem: message Indexing::FSItem
  static constexpr uint32_t kMetadata = 0x1eef4f;  // 3 metadata: message IdxMetadata::IdxMetaData

  IdxItem();
  static const MessageSchema& Schema();
};

// Indexing::IdxLiveUpdateReq: class hash 0x30736413.
class IdxLiveUpdateReq : public LxMessageBase {
 public:
  static constexpr uint32_t kType = 0x5cafa3;  // 1 type: int32
  static constexpr uint32_t kDatabase = 0x2c764c;  // 2 database: message databrowse::DatabaseInfo
  static constexpr uint32_t kTxnId = 0xb79c99;  // 3 txnId: int64
  static constexpr uint32_t kDbGroup = 0xe8cdc9;  // 4 dbGroup: text
  static constexpr uint32_t kAppType = 0xad84fb;  // 5 appType: uint32
  static constexpr uint32_t kBrowseRequest = 0xd057f;  // 6 browseRequest: message databrowse::BrowseRequest
  static constexpr uint32_t kTags = 0x3c80b;  // 7 tags: list of Indexing::IdxLiveUpdateTag
  static constexpr uint32_t kCommands = 0x160a88;  // 9 commands: list of Indexing::IdxCommand
  static constexpr uint32_t kStreamName = 0xfeba8c;  // 14 streamName: text

  IdxLiveUpdateReq();
  static const MessageSchema& Schema();
};

// Indexing::IdxLiveUpdateResp: class hash 0x30e8ce89, module 48, type 55.
class IdxLiveUpdateResp : public LxMessageBase {
 public:
  static constexpr uint32_t kStatus = 0xcdcff2;  // 1 status: int64
  static constexpr uint32_t kDbGroup = 0xe8cdc9;  // 2 dbGroup: text
  static constexpr uint32_t kDbName = 0x2e8c29;  // 3 dbName: text
  static constexpr uint32_t kTxnId = 0xad7fd5;  // 4 txnId: int64
  static constexpr uint32_t kRespType = 0x6fa717;  // 5 respType: int64

  IdxLiveUpdateResp();
  static const MessageSchema& Schema();
};

// Indexing::IdxLiveUpdateTag: class hash 0x304668f4.
class IdxLiveUpdateTag : public LxMessageBase {
 public:
  static constexpr uint32_t kContentId = 0x90f668;  // 1 contentId: text
  static constexpr uint32_t kTags = 0x363419;  // 2 tags: list of texts

  IdxLiveUpdateTag();
  static const MessageSchema& Schema();
};

// Indexing::IdxPruningReq: class hash 0x30d7e1a4. The index server's
// pruning request.
class IdxPruningReq : public LxMessageBase {
 public:
  static constexpr uint32_t kClientId = 0x253646;  // 1 clientId: int64 (the index server's client)

  IdxPruningReq();
  static const MessageSchema& Schema();
};

// Indexing::IdxReconstructionInfo: class hash 0x30a24d2e.
class IdxReconstructionInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kDatabase = 0x2c764c;  // 1 database: message databrowse::DatabaseInfo
  static constexpr uint32_t kDbGroup = 0xe8cdc9;  // 2 dbGroup: text
  static constexpr uint32_t kFromTime = 0xcff997;  // 3 fromTime: uint32
  static constexpr uint32_t kToTime = 0x361fe8;  // 4 toTime: uint32
  static constexpr uint32_t kRecoveryPoint = 0x8b9176;  // 5 recoveryPoint: int32
  static constexpr uint32_t kRecoveryPointJobId = 0xc9037d;  // 6 recoveryPointJobId: int64
  static constexpr uint32_t kMailboxGuids = 0xd89767;  // 7 mailboxGuids: list of texts
  static constexpr uint32_t kSubclients = 0xdd020b;  // 8 subclients: list of KwEntities::SubClientEntity
  static constexpr uint32_t kAppType = 0xad84fb;  // 9 appType: uint32
  static constexpr uint32_t kIndexServerClientId = 0xe4f41b;  // 10 indexServerClientId: int64

  IdxReconstructionInfo();
  static const MessageSchema& Schema();
};

// Indexing::IdxReconstructionReq: class hash 0x3014f123.
class IdxReconstructionReq : public LxMessageBase {
 public:
  static constexpr uint32_t kReconstruction = 0x3164ae;  // 1 reconstruction: message Indexing::IdxReconstructionInfo

  IdxReconstructionReq();
  static const MessageSchema& Schema();
};

// Indexing::JobCommit: class hash 0x30219a2b.
class JobCommit : public LxMessageBase {
 public:
  static constexpr uint32_t kStreamFilesCounts = 0x236ce4;  // 1 streamFilesCounts: list of Indexing::StreamFilesCount

  JobCommit();
  static const MessageSchema& Schema();
};

// Indexing::LogHeader: class hash 0x302f0ed1.
class LogHeader : public LxMessageBase {
 public:
  static constexpr uint32_t kStreamInfo = 0xc4684e;  // 1 streamInfo: message Indexing::StreamInfo

  LogHeader();
  static const MessageSchema& Schema();
};

// Indexing::OneDriveIdxStatsReq: class hash 0x30c43654, module 48, type 357.
class OneDriveIdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xa4b486;  // 1 appId: int64
  static constexpr uint32_t kStatsType = 0x368f3a;  // 2 statsType: int64

  OneDriveIdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::PlayBackReq: class hash 0x30446f06.
class PlayBackReq : public LxMessageBase {
 public:
  static constexpr uint32_t kRequestType = 0x28dad6;  // 1 requestType: int64
  static constexpr uint32_t kPath = 0xdd3325;  // 2 path: text
  static constexpr uint32_t kStreamInfo = 0xc4684e;  // 3 streamInfo: message Indexing::StreamInfo
  static constexpr uint32_t kContext = 0xb735af;  // 4 context: uint32
  static constexpr uint32_t kReconTaskId = 0xbbf0cf;  // 5 reconTaskId: uint32
  static constexpr uint32_t kReconstruction = 0x3164ae;  // 6 reconstruction: message Indexing::IdxReconstructionInfo

  PlayBackReq();
  static const MessageSchema& Schema();
};

// Indexing::PopulateIdxStatsReq: class hash 0x30d0a0b5, module 48, type 356.
class PopulateIdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppType = 0xad84fb;  // 1 appType: int64
  static constexpr uint32_t kOneDriveStats = 0xe92bf8;  // 2 oneDriveStats: list of Indexing::OneDriveIdxStatsReq
  static constexpr uint32_t kSharePointStats = 0xe95fab;  // 3 sharePointStats: list of Indexing::SharePointIdxStatsReq
  static constexpr uint32_t kDynamics365Stats = 0xbd212e;  // 4 dynamics365Stats: list of Indexing::Dynamic365IdxStatsReq
  static constexpr uint32_t kTeamsStats = 0xb7c1c6;  // 5 teamsStats: list of Indexing::TeamsIdxStatsReq

  PopulateIdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::RollOverTLogsISReq: class hash 0x309a9e67.
class RollOverTLogsISReq : public LxMessageBase {
 public:
  static constexpr uint32_t kDbGroup = 0x4818a1;  // 2 dbGroup: text
  static constexpr uint32_t kDbName = 0x2e8c29;  // 3 dbName: text

  RollOverTLogsISReq();
  static const MessageSchema& Schema();
};

// Indexing::RollOverTLogsISResp: class hash 0x30e59256, module 48, type 386.
class RollOverTLogsISResp : public LxMessageBase {
 public:
  static constexpr uint32_t kFirstJobTime = 0x158a4f;  // 1 firstJobTime: uint32
  static constexpr uint32_t kTlogTimestamp = 0x336a48;  // 2 tlogTimestamp: uint32

  RollOverTLogsISResp();
  static const MessageSchema& Schema();
};

// Indexing::SharePointIdxStatsReq: class hash 0x30a00111, module 48, type 391.
class SharePointIdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xa4b486;  // 1 appId: int64
  static constexpr uint32_t kStatsType = 0x368f3a;  // 2 statsType: int64

  SharePointIdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::StreamFilesCount: class hash 0x30b02f9f.
class StreamFilesCount : public LxMessageBase {
 public:
  static constexpr uint32_t kStreamId = 0xbf78bb;  // 1 streamId: text
  static constexpr uint32_t kView = 0x532ea0;  // 2 view: text
  static constexpr uint32_t kPart = 0x3bdaf8;  // 3 part: text
  static constexpr uint32_t kNumLogFiles = 0x66291;  // 4 numLogFiles: int64

  StreamFilesCount();
  static const MessageSchema& Schema();
};

// Indexing::StreamInfo: class hash 0x300e3fd2.
class StreamInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kJobId = 0x9a9b8;  // 1 jobId: uint64
  static constexpr uint32_t kClientName = 0xb304f6;  // 2 clientName: text
  static constexpr uint32_t kJobType = 0xb8521;  // 3 jobType: uint32
  static constexpr uint32_t kAppType = 0xad84fb;  // 4 appType: uint32
  static constexpr uint32_t kAppGuid = 0xa7102a;  // 5 appGuid: text
  static constexpr uint32_t kDbGroup = 0xe8cdc9;  // 6 dbGroup: text
  static constexpr uint32_t kDatabase = 0x2c764c;  // 7 database: message databrowse::DatabaseInfo
  static constexpr uint32_t kStreamId = 0xbf78bb;  // 8 streamId: text
  static constexpr uint32_t kFlags = 0x5830ca;  // 9 flags: int64
  static constexpr uint32_t kDeploymentNumber = 0xabf829;  // 10 deploymentNumber: uint32
  static constexpr uint32_t kBackupType = 0xf0000b;  // 11 backupType: uint32
  static constexpr uint32_t kStartTime = 0xf0000c;  // 12 startTime: uint32
  static constexpr uint32_t kEndTime = 0xf0000d;  // 13 endTime: uint32

  StreamInfo();
  static const MessageSchema& Schema();
};

// Indexing::TeamsIdxStatsReq: class hash 0x307dd7d5, module 48, type 392.
class TeamsIdxStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xa4b486;  // 1 appId: int64
  static constexpr uint32_t kStatsType = 0x368f3a;  // 2 statsType: int64

  TeamsIdxStatsReq();
  static const MessageSchema& Schema();
};

// Indexing::UpdateCloudLaptopStatsReq: class hash 0x30abe4f4.
class UpdateCloudLaptopStatsReq : public LxMessageBase {
 public:
  static constexpr uint32_t kAppGuid = 0xa78c4a;  // 1 appGuid: text
  static constexpr uint32_t kAppSize = 0xa83171;  // 2 appSize: int64
  static constexpr uint32_t kBackupSize = 0x5318e3;  // 3 backupSize: int64
  static constexpr uint32_t kLastBackupTime = 0xf85ac5;  // 4 lastBackupTime: int64

  UpdateCloudLaptopStatsReq();
  static const MessageSchema& Schema();
};

}  // namespace Indexing

#pragma GCC visibility pop
