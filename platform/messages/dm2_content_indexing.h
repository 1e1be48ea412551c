// Message classes of the DM2ContentIndexing namespace: content-index search
// requests and responses and the search-server description.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace DM2ContentIndexing {

// DM2ContentIndexing::CIServer: class hash 0xebb9f30, module 14, type 120.
class CIServer : public LxMessageBase {
 public:
  static constexpr uint32_t kPort = 0xf00007;  // 7 port: uint32
  static constexpr uint32_t kHost = 0xf00008;  // 8 host: text
  static constexpr uint32_t kBaseUrl = 0xfb186;  // 9 baseUrl: text
  static constexpr uint32_t kMultiNode = 0xc91c16;  // 10 multiNode: int64
  static constexpr uint32_t kServerKind = 0xf00009;  // 11 serverKind: int64

  CIServer();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::Error: class hash 0xe01e1e8.
class Error : public LxMessageBase {
 public:
  static constexpr uint32_t kErrorCode = 0x9cb015;  // 1 errorCode: int64
  static constexpr uint32_t kErrorMessage = 0xdb2b68;  // 2 errorMessage: text

  Error();
  static const MessageSchema& Schema();
};

// How a search combines conditions or groups, by number (a FieldValue's
// fieldOperator, a filter's filterOperator, a group's groupOperator); the
// search service gives the numbers their meaning.
enum IRBooleanOperator : int32_t {};

// DM2ContentIndexing::FieldValue: class hash 0xeac68b7, module 14, type 146.
class FieldValue : public LxMessageBase {
 public:
  static constexpr uint32_t kField = 0xcea0fa;  // 1 field: text
  static constexpr uint32_t kValues = 0x7706bc;  // 2 values: message DM2ContentIndexing::ValueList
  static constexpr uint32_t kFieldOperator = 0x17403d;  // 3 fieldOperator: int64
  static constexpr uint32_t kFieldValueFlag = 0x9ba259;  // 4 fieldValueFlag: int64

  FieldValue();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::GResultItem: class hash 0xe000073.
class GResultItem : public LxMessageBase {
 public:
  static constexpr uint32_t kUrl = 0x26afc1;  // 2 url: text
  static constexpr uint32_t kFileName = 0x25c627;  // 3 fileName: text
  static constexpr uint32_t kSize = 0x3ded18;  // 12 size: int64
  static constexpr uint32_t kJobId = 0x9a9b8;  // 14 jobId: int64
  static constexpr uint32_t kBackupTime = 0x538baf;  // 16 backupTime: int32
  static constexpr uint32_t kBackupEndTime = 0xd1ee26;  // 17 backupEndTime: int32
  static constexpr uint32_t kAfileId = 0xa9ef78;  // 18 afileId: int64
  static constexpr uint32_t kItemGuid = 0x6cff96;  // 24 itemGuid: text
  static constexpr uint32_t kItemInfo = 0x731673;  // 25 itemInfo: message DM2ContentIndexing::ResultItemInfo
  static constexpr uint32_t kCustomFields = 0xb71b84;  // 26 customFields: message DM2ContentIndexing::NameValueMaps
  static constexpr uint32_t kVersionGuid = 0xeb59c7;  // 37 versionGuid: text
  static constexpr uint32_t kParentGuid = 0x64ae53;  // 46 parentGuid: text
  static constexpr uint32_t kUserAddress = 0xe02fd5;  // 50 userAddress: message DM2ContentIndexing::ResultUserAddress
  static constexpr uint32_t kObjectGuid = 0x802b3b;  // 60 objectGuid: text
  static constexpr uint32_t kModifiedTime = 0xb73d36;  // 61 modifiedTime: int32
  static constexpr uint32_t kAfileOffset = 0x3ed070;  // 62 afileOffset: int64
  static constexpr uint32_t kSubclientId = 0x8b7f1c;  // 63 subclientId: int32
  static constexpr uint32_t kPlexaNumber = 0xabf8cf;  // 64 plexaNumber: int32
  static constexpr uint32_t kDataType = 0xa30e04;  // 65 dataType: int32
  static constexpr uint32_t kDateDeleted = 0xa5788b;  // 66 dateDeleted: int32

