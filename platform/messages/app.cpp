/*
 * Describes the App messages at run time: each class gets one table with its full name, class
 * hash, module and type numbers, and a row per field. The constructors hand that table to
 * LxMessageBase, so the classes declare no data members and a field is reached by its id. Messages
 * nest through class names given as text: a central index request lists items, an item holds
 * NameValueMaps, and that lists NameValueMap entries. Since these links are strings, the compiler
 * does not check their spelling, and the order of the classes here does not matter.
 */
#include "platform/messages/app.h"

#include "platform/messages/message_class.h"

namespace App {

// Schema() is static and touches no part of the object, so it may run here before the base class
// is constructed.
ExchSubclientInfo::ExchSubclientInfo() : LxMessageBase(Schema()) {}

const MessageSchema& ExchSubclientInfo::Schema() {
  // The local static is built on the first call, once even if threads race, so a message
  // constructed during another file's static initialization still finds a finished table. The two
  // zeros stand where other classes have their module and type numbers.
  static const MessageSchema schema{"App::ExchSubclientInfo", 0x1e46459f, 0, 0, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kNoTypeOneStats, 2, "noTypeOneStats", FieldKind::Int64, nullptr},
      {kBackupSetGuid, 3, "backupSetGuid", FieldKind::Text, nullptr},
  }};
  return schema;
}

// The macro gets the bare class name, so this line stays inside the namespace, where that name
// resolves.
IDX_REGISTER_MESSAGE(ExchSubclientInfo);

ExchangeIdxReparationReq::ExchangeIdxReparationReq() : LxMessageBase(Schema()) {}

