/*
 * Defines a summary message with two counts and two lists, one of headers and one of file sizes;
 * both element classes carry a fileName. Each class builds its schema on first use, and its
 * registrar does so at load time.
 */
#include "platform/messages/restore_vector.h"

#include "platform/messages/message_class.h"

namespace Indexing {

RestoreVectorHeader::RestoreVectorHeader() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreVectorHeader::Schema() {
  // Module and type are 0 in all three schemas here, so that pair can't tell the classes apart;
  // the name and the hash do.
  static const MessageSchema schema{"Indexing::RestoreVectorHeader", 0x30f1a201, 0, 0, {
      {kNumRecords, 1, "numRecords", FieldKind::Int64, nullptr},
      {kAfileId, 2, "afileId", FieldKind::Int64, nullptr},
      {kAfileOffset, 3, "afileOffset", FieldKind::Int64, nullptr},
      {kAppSize, 4, "appSize", FieldKind::Int64, nullptr},
      {kPlexaId, 5, "plexaId", FieldKind::Int64, nullptr},
      {kFileName, 6, "fileName", FieldKind::Text, nullptr},
      {kNumRecordsWithoutBit3, 7, "numRecordsWithoutBit3", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreVectorHeader);

RestoreVectorSize::RestoreVectorSize() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreVectorSize::Schema() {
  static const MessageSchema schema{"Indexing::RestoreVectorSize", 0x30f1a202, 0, 0, {
      {kFileName, 1, "fileName", FieldKind::Text, nullptr},
      {kFileSize, 2, "fileSize", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreVectorSize);

RestoreVectorInfo::RestoreVectorInfo() : LxMessageBase(Schema()) {}

const MessageSchema& RestoreVectorInfo::Schema() {
  // The last column names a list's element class as a string the compiler doesn't check. It must
  // equal the name in that class's own schema, so a rename has to change both.
  static const MessageSchema schema{"Indexing::RestoreVectorInfo", 0x30f1a203, 0, 0, {
      {kNumFiles, 1, "numFiles", FieldKind::Int64, nullptr},
      {kNumRecords, 2, "numRecords", FieldKind::Int64, nullptr},
      {kHeaders, 3, "headers", FieldKind::MessageList, "Indexing::RestoreVectorHeader"},
      {kFileSizes, 4, "fileSizes", FieldKind::MessageList, "Indexing::RestoreVectorSize"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RestoreVectorInfo);

}  // namespace Indexing