  GResultItem();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWGraphSearchGroup: class hash 0xee29a1c, module 14, type 703.
class KWGraphSearchGroup : public LxMessageBase {
 public:
  static constexpr uint32_t kStartGroup = 0xfcf21d;  // 1 startGroup: message DM2ContentIndexing::KWSearchGroup
  static constexpr uint32_t kFromField = 0x69d370;  // 2 fromField: text
  static constexpr uint32_t kToField = 0xc8773f;  // 3 toField: text
  static constexpr uint32_t kGraphOption = 0xb31a32;  // 4 graphOption: int64
  static constexpr uint32_t kTraversalFilters = 0x4519d6;  // 5 traversalFilters: list of DM2ContentIndexing::KWSearchFilter

  KWGraphSearchGroup();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWSearchFilter: class hash 0xe3a8753, module 14, type 150.
class KWSearchFilter : public LxMessageBase {
 public:
  static constexpr uint32_t kFieldValues = 0x10a3fb;  // 1 fieldValues: list of DM2ContentIndexing::FieldValue
  static constexpr uint32_t kFilterOperator = 0x50455;  // 2 filterOperator: int64

  KWSearchFilter();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWSearchGroup: class hash 0xeead344, module 14, type 151.
class KWSearchGroup : public LxMessageBase {
 public:
  static constexpr uint32_t kGroupOperator = 0x64a024;  // 1 groupOperator: int64
  static constexpr uint32_t kFilter = 0x8cb78;  // 2 filter: message DM2ContentIndexing::KWSearchFilter

  KWSearchGroup();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWSearchKeyword: class hash 0xe7add6e, module 14, type 154.
class KWSearchKeyword : public LxMessageBase {
 public:
  static constexpr uint32_t kKeyword = 0x751de9;  // 1 keyword: text
  static constexpr uint32_t kKeywordMode = 0x5869b9;  // 2 keywordMode: int64

  KWSearchKeyword();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWSearchReq: class hash 0xef602a3, module 14, type 169.
class KWSearchReq : public LxMessageBase {
 public:
  static constexpr uint32_t kProcessingInfo = 0x537229;  // 1 processingInfo: message DM2ContentIndexing::SearchProcessingInfo
  static constexpr uint32_t kFilters = 0xeeb2aa;  // 2 filters: message DM2ContentIndexing::SearchFilterSet
  static constexpr uint32_t kStatsRequest = 0x5b129b;  // 3 statsRequest: message databrowse::StatsRequest
  static constexpr uint32_t kSiteMode = 0x3339a3;  // 4 siteMode: int64
  static constexpr uint32_t kUserInfo = 0x767461;  // 5 userInfo: message DM2ContentIndexing::SearchUserInfo

  KWSearchReq();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWSearchResp: class hash 0xeca526b.
class KWSearchResp : public LxMessageBase {
 public:
  static constexpr uint32_t kFacetResults = 0x82523f;  // 11 facetResults: message databrowse::FacetResults
  static constexpr uint32_t kErrors = 0xc873a3;  // 12 errors: list of DM2ContentIndexing::Error
  static constexpr uint32_t kResultSet = 0xa43be5;  // 13 resultSet: message DM2ContentIndexing::ResultSet
  static constexpr uint32_t kResultInfo = 0x868218;  // 14 resultInfo: message DM2ContentIndexing::ResultInfo

  KWSearchResp();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::KWTovelSecurityGroup: class hash 0xede2a7c, module 14, type 153.
class KWTovelSecurityGroup : public LxMessageBase {
 public:
  static constexpr uint32_t kIds = 0x62b5da;  // 1 ids: list of integers
  static constexpr uint32_t kFieldValues = 0x9e1c9b;  // 2 fieldValues: list of DM2ContentIndexing::FieldValue

  KWTovelSecurityGroup();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::NameValueMap: class hash 0xed9d1f6.
class NameValueMap : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text
  static constexpr uint32_t kValue = 0xac9171;  // 2 value: text

  NameValueMap();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::NameValueMaps: class hash 0xe606d3d, module 14, type 26.
class NameValueMaps : public LxMessageBase {
 public:
  static constexpr uint32_t kNameValues = 0x7caf8d;  // 1 nameValues: list of DM2ContentIndexing::NameValueMap

  NameValueMaps();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::PagingConfig: class hash 0xed1020e, module 14, type 254.
class PagingConfig : public LxMessageBase {
 public:
  static constexpr uint32_t kSortBy = 0xe48dfc;  // 1 sortBy: text
  static constexpr uint32_t kSortDirection = 0x13a381;  // 2 sortDirection: int64