const MessageSchema& ExchangeIdxReparationReq::Schema() {
  // The last column names the nested class: kSubclients is a list, so it gives the class of its
  // elements, while the int64 rows pass nullptr.
  static const MessageSchema schema{"App::ExchangeIdxReparationReq", 0x1e14f6b0, 0, 0, {
      {kOperation, 1, "operation", FieldKind::Int64, nullptr},
      {kJobId, 2, "jobId", FieldKind::Int64, nullptr},
      {kSubclients, 3, "subclients", FieldKind::MessageList, "App::ExchSubclientInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ExchangeIdxReparationReq);

GenericAsyncResp::GenericAsyncResp() : LxMessageBase(Schema()) {}

const MessageSchema& GenericAsyncResp::Schema() {
  // kErrorCode has the same id as in GenericResp, 0x9cb015, but ordinal 3 here and 1 there, so the
  // two replies cannot be read alike by ordinal.
  static const MessageSchema schema{"App::GenericAsyncResp", 0x1eb408a6, 0, 0, {
      {kStatus, 1, "status", FieldKind::Int64, nullptr},
      {kOperationId, 2, "operationId", FieldKind::Int64, nullptr},
      {kErrorCode, 3, "errorCode", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GenericAsyncResp);

GenericResp::GenericResp() : LxMessageBase(Schema()) {}

const MessageSchema& GenericResp::Schema() {
  // The id of errorMessage is 0xb7ecdf here and 0x9044d4 in Common::Ack, although name, ordinal
  // and kind agree. Use the constant of the class being read.
  static const MessageSchema schema{"App::GenericResp", 0x1ef2be27, 30, 1595, {
      {kErrorCode, 1, "errorCode", FieldKind::Int64, nullptr},
      {kErrorMessage, 2, "errorMessage", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GenericResp);

KWCentralIndexItem::KWCentralIndexItem() : LxMessageBase(Schema()) {}

const MessageSchema& KWCentralIndexItem::Schema() {
  // The ordinals begin at 6, so a row's position is not its ordinal: value is the first row but
  // has number 6.
  static const MessageSchema schema{"App::KWCentralIndexItem", 0x1eb2eba3, 30, 492, {
      {kValue, 6, "value", FieldKind::Message, "App::NameValueMaps"},
      {kKey, 7, "key", FieldKind::Text, nullptr},
      {kDataType, 8, "dataType", FieldKind::Int64, nullptr},
      {kSelector, 9, "selector", FieldKind::Message, "App::NameValueMaps"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWCentralIndexItem);

KWCentralIndexItemReq::KWCentralIndexItemReq() : LxMessageBase(Schema()) {}

const MessageSchema& KWCentralIndexItemReq::Schema() {
  // The ordinals go from 2 to 4, with no row for 3. kJobId shares its id with
  // ExchangeIdxReparationReq, where its ordinal is 2 instead of 5.
  static const MessageSchema schema{"App::KWCentralIndexItemReq", 0x1e2c8dfb, 30, 494, {
      {kItems, 1, "items", FieldKind::MessageList, "App::KWCentralIndexItem"},
      {kApp, 2, "app", FieldKind::Message, "KwEntities::GenericEntity"},
      {kRequestType, 4, "requestType", FieldKind::Int64, nullptr},
      {kJobId, 5, "jobId", FieldKind::Int64, nullptr},
      {kCollectType, 6, "collectType", FieldKind::Int64, nullptr},
      {kLogPath, 7, "logPath", FieldKind::Text, nullptr},
      {kRequestId, 8, "requestId", FieldKind::Text, nullptr},
      {kOptions, 9, "options", FieldKind::Message, "App::KWCentralIndexOptions"},
      {kRecoveryPoint, 10, "recoveryPoint", FieldKind::Message, "App::KWRecoveryPointInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWCentralIndexItemReq);

KWCentralIndexItemResp::KWCentralIndexItemResp() : LxMessageBase(Schema()) {}

const MessageSchema& KWCentralIndexItemResp::Schema() {
  // The error code is one level down: a reader first gets the kError message and then reads
  // GenericResp::kErrorCode from that.
  static const MessageSchema schema{"App::KWCentralIndexItemResp", 0x1e653213, 30, 495, {
      {kError, 1, "error", FieldKind::Message, "App::GenericResp"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWCentralIndexItemResp);

KWCentralIndexOptions::KWCentralIndexOptions() : LxMessageBase(Schema()) {}

const MessageSchema& KWCentralIndexOptions::Schema() {
  static const MessageSchema schema{"App::KWCentralIndexOptions", 0x1e35c68e, 30, 1638, {
      {kFlag, 1, "flag", FieldKind::Int64, nullptr},
      {kRunningJob, 2, "runningJob", FieldKind::Int64, nullptr},
      {kOptimizedSynthFull, 3, "optimizedSynthFull", FieldKind::Int64, nullptr},
      {kRoutingPrefix, 4, "routingPrefix", FieldKind::Text, nullptr},
      {kCoreType, 5, "coreType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWCentralIndexOptions);

KWExchangeIndexItem::KWExchangeIndexItem() : LxMessageBase(Schema()) {}

const MessageSchema& KWExchangeIndexItem::Schema() {
  static const MessageSchema schema{"App::KWExchangeIndexItem", 0x1eabec35, 0, 0, {
      {kValue, 1, "value", FieldKind::Message, "App::NameValueMaps"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWExchangeIndexItem);

KWExchangeIndexItemReq::KWExchangeIndexItemReq() : LxMessageBase(Schema()) {}

const MessageSchema& KWExchangeIndexItemReq::Schema() {
  // Subclient, user and client are all of class KwEntities::GenericEntity, so only the field id
  // tells which role an entity plays.
  static const MessageSchema schema{"App::KWExchangeIndexItemReq", 0x1e9e1cc6, 0, 0, {
      {kItems, 1, "items", FieldKind::MessageList, "App::KWExchangeIndexItem"},
      {kSubclient, 2, "subclient", FieldKind::Message, "KwEntities::GenericEntity"},
      {kUser, 3, "user", FieldKind::Message, "KwEntities::GenericEntity"},
      {kClient, 4, "client", FieldKind::Message, "KwEntities::GenericEntity"},
      {kRuleValue, 5, "ruleValue", FieldKind::Int64, nullptr},
      {kNegativeDays, 6, "negativeDays", FieldKind::Int64, nullptr},
      {kOptionA, 7, "optionA", FieldKind::Int64, nullptr},
      {kOptionB, 8, "optionB", FieldKind::Int64, nullptr},
      {kOptionC, 9, "optionC", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWExchangeIndexItemReq);

KWRecoveryPointInfo::KWRecoveryPointInfo() : LxMessageBase(Schema()) {}

const MessageSchema& KWRecoveryPointInfo::Schema() {
  static const MessageSchema schema{"App::KWRecoveryPointInfo", 0x1ea64e98, 0, 0, {
      {kRecoveryPointId, 1, "recoveryPointId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWRecoveryPointInfo);

MigratePSTMbxInfo::MigratePSTMbxInfo() : LxMessageBase(Schema()) {}

const MessageSchema& MigratePSTMbxInfo::Schema() {
  // Each id is 0xf00000 plus the ordinal, as in 5 giving 0xf00005 for kMailboxes; 3 is left out of
  // both. kJobId is thus 0xf00002, not the 0x9a9b8 of the index requests.
  static const MessageSchema schema{"App::MigratePSTMbxInfo", 0x1ebf0d07, 30, 2254, {
      {kAppId, 1, "appId", FieldKind::Int64, nullptr},
      {kJobId, 2, "jobId", FieldKind::Int64, nullptr},
      {kFlag, 4, "flag", FieldKind::Int64, nullptr},
      {kMailboxes, 5, "mailboxes", FieldKind::MessageList, "App::PSTMbxInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(MigratePSTMbxInfo);

NameValueMap::NameValueMap() : LxMessageBase(Schema()) {}

const MessageSchema& NameValueMap::Schema() {
  // A single text and a list of texts are separate fields with their own ids, so reading kValue
  // does not show what is stored under kValues.
  static const MessageSchema schema{"App::NameValueMap", 0x1ed9d1f6, 30, 490, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kValue, 2, "value", FieldKind::Text, nullptr},
      {kValues, 3, "values", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(NameValueMap);

NameValueMaps::NameValueMaps() : LxMessageBase(Schema()) {}

const MessageSchema& NameValueMaps::Schema() {
  // This wrapper lets one field of kind Message, such as an item's value or selector, hold many
  // named entries.
  static const MessageSchema schema{"App::NameValueMaps", 0x1e606d3d, 30, 491, {
      {kNameValues, 1, "nameValues", FieldKind::MessageList, "App::NameValueMap"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(NameValueMaps);

PSTMbxInfo::PSTMbxInfo() : LxMessageBase(Schema()) {}

const MessageSchema& PSTMbxInfo::Schema() {
  // These ids repeat those of MigratePSTMbxInfo, which lists this class: 0xf00002 is the display
  // name here and the job id there. An id means something only together with its class.
  static const MessageSchema schema{"App::PSTMbxInfo", 0x1e89f71a, 30, 2253, {
      {kOwnerText, 1, "ownerText", FieldKind::Text, nullptr},
      {kDisplayName, 2, "displayName", FieldKind::Text, nullptr},
      {kSmtpAddress, 3, "smtpAddress", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PSTMbxInfo);

}  // namespace App
