/*
 * Describes the messages that make up a browse reply, one static table per class, which the
 * constructor passes to LxMessageBase. BrowseResponse is the outer message, and the others hang
 * below it by class name, except RestoreResultMarker, which wraps a RestoreResultInfo of its own.
 * Field ids are 0xf00000 plus the ordinal throughout, so they repeat from class to class and must
 * be used with the class that declares them.
 */
#include "platform/messages/browse_response.h"

#include "platform/messages/message_class.h"

namespace databrowse {

AggregateResult::AggregateResult() : LxMessageBase(Schema()) {}

const MessageSchema& AggregateResult::Schema() {
  static const MessageSchema schema{"databrowse::AggregateResult", 0x64a9e1d0, 0, 0, {
      {kAggrValue, 1, "aggrValue", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AggregateResult);

SyncPath::SyncPath() : LxMessageBase(Schema()) {}

const MessageSchema& SyncPath::Schema() {
  static const MessageSchema schema{"databrowse::SyncPath", 0x6422c7a1, 0, 0, {
      {kLinkPath, 1, "linkPath", FieldKind::Text, nullptr},
      {kTranslatedPath, 2, "translatedPath", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SyncPath);

SyncEncodedPaths::SyncEncodedPaths() : LxMessageBase(Schema()) {}

const MessageSchema& SyncEncodedPaths::Schema() {
  // kSyncPaths exists twice: here it is 0xf00001 and a list of SyncPath, while in BrowseResponse
  // it is 0xf00009 and a single message of this class. A reader goes through both to reach a path.
  static const MessageSchema schema{"databrowse::SyncEncodedPaths", 0x64b3d8e2, 0, 0, {
      {kSyncPaths, 1, "syncPaths", FieldKind::MessageList, "databrowse::SyncPath"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SyncEncodedPaths);

LogicalMedia::LogicalMedia() : LxMessageBase(Schema()) {}

const MessageSchema& LogicalMedia::Schema() {
  // The element class BrowseData is given only by name, so this file needs no include for it.
  static const MessageSchema schema{"databrowse::LogicalMedia", 0x64c1f0a3, 0, 0, {
      {kAfileId, 1, "afileId", FieldKind::Int64, nullptr},
      {kPrediction, 2, "prediction", FieldKind::MessageList, "databrowse::BrowseData"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(LogicalMedia);

RestoreResultAfile::RestoreResultAfile() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreResultAfile::Schema() {
  static const MessageSchema schema{"databrowse::RestoreResultAfile", 0x64e8f7c6, 0, 0, {
      {kAfileId, 1, "afileId", FieldKind::Int64, nullptr},
      {kNumItems, 2, "numItems", FieldKind::Int64, nullptr},
      {kFirstPath, 3, "firstPath", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreResultAfile);

RestoreResultInfo::RestoreResultInfo() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreResultInfo::Schema() {
  // kNumItems has the same id, 0xf00002, as in RestoreResultAfile, but belongs to the whole answer
  // here and to one archive file there.
  static const MessageSchema schema{"databrowse::RestoreResultInfo", 0x64f90ad7, 0, 0, {
      {kCacheDir, 1, "cacheDir", FieldKind::Text, nullptr},
      {kNumItems, 2, "numItems", FieldKind::Int64, nullptr},
      {kAfiles, 3, "afiles", FieldKind::MessageList, "databrowse::RestoreResultAfile"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreResultInfo);

RestoreResultMarker::RestoreResultMarker() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreResultMarker::Schema() {
  // The summary has the same class as BrowseResponse::kRestoreResults, so a change to
  // RestoreResultInfo alters both the cached marker and the reply.
  static const MessageSchema schema{"databrowse::RestoreResultMarker", 0x64c3a9e5, 0, 0, {
      {kRequestDigest, 1, "requestDigest", FieldKind::Text, nullptr},
      {kSummary, 2, "summary", FieldKind::Message, "databrowse::RestoreResultInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreResultMarker);

BrowseResponse::BrowseResponse() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseResponse::Schema() {
  // Ids are hexadecimal and ordinals decimal, so ordinal 10 is 0xf0000a and 18 is 0xf00012. The
  // response type does not equal the ordinal of the part it announces:
  // BROWSE_RESPONSE_RESTORE_RESULTS is 11, but kRestoreResults is field 15. The last four rows
  // describe one page of records: with firstRecord 200 and numRecords 100 it covers records 200 to
  // 299, since counting starts at 0.
  static const MessageSchema schema{"databrowse::BrowseResponse", 0x64d6e5b4, 0, 0, {
      {kResponseType, 1, "responseType", FieldKind::Int64, nullptr},
      {kQueryId, 2, "queryId", FieldKind::Text, nullptr},
      {kSessionId, 3, "sessionId", FieldKind::Text, nullptr},
      {kReplyTag, 4, "replyTag", FieldKind::Text, nullptr},
      {kBrowseData, 5, "browseData", FieldKind::MessageList, "databrowse::BrowseData"},
      {kAggrResults, 6, "aggrResults", FieldKind::MessageList, "databrowse::AggregateResult"},
      {kFacetResults, 7, "facetResults", FieldKind::Message, "databrowse::FacetResults"},
      {kLogicalMedia, 8, "logicalMedia", FieldKind::Message, "databrowse::LogicalMedia"},
      {kSyncPaths, 9, "syncPaths", FieldKind::Message, "databrowse::SyncEncodedPaths"},
      {kErrorCode, 10, "errorCode", FieldKind::Int64, nullptr},
      {kErrorMessage, 11, "errorMessage", FieldKind::Text, nullptr},
      {kEventMessageId, 12, "eventMessageId", FieldKind::Int64, nullptr},
      {kEventArgs, 13, "eventArgs", FieldKind::TextList, nullptr},
      {kRestoreVectorHeader, 14, "restoreVectorHeader", FieldKind::Text, nullptr},
      {kRestoreResults, 15, "restoreResults", FieldKind::Message, "databrowse::RestoreResultInfo"},
      {kRecordFile, 16, "recordFile", FieldKind::Text, nullptr},
      {kFirstRecord, 17, "firstRecord", FieldKind::Int64, nullptr},
      {kNumRecords, 18, "numRecords", FieldKind::Int64, nullptr},
      {kRecords, 19, "records", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseResponse);

}  // namespace databrowse
