// Message classes of the App namespace: application-manager requests and
// replies: generic responses, index-gateway items and requests.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace App {

// App::ExchSubclientInfo: class hash 0x1e46459f.
class ExchSubclientInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xa4b486;  // 1 appId: int64
  static constexpr uint32_t kNoTypeOneStats = 0xef429a;  // 2 noTypeOneStats: int64
  static constexpr uint32_t kBackupSetGuid = 0xe8cdc9;  // 3 backupSetGuid: text

  ExchSubclientInfo();
  static const MessageSchema& Schema();
};

// App::ExchangeIdxReparationReq: class hash 0x1e14f6b0.
class ExchangeIdxReparationReq : public LxMessageBase {
 public:
  static constexpr uint32_t kOperation = 0x8e8a01;  // 1 operation: int64
  static constexpr uint32_t kJobId = 0x9a9b8;  // 2 jobId: int64
  static constexpr uint32_t kSubclients = 0xd33f1e;  // 3 subclients: list of App::ExchSubclientInfo

  ExchangeIdxReparationReq();
  static const MessageSchema& Schema();
};

// App::GenericAsyncResp: class hash 0x1eb408a6.
class GenericAsyncResp : public LxMessageBase {
 public:
  static constexpr uint32_t kStatus = 0xcdcff2;  // 1 status: int64
  static constexpr uint32_t kOperationId = 0x96b9f9;  // 2 operationId: int64
  static constexpr uint32_t kErrorCode = 0x9cb015;  // 3 errorCode: int64

  GenericAsyncResp();
  static const MessageSchema& Schema();
};

// App::GenericResp: class hash 0x1ef2be27, module 30, type 1595.
class GenericResp : public LxMessageBase {
 public:
  static constexpr uint32_t kErrorCode = 0x9cb015;  // 1 errorCode: int64
  static constexpr uint32_t kErrorMessage = 0xb7ecdf;  // 2 errorMessage: text

  GenericResp();
  static const MessageSchema& Schema();
};

// App::KWCentralIndexItem: class hash 0x1eb2eba3, module 30, type 492.
class KWCentralIndexItem : public LxMessageBase {
 public:
  static constexpr uint32_t kValue = 0xb71b84;  // 6 value: message App::NameValueMaps
  static constexpr uint32_t kKey = 0x309689;  // 7 key: text
  static constexpr uint32_t kDataType = 0xb199e4;  // 8 dataType: int64
  static constexpr uint32_t kSelector = 0xb6d2ba;  // 9 selector: message App::NameValueMaps

  KWCentralIndexItem();
  static const MessageSchema& Schema();
};

// App::KWCentralIndexItemReq: class hash 0x1e2c8dfb, module 30, type 494.
class KWCentralIndexItemReq : public LxMessageBase {
 public:
  static constexpr uint32_t kItems = 0x52820e;  // 1 items: list of App::KWCentralIndexItem
  static constexpr uint32_t kApp = 0x8b7f1c;  // 2 app: message KwEntities::GenericEntity
  static constexpr uint32_t kRequestType = 0xbc38bb;  // 4 requestType: int64
  static constexpr uint32_t kJobId = 0x9a9b8;  // 5 jobId: int64
  static constexpr uint32_t kCollectType = 0x76bf84;  // 6 collectType: int64
  static constexpr uint32_t kLogPath = 0x74946f;  // 7 logPath: text
  static constexpr uint32_t kRequestId = 0xb79c79;  // 8 requestId: text
  static constexpr uint32_t kOptions = 0xa30eae;  // 9 options: message App::KWCentralIndexOptions
  static constexpr uint32_t kRecoveryPoint = 0xb65afb;  // 10 recoveryPoint: message App::KWRecoveryPointInfo

  KWCentralIndexItemReq();
  static const MessageSchema& Schema();
};

// App::KWCentralIndexItemResp: class hash 0x1e653213, module 30, type 495.
class KWCentralIndexItemResp : public LxMessageBase {
 public:
  static constexpr uint32_t kError = 0xc4d208;  // 1 error: message App::GenericResp

  KWCentralIndexItemResp();
  static const MessageSchema& Schema();
};

