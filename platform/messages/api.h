// Message classes of the Api namespace: management-server API requests and
// replies.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace Api {

// Api::CIProps: class hash 0x76f803b1.
class CIProps : public LxMessageBase {
 public:
  static constexpr uint32_t kPreviewEnabled = 0x63bfbd;  // 1 previewEnabled: int64
  static constexpr uint32_t kValue = 0x82a75a;  // 2 value: int64

  CIProps();
  static const MessageSchema& Schema();
};

// Api::ExchangeRetentionInfo: class hash 0x765c0212.
class ExchangeRetentionInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kUsers = 0x18e719;  // 1 users: list of Api::ExchangeUserInfo
  static constexpr uint32_t kSubclient = 0xdd020b;  // 2 subclient: message KwEntities::GenericEntity
  static constexpr uint32_t kPolicy = 0x6da532;  // 3 policy: message Api::RetentionPolicy

  ExchangeRetentionInfo();
  static const MessageSchema& Schema();
};

// Api::ExchangeUserInfo: class hash 0x763a81de.
class ExchangeUserInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kUser = 0x36ebcb;  // 1 user: message KwEntities::GenericEntity
  static constexpr uint32_t kName = 0x5798be;  // 2 name: text
  static constexpr uint32_t kStatus = 0x7a25c4;  // 3 status: int64

  ExchangeUserInfo();
  static const MessageSchema& Schema();
};

// Api::GetExchangeIdxRetentionInfoReq: class hash 0x762b18b6.
class GetExchangeIdxRetentionInfoReq : public LxMessageBase {
 public:
  static constexpr uint32_t kKind = 0x8d1669;  // 1 kind: int64
  static constexpr uint32_t kIndexServerClient = 0x59f060;  // 2 indexServerClient: message KwEntities::GenericEntity
  static constexpr uint32_t kVirtualClient = 0x12f3cb;  // 3 virtualClient: message KwEntities::GenericEntity
  static constexpr uint32_t kSubclient = 0xdd020b;  // 4 subclient: message KwEntities::GenericEntity
  static constexpr uint32_t kPolicy = 0x6da532;  // 5 policy: message KwEntities::GenericEntity
  static constexpr uint32_t kCoreId = 0x414d1a;  // 6 coreId: int64
  static constexpr uint32_t kLastAssociationId = 0x24410;  // 7 lastAssociationId: int64
  static constexpr uint32_t kUsersPerBatch = 0xa7510f;  // 8 usersPerBatch: int64
  static constexpr uint32_t kPreviewFlag = 0x2be715;  // 9 previewFlag: int64

  GetExchangeIdxRetentionInfoReq();
  static const MessageSchema& Schema();
};

// Api::GetExchangeIdxRetentionInfoResp: class hash 0x7634b691.
class GetExchangeIdxRetentionInfoResp : public LxMessageBase {
 public:
  static constexpr uint32_t kStatus = 0xe86671;  // 1 status: message App::GenericResp
  static constexpr uint32_t kEntities = 0xb447c1;  // 2 entities: list of KwEntities::GenericEntity
  static constexpr uint32_t kSubclients = 0xd33f1e;  // 3 subclients: list of App::ExchSubclientInfo
  static constexpr uint32_t kCoreIds = 0xa744b4;  // 4 coreIds: list of integers
  static constexpr uint32_t kWebServerUrl = 0x990238;  // 5 webServerUrl: text
  static constexpr uint32_t kHasMore = 0x87650f;  // 6 hasMore: int64
  static constexpr uint32_t kLastAssociationId = 0x50549a;  // 7 lastAssociationId: int64
  static constexpr uint32_t kRequestOption = 0xf0ee5a;  // 8 requestOption: text
  static constexpr uint32_t kClient = 0x3017b7;  // 9 client: message KwEntities::GenericEntity
  static constexpr uint32_t kRetentionInfo = 0x82f8ec;  // 10 retentionInfo: message Api::ExchangeRetentionInfo

  GetExchangeIdxRetentionInfoResp();
  static const MessageSchema& Schema();
};

// Api::PolicyKindProps: class hash 0x762360f2.
class PolicyKindProps : public LxMessageBase {
 public:
  static constexpr uint32_t kCiProps = 0xe4f117;  // 1 ciProps: message Api::CIProps

  PolicyKindProps();
  static const MessageSchema& Schema();
};

// Api::RetentionPolicy: class hash 0x7675c8a5.
class RetentionPolicy : public LxMessageBase {
 public:
  static constexpr uint32_t kPolicyId = 0x9929ed;  // 1 policyId: int64
  static constexpr uint32_t kDetail = 0xbcb7ee;  // 2 detail: message Api::RetentionPolicyDetail

  RetentionPolicy();
  static const MessageSchema& Schema();
};

// Api::RetentionPolicyDetail: class hash 0x76306b6d.
class RetentionPolicyDetail : public LxMessageBase {
 public:
  static constexpr uint32_t kRule = 0xab21f0;  // 1 rule: message Api::RetentionRule
  static constexpr uint32_t kKind = 0xcb1448;  // 2 kind: int64
  static constexpr uint32_t kKindOneProps = 0x8c5894;  // 3 kindOneProps: message Api::PolicyKindProps
  static constexpr uint32_t kKindFourProps = 0x2ebb49;  // 4 kindFourProps: message Api::PolicyKindProps

  RetentionPolicyDetail();
  static const MessageSchema& Schema();
};

// Api::RetentionRule: class hash 0x768a154e.
class RetentionRule : public LxMessageBase {
 public:
  static constexpr uint32_t kDays = 0xadfc38;  // 1 days: int64
  static constexpr uint32_t kRuleType = 0x368f3a;  // 2 ruleType: int64
  static constexpr uint32_t kOptions = 0x1ac051;  // 3 options: message Api::RetentionRuleOptions

  RetentionRule();
  static const MessageSchema& Schema();
};

// Api::RetentionRuleOptions: class hash 0x7673b6dc.
class RetentionRuleOptions : public LxMessageBase {
 public:
  static constexpr uint32_t kOptionA = 0x697bb2;  // 1 optionA: int64
  static constexpr uint32_t kOptionBValue = 0xa6859e;  // 2 optionBValue: int64
  static constexpr uint32_t kOptionBPresent = 0x9fbad9;  // 3 optionBPresent: int64
  static constexpr uint32_t kOptionC = 0x179871;  // 4 optionC: int64

  RetentionRuleOptions();
  static const MessageSchema& Schema();
};

}  // namespace Api

#pragma GCC visibility pop
