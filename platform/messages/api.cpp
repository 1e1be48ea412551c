/*
 * Defines the Api message classes as static schema tables, with a constructor and a registration
 * for each class. The request and the response are the outermost messages; the response reaches
 * the retention classes through its retentionInfo field, which leads to users and a policy, then
 * to the policy's detail, rule and options. Nested classes are named by string, so the order of
 * definitions here does not matter, and some of the names belong to other namespaces. All the
 * schemas have module 0 and type 0, so these classes are found by name, XML name or class hash,
 * not by module and type.
 */
#include "platform/messages/api.h"

#include "platform/messages/message_class.h"

namespace Api {

// The base receives a reference to the function's static schema, so all instances of the class
// share one table.
CIProps::CIProps() : LxMessageBase(Schema()) {}

const MessageSchema& CIProps::Schema() {
  // Each row gives the field id, the ordinal, the XML name, the kind and, for message kinds, the
  // class of the nested message; scalar and text rows pass nullptr there.
  static const MessageSchema schema{"Api::CIProps", 0x76f803b1, 0, 0, {
      {kPreviewEnabled, 1, "previewEnabled", FieldKind::Int64, nullptr},
      {kValue, 2, "value", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CIProps);

ExchangeRetentionInfo::ExchangeRetentionInfo() : LxMessageBase(Schema()) {}

const MessageSchema& ExchangeRetentionInfo::Schema() {
  // Api::ExchangeUserInfo and Api::RetentionPolicy are defined further down; the strings stand in
  // for a compile-time reference. The compiler does not check them, so renaming a class means
  // changing its own schema and every row that names it.
  static const MessageSchema schema{"Api::ExchangeRetentionInfo", 0x765c0212, 0, 0, {
      {kUsers, 1, "users", FieldKind::MessageList, "Api::ExchangeUserInfo"},
      {kSubclient, 2, "subclient", FieldKind::Message, "KwEntities::GenericEntity"},
      {kPolicy, 3, "policy", FieldKind::Message, "Api::RetentionPolicy"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ExchangeRetentionInfo);

ExchangeUserInfo::ExchangeUserInfo() : LxMessageBase(Schema()) {}

const MessageSchema& ExchangeUserInfo::Schema() {
  // The user field is a nested entity, while name is plain text beside it. The status here is an
  // integer, unlike the status message of GetExchangeIdxRetentionInfoResp, and the two have
  // different ids.
  static const MessageSchema schema{"Api::ExchangeUserInfo", 0x763a81de, 0, 0, {
      {kUser, 1, "user", FieldKind::Message, "KwEntities::GenericEntity"},
      {kName, 2, "name", FieldKind::Text, nullptr},
      {kStatus, 3, "status", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ExchangeUserInfo);

GetExchangeIdxRetentionInfoReq::GetExchangeIdxRetentionInfoReq() : LxMessageBase(Schema()) {}

const MessageSchema& GetExchangeIdxRetentionInfoReq::Schema() {
  // A field id does not fix the class of its value. kPolicy is 0x6da532 both here and in
  // ExchangeRetentionInfo, but here it holds a KwEntities::GenericEntity and there an
  // Api::RetentionPolicy.
  static const MessageSchema schema{"Api::GetExchangeIdxRetentionInfoReq", 0x762b18b6, 0, 0, {
      {kKind, 1, "kind", FieldKind::Int64, nullptr},
      {kIndexServerClient, 2, "indexServerClient", FieldKind::Message, "KwEntities::GenericEntity"},
      {kVirtualClient, 3, "virtualClient", FieldKind::Message, "KwEntities::GenericEntity"},
      {kSubclient, 4, "subclient", FieldKind::Message, "KwEntities::GenericEntity"},
      {kPolicy, 5, "policy", FieldKind::Message, "KwEntities::GenericEntity"},
      {kCoreId, 6, "coreId", FieldKind::Int64, nullptr},
      {kLastAssociationId, 7, "lastAssociationId", FieldKind::Int64, nullptr},
      {kUsersPerBatch, 8, "usersPerBatch", FieldKind::Int64, nullptr},
      {kPreviewFlag, 9, "previewFlag", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GetExchangeIdxRetentionInfoReq);

GetExchangeIdxRetentionInfoResp::GetExchangeIdxRetentionInfoResp() : LxMessageBase(Schema()) {}

const MessageSchema& GetExchangeIdxRetentionInfoResp::Schema() {
  // Field constants belong to their own class even when names agree: kLastAssociationId is
  // 0x50549a here and 0x24410 in the request, so carrying the value from a response to a request
  // needs both constants. For the list kinds, the class named in the row is that of one element;
  // coreIds is a list of plain integers and names none.
  static const MessageSchema schema{"Api::GetExchangeIdxRetentionInfoResp", 0x7634b691, 0, 0, {
      {kStatus, 1, "status", FieldKind::Message, "App::GenericResp"},
      {kEntities, 2, "entities", FieldKind::MessageList, "KwEntities::GenericEntity"},
      {kSubclients, 3, "subclients", FieldKind::MessageList, "App::ExchSubclientInfo"},
      {kCoreIds, 4, "coreIds", FieldKind::IntList, nullptr},
      {kWebServerUrl, 5, "webServerUrl", FieldKind::Text, nullptr},
      {kHasMore, 6, "hasMore", FieldKind::Int64, nullptr},
      {kLastAssociationId, 7, "lastAssociationId", FieldKind::Int64, nullptr},
      {kRequestOption, 8, "requestOption", FieldKind::Text, nullptr},
      {kClient, 9, "client", FieldKind::Message, "KwEntities::GenericEntity"},
      {kRetentionInfo, 10, "retentionInfo", FieldKind::Message, "Api::ExchangeRetentionInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GetExchangeIdxRetentionInfoResp);

PolicyKindProps::PolicyKindProps() : LxMessageBase(Schema()) {}

const MessageSchema& PolicyKindProps::Schema() {
  // Adds a level of nesting: the CIProps values are reached through ciProps, not directly from the
  // policy detail.
  static const MessageSchema schema{"Api::PolicyKindProps", 0x762360f2, 0, 0, {
      {kCiProps, 1, "ciProps", FieldKind::Message, "Api::CIProps"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PolicyKindProps);

RetentionPolicy::RetentionPolicy() : LxMessageBase(Schema()) {}

const MessageSchema& RetentionPolicy::Schema() {
  // Holds only the id at this level; the rule and the kind are inside detail.
  static const MessageSchema schema{"Api::RetentionPolicy", 0x7675c8a5, 0, 0, {
      {kPolicyId, 1, "policyId", FieldKind::Int64, nullptr},
      {kDetail, 2, "detail", FieldKind::Message, "Api::RetentionPolicyDetail"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RetentionPolicy);

RetentionPolicyDetail::RetentionPolicyDetail() : LxMessageBase(Schema()) {}

const MessageSchema& RetentionPolicyDetail::Schema() {
  // kindOneProps and kindFourProps share the class Api::PolicyKindProps, so only the field id and
  // the XML name tell them apart. The schema does not link either of them to the value of kind;
  // code that fills or reads a detail has to keep them in step.
  static const MessageSchema schema{"Api::RetentionPolicyDetail", 0x76306b6d, 0, 0, {
      {kRule, 1, "rule", FieldKind::Message, "Api::RetentionRule"},
      {kKind, 2, "kind", FieldKind::Int64, nullptr},
      {kKindOneProps, 3, "kindOneProps", FieldKind::Message, "Api::PolicyKindProps"},
      {kKindFourProps, 4, "kindFourProps", FieldKind::Message, "Api::PolicyKindProps"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RetentionPolicyDetail);

RetentionRule::RetentionRule() : LxMessageBase(Schema()) {}

const MessageSchema& RetentionRule::Schema() {
  // The days and the rule type are integers held here, while the options form a message of their
  // own.
  static const MessageSchema schema{"Api::RetentionRule", 0x768a154e, 0, 0, {
      {kDays, 1, "days", FieldKind::Int64, nullptr},
      {kRuleType, 2, "ruleType", FieldKind::Int64, nullptr},
      {kOptions, 3, "options", FieldKind::Message, "Api::RetentionRuleOptions"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RetentionRule);

RetentionRuleOptions::RetentionRuleOptions() : LxMessageBase(Schema()) {}

const MessageSchema& RetentionRuleOptions::Schema() {
  // optionBValue and optionBPresent are separate integer fields with their own ids, so setting one
  // does not set the other through this table.
  static const MessageSchema schema{"Api::RetentionRuleOptions", 0x7673b6dc, 0, 0, {
      {kOptionA, 1, "optionA", FieldKind::Int64, nullptr},
      {kOptionBValue, 2, "optionBValue", FieldKind::Int64, nullptr},
      {kOptionBPresent, 3, "optionBPresent", FieldKind::Int64, nullptr},
      {kOptionC, 4, "optionC", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RetentionRuleOptions);

}  // namespace Api