  PagingConfig();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultInfo: class hash 0xe00006f, module 14, type 15.
class ResultInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kTotalHits = 0x91eca4;  // 9 totalHits: int64

  ResultInfo();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultItemInfo: class hash 0xe000071, module 14, type 18.
class ResultItemInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kOwner = 0xb3bfbc;  // 1 owner: message DM2ContentIndexing::ResultItemOwner
  static constexpr uint32_t kState = 0x54f7d4;  // 2 state: message DM2ContentIndexing::ResultItemState

  ResultItemInfo();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultItemOwner: class hash 0xe000070, module 14, type 16.
class ResultItemOwner : public LxMessageBase {
 public:
  static constexpr uint32_t kOwnerName = 0x871094;  // 2 ownerName: text

  ResultItemOwner();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultItemState: class hash 0xed74621, module 14, type 17.
class ResultItemState : public LxMessageBase {
 public:
  static constexpr uint32_t kDeleted = 0x6a3019;  // 3 deleted: int64

  ResultItemState();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultSet: class hash 0xe000074, module 14, type 33.
class ResultSet : public LxMessageBase {
 public:
  static constexpr uint32_t kItems = 0xe560d0;  // 1 items: list of DM2ContentIndexing::GResultItem

  ResultSet();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ResultUserAddress: class hash 0xee707f5, module 14, type 32.
class ResultUserAddress : public LxMessageBase {
 public:
  static constexpr uint32_t kAddress = 0x83a01;  // 1 address: text

  ResultUserAddress();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::SearchFilterSet: class hash 0xe86f8a2, module 14, type 157.
class SearchFilterSet : public LxMessageBase {
 public:
  static constexpr uint32_t kKeyword = 0xa1596e;  // 1 keyword: message DM2ContentIndexing::KWSearchKeyword
  static constexpr uint32_t kFileFilter = 0x96a014;  // 2 fileFilter: list of DM2ContentIndexing::KWSearchGroup
  static constexpr uint32_t kCommonFilter = 0x428543;  // 3 commonFilter: list of DM2ContentIndexing::KWSearchGroup
  static constexpr uint32_t kCustomFilter = 0x502a49;  // 4 customFilter: list of DM2ContentIndexing::KWSearchGroup
  static constexpr uint32_t kSecurityFilter = 0xd7cea8;  // 5 securityFilter: list of DM2ContentIndexing::KWTovelSecurityGroup
  static constexpr uint32_t kGraphFilter = 0x1fc666;  // 6 graphFilter: list of DM2ContentIndexing::KWGraphSearchGroup

  SearchFilterSet();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::SearchParameters: class hash 0xe0355d2, module 14, type 158.
class SearchParameters : public LxMessageBase {
 public:
  static constexpr uint32_t kParam = 0x58188d;  // 1 param: text
  static constexpr uint32_t kValue = 0xac9171;  // 2 value: text

  SearchParameters();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::SearchProcessingInfo: class hash 0xe18a649, module 14, type 159.
class SearchProcessingInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kPageSize = 0x39d730;  // 1 pageSize: int64
  static constexpr uint32_t kStartIndex = 0x88cf10;  // 2 startIndex: int64
  static constexpr uint32_t kSortFields = 0x52acc4;  // 3 sortFields: list of DM2ContentIndexing::PagingConfig
  static constexpr uint32_t kSearchParams = 0xab486e;  // 4 searchParams: list of DM2ContentIndexing::SearchParameters

  SearchProcessingInfo();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::SearchUserInfo: class hash 0xef34b39, module 14, type 1.
class SearchUserInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kUser = 0x1afcf6;  // 1 user: text

  SearchUserInfo();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::SubClientIdxServerInfo: class hash 0xe03c1be.
class SubClientIdxServerInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kCiServer = 0xf00001;  // 1 ciServer: message DM2ContentIndexing::CIServer

  SubClientIdxServerInfo();
  static const MessageSchema& Schema();
};

// DM2ContentIndexing::ValueList: class hash 0xee9a151, module 14, type 127.
class ValueList : public LxMessageBase {
 public:
  static constexpr uint32_t kValues = 0xe59d22;  // 1 values: list of texts

  ValueList();
  static const MessageSchema& Schema();
};

}  // namespace DM2ContentIndexing

#pragma GCC visibility pop