// App::KWCentralIndexOptions: class hash 0x1e35c68e, module 30, type 1638.
class KWCentralIndexOptions : public LxMessageBase {
 public:
  static constexpr uint32_t kFlag = 0x8e1ba3;  // 1 flag: int64
  static constexpr uint32_t kRunningJob = 0x76aeb0;  // 2 runningJob: int64
  static constexpr uint32_t kOptimizedSynthFull = 0x7da68;  // 3 optimizedSynthFull: int64
  static constexpr uint32_t kRoutingPrefix = 0x7c7b9;  // 4 routingPrefix: text
  static constexpr uint32_t kCoreType = 0x27cb79;  // 5 coreType: int64

  KWCentralIndexOptions();
  static const MessageSchema& Schema();
};

// App::KWExchangeIndexItem: class hash 0x1eabec35.
class KWExchangeIndexItem : public LxMessageBase {
 public:
  static constexpr uint32_t kValue = 0xb71b84;  // 1 value: message App::NameValueMaps

  KWExchangeIndexItem();
  static const MessageSchema& Schema();
};

// App::KWExchangeIndexItemReq: class hash 0x1e9e1cc6.
class KWExchangeIndexItemReq : public LxMessageBase {
 public:
  static constexpr uint32_t kItems = 0x52820e;  // 1 items: list of App::KWExchangeIndexItem
  static constexpr uint32_t kSubclient = 0x8b7f1c;  // 2 subclient: message KwEntities::GenericEntity
  static constexpr uint32_t kUser = 0x36ebcb;  // 3 user: message KwEntities::GenericEntity
  static constexpr uint32_t kClient = 0xa907ce;  // 4 client: message KwEntities::GenericEntity
  static constexpr uint32_t kRuleValue = 0xf9b579;  // 5 ruleValue: int64
  static constexpr uint32_t kNegativeDays = 0xe2a5ef;  // 6 negativeDays: int64
  static constexpr uint32_t kOptionA = 0x55c431;  // 7 optionA: int64
  static constexpr uint32_t kOptionB = 0x173d03;  // 8 optionB: int64
  static constexpr uint32_t kOptionC = 0x5be6c7;  // 9 optionC: int64

  KWExchangeIndexItemReq();
  static const MessageSchema& Schema();
};

// App::KWRecoveryPointInfo: class hash 0x1ea64e98.
class KWRecoveryPointInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kRecoveryPointId = 0x8b9176;  // 1 recoveryPointId: int64

  KWRecoveryPointInfo();
  static const MessageSchema& Schema();
};

// App::MigratePSTMbxInfo: class hash 0x1ebf0d07, module 30, type 2254.
class MigratePSTMbxInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kAppId = 0xf00001;  // 1 appId: int64
  static constexpr uint32_t kJobId = 0xf00002;  // 2 jobId: int64
  static constexpr uint32_t kFlag = 0xf00004;  // 4 flag: int64
  static constexpr uint32_t kMailboxes = 0xf00005;  // 5 mailboxes: list of App::PSTMbxInfo

  MigratePSTMbxInfo();
  static const MessageSchema& Schema();
};

// App::NameValueMap: class hash 0x1ed9d1f6, module 30, type 490.
class NameValueMap : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text
  static constexpr uint32_t kValue = 0xac9171;  // 2 value: text
  static constexpr uint32_t kValues = 0xe59d22;  // 3 values: list of texts

  NameValueMap();
  static const MessageSchema& Schema();
};

// App::NameValueMaps: class hash 0x1e606d3d, module 30, type 491.
class NameValueMaps : public LxMessageBase {
 public:
  static constexpr uint32_t kNameValues = 0x7caf8d;  // 1 nameValues: list of App::NameValueMap

  NameValueMaps();
  static const MessageSchema& Schema();
};

// App::PSTMbxInfo: class hash 0x1e89f71a, module 30, type 2253.
class PSTMbxInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kOwnerText = 0xf00001;  // 1 ownerText: text
  static constexpr uint32_t kDisplayName = 0xf00002;  // 2 displayName: text
  static constexpr uint32_t kSmtpAddress = 0xf00003;  // 3 smtpAddress: text

  PSTMbxInfo();
  static const MessageSchema& Schema();
};

}  // namespace App

#pragma GCC visibility pop
