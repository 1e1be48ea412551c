/*
 * Supplies the constructors and field tables of the indexing messages: log records, live updates,
 * playback and reconstruction requests, and statistics. Constructing a message calls its Schema(),
 * which builds the table once, and passes the table to LxMessageBase. Larger messages are made by
 * nesting: a live update holds commands, a command holds an item, and the item joins file data to
 * IdxMetadata::IdxMetaData. Fields with the same name can differ in ordinal and kind from class to
 * class, so values copied between messages may need a conversion.
 */
#include "platform/messages/indexing.h"

#include "platform/messages/message_class.h"

namespace Indexing {

AfileTobackupSetGUID::AfileTobackupSetGUID() : LxMessageBase(Schema()) {}

// The listed archive files share one backupSetGuid, appGuid and appType, so files of another
// backup set need a message of their own.
const MessageSchema& AfileTobackupSetGUID::Schema() {
  // The class hashes in this namespace share the top byte 0x30, as those of IdxMetadata share
  // 0x65. Classes that have a module and type use module 48 here; the others give 0, 0.
  static const MessageSchema schema{"Indexing::AfileTobackupSetGUID", 0x303e893f, 0, 0, {
      {kAgedAfiles, 1, "agedAfiles", FieldKind::MessageList, "Indexing::AgedAfile"},
      {kBackupSetGuid, 2, "backupSetGuid", FieldKind::Text, nullptr},
      {kAppGuid, 3, "appGuid", FieldKind::Text, nullptr},
      {kAppType, 4, "appType", FieldKind::UInt32, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AfileTobackupSetGUID);

AgedAfile::AgedAfile() : LxMessageBase(Schema()) {}

// afileId is Int64 here but UInt32 in FSItem and IdxAfileInfo. Copying it there narrows the value:
// 4294967296 cast to uint32_t becomes 0.
const MessageSchema& AgedAfile::Schema() {
  static const MessageSchema schema{"Indexing::AgedAfile", 0x30a17e4c, 0, 0, {
      {kDeploymentNumber, 1, "deploymentNumber", FieldKind::Int64, nullptr},
      {kAfileId, 2, "afileId", FieldKind::Int64, nullptr},
      {kKeepFlag, 3, "keepFlag", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AgedAfile);

DbJobInfo::DbJobInfo() : LxMessageBase(Schema()) {}

// Element of the jobs list in DbProps. The ordinals jump from 1 to 9, so the second row must not
// be taken for field 2.
const MessageSchema& DbJobInfo::Schema() {
  static const MessageSchema schema{"Indexing::DbJobInfo", 0x30a1717c, 0, 0, {
      {kAppGuid, 1, "appGuid", FieldKind::Text, nullptr},
      {kJobTime, 9, "jobTime", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DbJobInfo);

DbProps::DbProps() : LxMessageBase(Schema()) {}

// appType is held once for the whole message, while appGuid sits in the job entries, so one
// DbProps can list jobs of different appGuids but not of different appTypes.
const MessageSchema& DbProps::Schema() {
  static const MessageSchema schema{"Indexing::DbProps", 0x30827948, 48, 144, {
      {kAppType, 1, "appType", FieldKind::UInt32, nullptr},
      {kReferenceTime, 2, "referenceTime", FieldKind::Int64, nullptr},
      {kStatsUpdateTime, 3, "statsUpdateTime", FieldKind::Int64, nullptr},
      {kJobs, 12, "jobs", FieldKind::MessageList, "Indexing::DbJobInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DbProps);

Dynamic365IdxStatsReq::Dynamic365IdxStatsReq() : LxMessageBase(Schema()) {}

// Has the same fields, ordinals and kinds as the OneDrive, SharePoint and Teams requests; only
// class name, hash and type number tell them apart. The class name has no "s" after "Dynamic", and
// the string in PopulateIdxStatsReq has to match that spelling although its field is called
// dynamics365Stats.
const MessageSchema& Dynamic365IdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::Dynamic365IdxStatsReq", 0x304db1b0, 48, 390, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kStatsType, 2, "statsType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Dynamic365IdxStatsReq);

EndOfLog::EndOfLog() : LxMessageBase(Schema()) {}

// The field list is empty on purpose of the format: the class itself is the whole content, so a
// reader recognises this record by its class and not by a value.
const MessageSchema& EndOfLog::Schema() {
  static const MessageSchema schema{"Indexing::EndOfLog", 0x3058e1df, 0, 0, {
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(EndOfLog);

ExchangeIdxStatsReq::ExchangeIdxStatsReq() : LxMessageBase(Schema()) {}

// Selects by clientId and a list of subclients where the other statistics requests use appId. It
// is not among the lists that PopulateIdxStatsReq can hold.
const MessageSchema& ExchangeIdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::ExchangeIdxStatsReq", 0x3064f2a9, 0, 0, {
      {kClientId, 1, "clientId", FieldKind::Int64, nullptr},
      {kSubclients, 2, "subclients", FieldKind::MessageList, "App::ExchSubclientInfo"},
      {kStatsType, 3, "statsType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ExchangeIdxStatsReq);

FSItem::FSItem() : LxMessageBase(Schema()) {}

// Ordinals 7 and 13 are not used. objectGuid and parentGuid can also be present in the item's
// metadata, under ItemMeta, and neither table ties the two copies together.
const MessageSchema& FSItem::Schema() {
  // The time fields differ in width: mtime and backupTime are Int32 and end at 2147483647, while
  // receivedTime is Int64. A larger value fits receivedTime but not the other two.
  static const MessageSchema schema{"Indexing::FSItem", 0x306cbc7e, 0, 0, {
      {kSize, 1, "size", FieldKind::UInt64, nullptr},
      {kTurboGuid, 2, "turboGuid", FieldKind::Text, nullptr},
      {kMtime, 3, "mtime", FieldKind::Int32, nullptr},
      {kBackupTime, 4, "backupTime", FieldKind::Int32, nullptr},
      {kFlags, 5, "flags", FieldKind::UInt32, nullptr},
      {kReceivedTime, 6, "receivedTime", FieldKind::Int64, nullptr},
      {kAfileOffset, 8, "afileOffset", FieldKind::UInt64, nullptr},
      {kStubFlags, 9, "stubFlags", FieldKind::Int64, nullptr},
      {kAfileId, 10, "afileId", FieldKind::UInt32, nullptr},
      {kObjectFlags, 11, "objectFlags", FieldKind::Int64, nullptr},
      {kPath, 12, "path", FieldKind::Text, nullptr},
      {kObjectGuid, 14, "objectGuid", FieldKind::Text, nullptr},
      {kParentGuid, 15, "parentGuid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FSItem);

GetArchFileInfoForJobs::GetArchFileInfoForJobs() : LxMessageBase(Schema()) {}

// Carries no fields, like EndOfLog, so the message itself does not say which jobs are meant.
const MessageSchema& GetArchFileInfoForJobs::Schema() {
  static const MessageSchema schema{"Indexing::GetArchFileInfoForJobs", 0x30f8be31, 0, 0, {
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GetArchFileInfoForJobs);

IdxAfileInfo::IdxAfileInfo() : LxMessageBase(Schema()) {}

// afileOffset is signed here and UInt64 in FSItem. Offsets from 9223372036854775808 upwards fit
// there but not here.
const MessageSchema& IdxAfileInfo::Schema() {
  static const MessageSchema schema{"Indexing::IdxAfileInfo", 0x30551948, 0, 0, {
      {kAfileId, 1, "afileId", FieldKind::UInt32, nullptr},
      {kAfileOffset, 2, "afileOffset", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxAfileInfo);

IdxCommand::IdxCommand() : LxMessageBase(Schema()) {}

// The table does not tie a payload to a type, so a reader has to look at type first and then pick
// the matching nested message. For example, type 3 is IDX_CMD_VALID_OFFSET, which concerns
// archive-file information, and afileInfo has the fields for that.
const MessageSchema& IdxCommand::Schema() {
  // type is Int32 to match the underlying type of IdxCmdType. Zero is a real command,
  // IDX_CMD_ADD_ITEM, so a zero value cannot serve as a sign that the type was left out; the value
  // 1 has no enumerator.
  static const MessageSchema schema{"Indexing::IdxCommand", 0x30e23148, 0, 0, {
      {kType, 1, "type", FieldKind::Int32, nullptr},
      {kItem, 2, "item", FieldKind::Message, "Indexing::IdxItem"},
      {kAfileInfo, 4, "afileInfo", FieldKind::Message, "Indexing::IdxAfileInfo"},
      {kIndexItem, 6, "indexItem", FieldKind::Message, "App::KWCentralIndexItem"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxCommand);

IdxCommandList::IdxCommandList() : LxMessageBase(Schema()) {}

// Gives a batch of commands a module and type, 48 and 81, which a single IdxCommand does not have.
const MessageSchema& IdxCommandList::Schema() {
  static const MessageSchema schema{"Indexing::IdxCommandList", 0x30ff9bac, 48, 81, {
      {kCommands, 1, "commands", FieldKind::MessageList, "Indexing::IdxCommand"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxCommandList);

IdxItem::IdxItem() : LxMessageBase(Schema()) {}

// Joins the two halves of an indexed item: file-level data in fsItem and the nested metadata tree.
// A display name, for instance, is reached through metadata, then itemMeta, then displayName.
// Ordinal 2 is not used.
const MessageSchema& IdxItem::Schema() {
  static const MessageSchema schema{"Indexing::IdxItem", 0x305e7716, 0, 0, {
      {kFsItem, 1, "fsItem", FieldKind::Message, "Indexing::FSItem"},
      {kMetadata, 3, "metadata", FieldKind::Message, "IdxMetadata::IdxMetaData"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxItem);

IdxLiveUpdateReq::IdxLiveUpdateReq() : LxMessageBase(Schema()) {}

// Has room for several kinds of work at once: a browse request, tags and commands. The commands
// are the same IdxCommand messages that IdxCommandList holds, so a change to that class affects
// both.
const MessageSchema& IdxLiveUpdateReq::Schema() {
  // This type belongs to the request and is separate from the type inside each nested command.
  // IdxCmdType describes the latter, so its values should not be assumed here.
  static const MessageSchema schema{"Indexing::IdxLiveUpdateReq", 0x30736413, 0, 0, {
      {kType, 1, "type", FieldKind::Int32, nullptr},
      {kDatabase, 2, "database", FieldKind::Message, "databrowse::DatabaseInfo"},
      {kTxnId, 3, "txnId", FieldKind::Int64, nullptr},
      {kDbGroup, 4, "dbGroup", FieldKind::Text, nullptr},
      {kAppType, 5, "appType", FieldKind::UInt32, nullptr},
      {kBrowseRequest, 6, "browseRequest", FieldKind::Message, "databrowse::BrowseRequest"},
      {kTags, 7, "tags", FieldKind::MessageList, "Indexing::IdxLiveUpdateTag"},
      {kCommands, 9, "commands", FieldKind::MessageList, "Indexing::IdxCommand"},
      {kStreamName, 14, "streamName", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxLiveUpdateReq);

IdxLiveUpdateResp::IdxLiveUpdateResp() : LxMessageBase(Schema()) {}

// Repeats txnId and dbGroup from the request in the same kinds but at other ordinals: txnId is 3
// there and 4 here, dbGroup is 4 there and 2 here. Copy them by the constants of each class and
// not by ordinal.
const MessageSchema& IdxLiveUpdateResp::Schema() {
  static const MessageSchema schema{"Indexing::IdxLiveUpdateResp", 0x30e8ce89, 48, 55, {
      {kStatus, 1, "status", FieldKind::Int64, nullptr},
      {kDbGroup, 2, "dbGroup", FieldKind::Text, nullptr},
      {kDbName, 3, "dbName", FieldKind::Text, nullptr},
      {kTxnId, 4, "txnId", FieldKind::Int64, nullptr},
      {kRespType, 5, "respType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxLiveUpdateResp);

IdxLiveUpdateTag::IdxLiveUpdateTag() : LxMessageBase(Schema()) {}

// Ties one contentId to a list of tags. Different tags for two items therefore take two entries in
// the request's tags list.
const MessageSchema& IdxLiveUpdateTag::Schema() {
  static const MessageSchema schema{"Indexing::IdxLiveUpdateTag", 0x304668f4, 0, 0, {
      {kContentId, 1, "contentId", FieldKind::Text, nullptr},
      {kTags, 2, "tags", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxLiveUpdateTag);

IdxReconstructionInfo::IdxReconstructionInfo() : LxMessageBase(Schema()) {}

// Used by both PlayBackReq and IdxReconstructionReq, so a changed row alters both requests.
const MessageSchema& IdxReconstructionInfo::Schema() {
  // fromTime and toTime are UInt32 but recoveryPoint is Int32: 3000000000 fits the first two and
  // overflows the third. recoveryPointJobId is Int64, while jobId in StreamInfo is UInt64.
  static const MessageSchema schema{"Indexing::IdxReconstructionInfo", 0x30a24d2e, 0, 0, {
      {kDatabase, 1, "database", FieldKind::Message, "databrowse::DatabaseInfo"},
      {kDbGroup, 2, "dbGroup", FieldKind::Text, nullptr},
      {kFromTime, 3, "fromTime", FieldKind::UInt32, nullptr},
      {kToTime, 4, "toTime", FieldKind::UInt32, nullptr},
      {kRecoveryPoint, 5, "recoveryPoint", FieldKind::Int32, nullptr},
      {kRecoveryPointJobId, 6, "recoveryPointJobId", FieldKind::Int64, nullptr},
      {kMailboxGuids, 7, "mailboxGuids", FieldKind::TextList, nullptr},
      {kSubclients, 8, "subclients", FieldKind::MessageList, "KwEntities::SubClientEntity"},
      {kAppType, 9, "appType", FieldKind::UInt32, nullptr},
      {kIndexServerClientId, 10, "indexServerClientId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxReconstructionInfo);

IdxPruningReq::IdxPruningReq() : LxMessageBase(Schema()) {}

// clientId is the sole selector, so the message cannot narrow the request to one database or time
// range.
const MessageSchema& IdxPruningReq::Schema() {
  static const MessageSchema schema{"Indexing::IdxPruningReq", 0x30d7e1a4, 0, 0, {
      {kClientId, 1, "clientId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxPruningReq);

IdxReconstructionReq::IdxReconstructionReq() : LxMessageBase(Schema()) {}

// Wraps the reconstruction details alone. PlayBackReq carries the same nested message at ordinal
// 6, next to a reconTaskId that this request has no field for.
const MessageSchema& IdxReconstructionReq::Schema() {
  static const MessageSchema schema{"Indexing::IdxReconstructionReq", 0x3014f123, 0, 0, {
      {kReconstruction, 1, "reconstruction", FieldKind::Message, "Indexing::IdxReconstructionInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxReconstructionReq);

JobCommit::JobCommit() : LxMessageBase(Schema()) {}

// Counts are kept per entry and there is no total field; a total has to be summed from numLogFiles
// over the list.
const MessageSchema& JobCommit::Schema() {
  static const MessageSchema schema{"Indexing::JobCommit", 0x30219a2b, 0, 0, {
      {kStreamFilesCounts, 1, "streamFilesCounts", FieldKind::MessageList, "Indexing::StreamFilesCount"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(JobCommit);

LogHeader::LogHeader() : LxMessageBase(Schema()) {}

// Nests the full StreamInfo, so job, application and database details are read through streamInfo
// and are not fields of the header.
const MessageSchema& LogHeader::Schema() {
  static const MessageSchema schema{"Indexing::LogHeader", 0x302f0ed1, 0, 0, {
      {kStreamInfo, 1, "streamInfo", FieldKind::Message, "Indexing::StreamInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(LogHeader);

OneDriveIdxStatsReq::OneDriveIdxStatsReq() : LxMessageBase(Schema()) {}

// Type numbers have to be looked up and not worked out: this class has 357, next to 356 for
// PopulateIdxStatsReq, but the other three requests in that message have 390, 391 and 392.
const MessageSchema& OneDriveIdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::OneDriveIdxStatsReq", 0x30c43654, 48, 357, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kStatsType, 2, "statsType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(OneDriveIdxStatsReq);

PlayBackReq::PlayBackReq() : LxMessageBase(Schema()) {}

// streamInfo and reconstruction can both name a database and a dbGroup. The table does not say
// which one counts for a given requestType, so code that fills or reads the message has to decide
// that.
const MessageSchema& PlayBackReq::Schema() {
  static const MessageSchema schema{"Indexing::PlayBackReq", 0x30446f06, 0, 0, {
      {kRequestType, 1, "requestType", FieldKind::Int64, nullptr},
      {kPath, 2, "path", FieldKind::Text, nullptr},
      {kStreamInfo, 3, "streamInfo", FieldKind::Message, "Indexing::StreamInfo"},
      {kContext, 4, "context", FieldKind::UInt32, nullptr},
      {kReconTaskId, 5, "reconTaskId", FieldKind::UInt32, nullptr},
      {kReconstruction, 6, "reconstruction", FieldKind::Message, "Indexing::IdxReconstructionInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PlayBackReq);

PopulateIdxStatsReq::PopulateIdxStatsReq() : LxMessageBase(Schema()) {}

// A list row names one element class, so each kind of statistics has its own list, and a further
// kind needs a new row and constant. appType is Int64 here but UInt32 in the other messages that
// have it, so passing it on narrows it.
const MessageSchema& PopulateIdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::PopulateIdxStatsReq", 0x30d0a0b5, 48, 356, {
      {kAppType, 1, "appType", FieldKind::Int64, nullptr},
      {kOneDriveStats, 2, "oneDriveStats", FieldKind::MessageList, "Indexing::OneDriveIdxStatsReq"},
      {kSharePointStats, 3, "sharePointStats", FieldKind::MessageList, "Indexing::SharePointIdxStatsReq"},
      {kDynamics365Stats, 4, "dynamics365Stats", FieldKind::MessageList, "Indexing::Dynamic365IdxStatsReq"},
      {kTeamsStats, 5, "teamsStats", FieldKind::MessageList, "Indexing::TeamsIdxStatsReq"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PopulateIdxStatsReq);

RollOverTLogsISReq::RollOverTLogsISReq() : LxMessageBase(Schema()) {}

// Ordinals start at 2; dbGroup must not be renumbered to 1 because it comes first. dbName has
// ordinal 3 both here and in IdxLiveUpdateResp.
const MessageSchema& RollOverTLogsISReq::Schema() {
  static const MessageSchema schema{"Indexing::RollOverTLogsISReq", 0x309a9e67, 0, 0, {
      {kDbGroup, 2, "dbGroup", FieldKind::Text, nullptr},
      {kDbName, 3, "dbName", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RollOverTLogsISReq);

RollOverTLogsISResp::RollOverTLogsISResp() : LxMessageBase(Schema()) {}

// Both times are UInt32 and end at 4294967295. jobTime in DbJobInfo is Int64, so a value taken
// from there has to be checked against that limit first.
const MessageSchema& RollOverTLogsISResp::Schema() {
  static const MessageSchema schema{"Indexing::RollOverTLogsISResp", 0x30e59256, 48, 386, {
      {kFirstJobTime, 1, "firstJobTime", FieldKind::UInt32, nullptr},
      {kTlogTimestamp, 2, "tlogTimestamp", FieldKind::UInt32, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RollOverTLogsISResp);

SharePointIdxStatsReq::SharePointIdxStatsReq() : LxMessageBase(Schema()) {}

const MessageSchema& SharePointIdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::SharePointIdxStatsReq", 0x30a00111, 48, 391, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kStatsType, 2, "statsType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SharePointIdxStatsReq);

StreamFilesCount::StreamFilesCount() : LxMessageBase(Schema()) {}

// part is text and not a number, so comparing parts as stored puts "10" before "9". The count
// itself is Int64.
const MessageSchema& StreamFilesCount::Schema() {
  static const MessageSchema schema{"Indexing::StreamFilesCount", 0x30b02f9f, 0, 0, {
      {kStreamId, 1, "streamId", FieldKind::Text, nullptr},
      {kView, 2, "view", FieldKind::Text, nullptr},
      {kPart, 3, "part", FieldKind::Text, nullptr},
      {kNumLogFiles, 4, "numLogFiles", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StreamFilesCount);

StreamInfo::StreamInfo() : LxMessageBase(Schema()) {}

// Shared by LogHeader and PlayBackReq, so a row changed here changes what both the log header and
// the playback request carry.
const MessageSchema& StreamInfo::Schema() {
  // deploymentNumber is UInt32 here but Int64 in AgedAfile, so a negative or larger value from
  // there has no equal here. flags is Int64, while flags in FSItem is UInt32.
  static const MessageSchema schema{"Indexing::StreamInfo", 0x300e3fd2, 0, 0, {
      {kJobId, 1, "jobId", FieldKind::UInt64, nullptr},
      {kClientName, 2, "clientName", FieldKind::Text, nullptr},
      {kJobType, 3, "jobType", FieldKind::UInt32, nullptr},
      {kAppType, 4, "appType", FieldKind::UInt32, nullptr},
      {kAppGuid, 5, "appGuid", FieldKind::Text, nullptr},
      {kDbGroup, 6, "dbGroup", FieldKind::Text, nullptr},
      {kDatabase, 7, "database", FieldKind::Message, "databrowse::DatabaseInfo"},
      {kStreamId, 8, "streamId", FieldKind::Text, nullptr},
      {kFlags, 9, "flags", FieldKind::Int64, nullptr},
      {kDeploymentNumber, 10, "deploymentNumber", FieldKind::UInt32, nullptr},
      {kBackupType, 11, "backupType", FieldKind::UInt32, nullptr},
      {kStartTime, 12, "startTime", FieldKind::UInt32, nullptr},
      {kEndTime, 13, "endTime", FieldKind::UInt32, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StreamInfo);

TeamsIdxStatsReq::TeamsIdxStatsReq() : LxMessageBase(Schema()) {}

// Element of teamsStats in PopulateIdxStatsReq. As its rows equal those of the other appId
// requests, the class string in that list row is what marks an entry as a Teams one.
const MessageSchema& TeamsIdxStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::TeamsIdxStatsReq", 0x307dd7d5, 48, 392, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kStatsType, 2, "statsType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(TeamsIdxStatsReq);

UpdateCloudLaptopStatsReq::UpdateCloudLaptopStatsReq() : LxMessageBase(Schema()) {}

// The sizes are signed, unlike size in FSItem, which is UInt64. The table therefore admits
// negative sizes, and code that needs a real byte count has to check for them.
const MessageSchema& UpdateCloudLaptopStatsReq::Schema() {
  static const MessageSchema schema{"Indexing::UpdateCloudLaptopStatsReq", 0x30abe4f4, 0, 0, {
      {kAppGuid, 1, "appGuid", FieldKind::Text, nullptr},
      {kAppSize, 2, "appSize", FieldKind::Int64, nullptr},
      {kBackupSize, 3, "backupSize", FieldKind::Int64, nullptr},
      {kLastBackupTime, 4, "lastBackupTime", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(UpdateCloudLaptopStatsReq);

}  // namespace Indexing
