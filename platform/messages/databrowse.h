// Message classes of the databrowse namespace: browse requests, their options
// and queries, browse replies and statistics.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace databrowse {

// databrowse::AFileFilterEntry: class hash 0x644a723d.
class AFileFilterEntry : public LxMessageBase {
 public:
  static constexpr uint32_t kAfileId = 0x78517d;  // 1 afileId: int64

  AFileFilterEntry();
  static const MessageSchema& Schema();
};

// databrowse::AdditionalFlag: class hash 0x6432cc53.
class AdditionalFlag : public LxMessageBase {
 public:
  static constexpr uint32_t kFlagType = 0x326cc6;  // 1 flagType: int64
  static constexpr uint32_t kValue = 0xac9171;  // 2 value: text

  AdditionalFlag();
  static const MessageSchema& Schema();
};

// databrowse::AfileFilter: class hash 0x64adb270, module 100, type 9.
class AfileFilter : public LxMessageBase {
 public:
  static constexpr uint32_t kAdditionalFlags = 0x9406a0;  // 1 additionalFlags: list of databrowse::AdditionalFlag
  static constexpr uint32_t kAfileEntries = 0x103755;  // 2 afileEntries: list of databrowse::AFileFilterEntry

  AfileFilter();
  static const MessageSchema& Schema();
};

// databrowse::AggregateParam: class hash 0x646eb62e, module 100, type 70.
class AggregateParam : public LxMessageBase {
 public:
  static constexpr uint32_t kAggrType = 0x257a6b;  // 1 aggrType: int64

  AggregateParam();
  static const MessageSchema& Schema();
};

// databrowse::BrowseAdvConfig: class hash 0x6479e812, module 100, type 63.
class BrowseAdvConfig : public LxMessageBase {
 public:
  static constexpr uint32_t kCopyPrecedence = 0xbc3f5f;  // 1 copyPrecedence: int64
  static constexpr uint32_t kViewName = 0xb22f7a;  // 2 viewName: text
  static constexpr uint32_t kFilterSet = 0xa755d5;  // 3 filterSet: message databrowse::BrowseFilterSet
  static constexpr uint32_t kViewNames = 0xde0738;  // 4 viewNames: list of texts
  static constexpr uint32_t kRoutingKey = 0x72f183;  // 5 routingKey: text
  static constexpr uint32_t kValidateJobs = 0xd52b6c;  // 6 validateJobs: int64

  BrowseAdvConfig();
  static const MessageSchema& Schema();
};

// databrowse::BrowseAdvOptions: class hash 0x64841894, module 100, type 4.
class BrowseAdvOptions : public LxMessageBase {
 public:
  static constexpr uint32_t kShowDeleted = 0xb05d7b;  // 1 showDeleted: int64
  static constexpr uint32_t kTroubleshootingMode = 0x260bf7;  // 2 troubleshootingMode: int64
  static constexpr uint32_t kLinkTargetResetFlag = 0xb7b53e;  // 3 linkTargetResetFlag: int64
  static constexpr uint32_t kBrowseByObjectGuid = 0x243929;  // 4 browseByObjectGuid: int64
  static constexpr uint32_t kReferenceCopy = 0x9d5aa8;  // 5 referenceCopy: int64
  static constexpr uint32_t kSynthFull = 0xe6d3eb;  // 6 synthFull: int64
  static constexpr uint32_t kTranslateLinks = 0x3b54ce;  // 7 translateLinks: int64
  static constexpr uint32_t kShowHidden = 0x64c072;  // 8 showHidden: int64
  static constexpr uint32_t kRecreateRestoreVector = 0x13b4a2;  // 9 recreateRestoreVector: int64
  static constexpr uint32_t kFilterHidden = 0xc7c037;  // 10 filterHidden: int64
  static constexpr uint32_t kRefCopyMode = 0x971bbc;  // 11 refCopyMode: int64
  static constexpr uint32_t kIncludeRunningJobs = 0x5bc8ed;  // 12 includeRunningJobs: int64
  static constexpr uint32_t kAllVersions = 0xe38594;  // 13 allVersions: int64
  static constexpr uint32_t kIncludeParentRecursive = 0xb7c2f0;  // 14 includeParentRecursive: int64

  BrowseAdvOptions();
  static const MessageSchema& Schema();
};

// databrowse::BrowseAdvancedConfigBrowseByJob: class hash 0x64a012e4.
class BrowseAdvancedConfigBrowseByJob : public LxMessageBase {
 public:
  BrowseAdvancedConfigBrowseByJob();
  static const MessageSchema& Schema();
};

// databrowse::BrowseAdvancedData: class hash 0x64d022b6, module 100, type 93.
class BrowseAdvancedData : public LxMessageBase {
 public:
  static constexpr uint32_t kVersionTime = 0x6c68b8;  // 1 versionTime: int32
  static constexpr uint32_t kBackupTime = 0x538baf;  // 2 backupTime: int32
  static constexpr uint32_t kLinkPath = 0x2b11a5;  // 3 linkPath: text
  static constexpr uint32_t kSubclient = 0xdd020b;  // 4 subclient: message KwEntities::SubClientEntity
  static constexpr uint32_t kBackupJobId = 0x938d16;  // 6 backupJobId: int64
  static constexpr uint32_t kPlexa = 0x806fea;  // 7 plexa: message KwEntities::PlexaEntity
  static constexpr uint32_t kArchiveFileId = 0x274319;  // 9 archiveFileId: int32
  static constexpr uint32_t kArchiveFileOffset = 0x376493;  // 10 archiveFileOffset: int64
  static constexpr uint32_t kMetadata = 0x8ccff9;  // 11 metadata: message IdxMetadata::IdxMetaData
  static constexpr uint32_t kAttributes = 0xf4d06b;  // 12 attributes: int64
  static constexpr uint32_t kFilterSet = 0xa755d5;  // 22 filterSet: message databrowse::BrowseFilterSet

  BrowseAdvancedData();
  static const MessageSchema& Schema();
};

// databrowse::BrowseCloudPaaSData: class hash 0x64ef2ad8, module 100, type 221.
class BrowseCloudPaaSData : public LxMessageBase {
 public:
  static constexpr uint32_t kFlags = 0xcfee87;  // 2 flags: int64
  static constexpr uint32_t kBackupJobId = 0x9a998;  // 4 backupJobId: int64
  static constexpr uint32_t kBackupStatus = 0x805854;  // 6 backupStatus: int32
  static constexpr uint32_t kKeepForever = 0xe80e22;  // 7 keepForever: bool
  static constexpr uint32_t kIsExternal = 0x310b15;  // 8 isExternal: bool
  static constexpr uint32_t kLocalCopy = 0x225580;  // 9 localCopy: bool
  static constexpr uint32_t kIdxMetadata = 0x2d7b2f;  // 10 idxMetadata: text
  static constexpr uint32_t kCreatedBy = 0xaa6d5f;  // 13 createdBy: text
  static constexpr uint32_t kIdentityDomain = 0xd2b22;  // 17 identityDomain: text
  static constexpr uint32_t kServiceName = 0xc52e0;  // 19 serviceName: text
  static constexpr uint32_t kServiceOCID = 0xc5224;  // 20 serviceOCID: text
  static constexpr uint32_t kArchiveFileId = 0x274319;  // 21 archiveFileId: int64
  static constexpr uint32_t kBackupTime = 0x228ead;  // 22 backupTime: int32
  static constexpr uint32_t kBackupEndTime = 0xd1ee26;  // 23 backupEndTime: int32
  static constexpr uint32_t kBackupTag = 0x47d523;  // 24 backupTag: text
  static constexpr uint32_t kBackupTagOCID = 0x47d467;  // 25 backupTagOCID: text
  static constexpr uint32_t kRegion = 0x4f9fb5;  // 26 region: text
  static constexpr uint32_t kCompartmentName = 0xd72dfd;  // 27 compartmentName: text
  static constexpr uint32_t kCompartmentOCID = 0xd72d41;  // 28 compartmentOCID: text
  static constexpr uint32_t kDbSystemName = 0x119478;  // 29 dbSystemName: text
  static constexpr uint32_t kDbSystemOCID = 0x1193bc;  // 30 dbSystemOCID: text
  static constexpr uint32_t kDbHomeName = 0xbf6ea8;  // 31 dbHomeName: text
  static constexpr uint32_t kDbHomeOCID = 0xbf6dec;  // 32 dbHomeOCID: text
  static constexpr uint32_t kDbNodeName = 0xaade4b;  // 33 dbNodeName: text
  static constexpr uint32_t kDbNodeOCID = 0xaadd8f;  // 34 dbNodeOCID: text
  static constexpr uint32_t kBackupSize = 0x861705;  // 36 backupSize: int64

  BrowseCloudPaaSData();
  static const MessageSchema& Schema();
};

// databrowse::BrowseData: class hash 0x64fd9174, module 100, type 94.
class BrowseData : public LxMessageBase {
 public:
  static constexpr uint32_t kFlags = 0xcfee87;  // 1 flags: message databrowse::BrowseItemFlags
  static constexpr uint32_t kModificationTime = 0x9f6a89;  // 2 modificationTime: int32
  static constexpr uint32_t kSize = 0x35e001;  // 3 size: int64
  static constexpr uint32_t kVersionNumber = 0xf51cd8;  // 4 versionNumber: int64
  static constexpr uint32_t kName = 0x337a8b;  // 5 name: text
  static constexpr uint32_t kDisplayName = 0x2bd66d;  // 6 displayName: text
  static constexpr uint32_t kPath = 0x346425;  // 7 path: text
  static constexpr uint32_t kDisplayPath = 0x2cc007;  // 8 displayPath: text
  static constexpr uint32_t kAdvancedData = 0x32eaec;  // 9 advancedData: message databrowse::BrowseAdvancedData
  static constexpr uint32_t kCloudPaaSData = 0xe56962;  // 10 cloudPaaSData: message databrowse::BrowseCloudPaaSData

  BrowseData();
  static const MessageSchema& Schema();
};

// databrowse::BrowseFilterSet: class hash 0x6460234e, module 100, type 61.
class BrowseFilterSet : public LxMessageBase {
 public:
  static constexpr uint32_t kAfileFilter = 0xe0da90;  // 1 afileFilter: message databrowse::AfileFilter
  static constexpr uint32_t kPlexaFilter = 0x3a781e;  // 2 plexaFilter: message databrowse::PlexaFilter
  static constexpr uint32_t kJobFilter = 0x18236e;  // 3 jobFilter: message databrowse::JobFilter

  BrowseFilterSet();
  static const MessageSchema& Schema();
};

// databrowse::BrowseHeader: class hash 0x64366dfe, module 100, type 91.
class BrowseHeader : public LxMessageBase {
 public:
  static constexpr uint32_t kReqInfo = 0x50569e;  // 1 reqInfo: message databrowse::BrowseReqInfo

  BrowseHeader();
  static const MessageSchema& Schema();
};

// databrowse::BrowseItemFlags: class hash 0x64dd63aa, module 100, type 0.
class BrowseItemFlags : public LxMessageBase {
 public:
  static constexpr uint32_t kIsFile = 0x2ff57c;  // 1 isFile: int64
  static constexpr uint32_t kIsFolder = 0xa01e6d;  // 2 isFolder: int64
  static constexpr uint32_t kDeleted = 0x6a3019;  // 3 deleted: int64
  static constexpr uint32_t kIsLink = 0xb2761;  // 6 isLink: int64
  static constexpr uint32_t kIsDevice = 0xa1049e;  // 7 isDevice: int64

  BrowseItemFlags();
  static const MessageSchema& Schema();
};

// databrowse::BrowsePaging: class hash 0x64536ed6, module 100, type 6.
class BrowsePaging : public LxMessageBase {
 public:
  static constexpr uint32_t kPagingFlag = 0xeb1cd2;  // 1 pagingFlag: int64
  static constexpr uint32_t kFirstItem = 0xde3021;  // 2 firstItem: int64
  static constexpr uint32_t kPageSize = 0x39d730;  // 3 pageSize: int64

  BrowsePaging();
  static const MessageSchema& Schema();
};

// databrowse::BrowsePath: class hash 0x640305ef, module 100, type 3.
class BrowsePath : public LxMessageBase {
 public:
  static constexpr uint32_t kPath = 0x346425;  // 1 path: text
  static constexpr uint32_t kPathGuid = 0xafda0b;  // 2 pathGuid: message databrowse::PathGuid

  BrowsePath();
  static const MessageSchema& Schema();
};

// databrowse::BrowseReqFlags: class hash 0x64d585fd, module 100, type 84.
class BrowseReqFlags : public LxMessageBase {
 public:
  static constexpr uint32_t kRestore = 0x111e80;  // 1 restore: int64
  static constexpr uint32_t kSynthFullStream = 0xf70b6e;  // 2 synthFullStream: int64

  BrowseReqFlags();
  static const MessageSchema& Schema();
};

// databrowse::BrowseReqInfo: class hash 0x641baabe, module 100, type 89.
class BrowseReqInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kIndexDb = 0x13a4f7;  // 1 indexDb: message databrowse::IndexDBInfo
  static constexpr uint32_t kFlags = 0xcfee87;  // 2 flags: message databrowse::BrowseReqFlags
  static constexpr uint32_t kJobId = 0x9a9b8;  // 3 jobId: int64
  static constexpr uint32_t kReplyTag = 0x1b7539;  // 4 replyTag: text
  static constexpr uint32_t kJobStartName = 0x89f639;  // 5 jobStartName: text
  static constexpr uint32_t kJobStartRef = 0x8cb084;  // 6 jobStartRef: text
  static constexpr uint32_t kAclText = 0xe2025d;  // 7 aclText: text
  static constexpr uint32_t kRstVecName = 0x6f6e6c;  // 8 rstVecName: text
  static constexpr uint32_t kAppType = 0x4de77e;  // 9 appType: int64

  BrowseReqInfo();
  static const MessageSchema& Schema();
};

// databrowse::BrowseRequest: class hash 0x644c8485, module 100, type 92.
class BrowseRequest : public LxMessageBase {
 public:
  static constexpr uint32_t kOpType = 0xbc38bb;  // 1 opType: int64
  static constexpr uint32_t kSession = 0x508296;  // 2 session: message databrowse::BrowseSessionRef
  static constexpr uint32_t kEntity = 0x9de3e3;  // 3 entity: message KwEntities::GenericEntity
  static constexpr uint32_t kPaths = 0x5820ee;  // 4 paths: list of databrowse::BrowsePath
  static constexpr uint32_t kFilterPaths = 0x18d056;  // 5 filterPaths: list of databrowse::BrowsePath
  static constexpr uint32_t kTimeRange = 0x6fae70;  // 6 timeRange: message databrowse::TimeRange
  static constexpr uint32_t kAdvOptions = 0x86869e;  // 7 advOptions: message databrowse::BrowseAdvOptions
  static constexpr uint32_t kShClient = 0xd94;  // 8 shClient: message KwEntities::ClientEntity
  static constexpr uint32_t kAdvConfig = 0x19066b;  // 9 advConfig: message databrowse::BrowseAdvConfig
  static constexpr uint32_t kQueries = 0xbd766;  // 10 queries: list of databrowse::Query
  static constexpr uint32_t kEntityFilters = 0x975f21;  // 11 entityFilters: list of databrowse::EntityWithFilters
  static constexpr uint32_t kHeader = 0xa3b61e;  // 12 header: message databrowse::BrowseHeader
  static constexpr uint32_t kUser = 0x1afcf6;  // 13 user: text
  static constexpr uint32_t kPathGuidType = 0x93ccff;  // 14 pathGuidType: int64

  BrowseRequest();
  static const MessageSchema& Schema();
};

// databrowse::BrowseSessionRef: class hash 0x644e148c, module 100, type 65.
class BrowseSessionRef : public LxMessageBase {
 public:
  static constexpr uint32_t kSessionId = 0x3a3e51;  // 1 sessionId: text

  BrowseSessionRef();
  static const MessageSchema& Schema();
};

// databrowse::Criteria: class hash 0x6434437f, module 100, type 67.
class Criteria : public LxMessageBase {
 public:
  static constexpr uint32_t kCondition = 0x59df5f;  // 1 condition: message databrowse::FieldCondition
  static constexpr uint32_t kCriteriaFlag = 0x79f44d;  // 2 criteriaFlag: int64

  Criteria();
  static const MessageSchema& Schema();
};

// databrowse::DataParam: class hash 0x64ed92e3, module 100, type 71.
class DataParam : public LxMessageBase {
 public:
  static constexpr uint32_t kPaging = 0xa6178c;  // 1 paging: message databrowse::BrowsePaging
  static constexpr uint32_t kSortParam = 0x6e058f;  // 2 sortParam: message databrowse::SortParam
  static constexpr uint32_t kResultFields = 0xd4f2d5;  // 3 resultFields: list of integers

  DataParam();
  static const MessageSchema& Schema();
};

// databrowse::DatabaseInfo: class hash 0x6406690f.
class DatabaseInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kDbName = 0x74597c;  // 1 dbName: text
  static constexpr uint32_t kView = 0xb81ac0;  // 2 view: text
  static constexpr uint32_t kPart = 0xa582d8;  // 3 part: text

  DatabaseInfo();
  static const MessageSchema& Schema();
};

// databrowse::EntityWithFilters: class hash 0x64ce0852.
class EntityWithFilters : public LxMessageBase {
 public:
  static constexpr uint32_t kEntity = 0x9de3e3;  // 1 entity: message KwEntities::GenericEntity

  EntityWithFilters();
  static const MessageSchema& Schema();
};

// databrowse::FacetInfo: class hash 0x64f03ae5, module 100, type 128.
class FacetInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text

  FacetInfo();
  static const MessageSchema& Schema();
};

// databrowse::FacetValue: class hash 0x64a3c9e2. One value of a facet and
// the number of results that hold it.
class FacetValue : public LxMessageBase {
 public:
  static constexpr uint32_t kValue = 0xac9171;  // 1 value: text
  static constexpr uint32_t kCount = 0xf00003;  // 2 count: int64

  FacetValue();
  static const MessageSchema& Schema();
};

// databrowse::FacetData: class hash 0x64a3c9e1. The values found for one
// facet request (an index field).
class FacetData : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text
  static constexpr uint32_t kValues = 0xf00002;  // 2 values: list of databrowse::FacetValue

  FacetData();
  static const MessageSchema& Schema();
};

// databrowse::FacetResults: class hash 0x644da65f, module 100, type 129.
class FacetResults : public LxMessageBase {
 public:
  static constexpr uint32_t kFacetData = 0xf00001;  // 1 facetData: list of databrowse::FacetData
  static constexpr uint32_t kStats = 0x19459c;  // 2 stats: list of databrowse::StatsInfo

  FacetResults();
  static const MessageSchema& Schema();
};

// The property a criterion or a sort field names, by number (the values a
// FieldCondition's field and a SortParam's sortFields carry).
enum FilteredBrowseField : int32_t {};

// The comparison of a criterion, by number (a FieldCondition's
// dataOperator): 1 below, 2 at most, 3 above, 4 at least; others match.
enum DataOperator : int32_t {};

// databrowse::FieldCondition: class hash 0x641b5731, module 100, type 113.
class FieldCondition : public LxMessageBase {
 public:
  static constexpr uint32_t kField = 0xcea0fa;  // 1 field: int64
  static constexpr uint32_t kDataOperator = 0x46326e;  // 2 dataOperator: int64
  static constexpr uint32_t kValues = 0xe59d22;  // 3 values: list of texts

  FieldCondition();
  static const MessageSchema& Schema();
};

// databrowse::GroupItem: class hash 0x6408ae12.
class GroupItem : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x8513dd;  // 1 name: text
  static constexpr uint32_t kStatsValue = 0x5cb123;  // 2 statsValue: message databrowse::StatsValue

  GroupItem();
  static const MessageSchema& Schema();
};

// databrowse::GroupLimit: class hash 0x64902cad, module 100, type 69.
class GroupLimit : public LxMessageBase {
 public:
  static constexpr uint32_t kLimit = 0xa7510f;  // 1 limit: int64

  GroupLimit();
  static const MessageSchema& Schema();
};

// databrowse::IndexDBInfo: class hash 0x6411dd7e, module 100, type 88.
class IndexDBInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kDbGroup = 0xb0b209;  // 1 dbGroup: text
  static constexpr uint32_t kDbName = 0x2c764c;  // 2 dbName: message databrowse::IndexDBName
  static constexpr uint32_t kSubclients = 0xf1ce3a;  // 3 subclients: list of databrowse::SubclientInfo

  IndexDBInfo();
  static const MessageSchema& Schema();
};

// databrowse::IndexDBName: class hash 0x646c08e9, module 100, type 87.
class IndexDBName : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x74597c;  // 1 name: text

  IndexDBName();
  static const MessageSchema& Schema();
};

// databrowse::JobFilter: class hash 0x64ff1b4e, module 100, type 11.
class JobFilter : public LxMessageBase {
 public:
  static constexpr uint32_t kJobId = 0x9a9b8;  // 1 jobId: int64

  JobFilter();
  static const MessageSchema& Schema();
};

// databrowse::JobInfo: class hash 0x647ee5eb.
class JobInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kJobId = 0x9a9b8;  // 1 jobId: int64

  JobInfo();
  static const MessageSchema& Schema();
};

// databrowse::JobInfoList: class hash 0x64981d29, module 100, type 219.
class JobInfoList : public LxMessageBase {
 public:
  static constexpr uint32_t kJobs = 0x2e7549;  // 1 jobs: list of databrowse::JobInfo

  JobInfoList();
  static const MessageSchema& Schema();
};

// databrowse::PathGuid: class hash 0x646d4539, module 100, type 2.
class PathGuid : public LxMessageBase {
 public:
  static constexpr uint32_t kGuid = 0x8e1548;  // 1 guid: text
  static constexpr uint32_t kContentId = 0x90f668;  // 2 contentId: text

  PathGuid();
  static const MessageSchema& Schema();
};

// databrowse::PlexaFilter: class hash 0x64089c3e, module 100, type 10.
class PlexaFilter : public LxMessageBase {
 public:
  static constexpr uint32_t kPlexaNumber = 0xdc8f57;  // 1 plexaNumber: int64

  PlexaFilter();
  static const MessageSchema& Schema();
};

// databrowse::Query: class hash 0x64ac28a8, module 100, type 80.
class Query : public LxMessageBase {
 public:
  static constexpr uint32_t kQueryType = 0x368f3a;  // 1 queryType: int64
  static constexpr uint32_t kQueryId = 0xc1003;  // 2 queryId: text
  static constexpr uint32_t kGroupLimit = 0x49608d;  // 3 groupLimit: message databrowse::GroupLimit
  static constexpr uint32_t kAggrParam = 0x46937c;  // 4 aggrParam: message databrowse::AggregateParam
  static constexpr uint32_t kDataParam = 0x7b7303;  // 5 dataParam: message databrowse::DataParam
  static constexpr uint32_t kCriteria = 0xb4ad36;  // 6 criteria: list of databrowse::Criteria
  static constexpr uint32_t kNavigationSwitch = 0xb3a2ad;  // 7 navigationSwitch: int64
  static constexpr uint32_t kStatsRequest = 0x5b129b;  // 8 statsRequest: message databrowse::StatsRequest

  Query();
  static const MessageSchema& Schema();
};

// databrowse::SortParam: class hash 0x64e0256f, module 100, type 68.
class SortParam : public LxMessageBase {
 public:
  static constexpr uint32_t kSortFields = 0x8f0e95;  // 1 sortFields: list of integers
  static constexpr uint32_t kSortDirection = 0xb4bed8;  // 2 sortDirection: int64

  SortParam();
  static const MessageSchema& Schema();
};

// databrowse::StatsGroup: class hash 0x64d22940, module 100, type 141.
class StatsGroup : public LxMessageBase {
 public:
  static constexpr uint32_t kGroupField = 0x988daa;  // 1 groupField: text
  static constexpr uint32_t kGroupItems = 0x968e32;  // 2 groupItems: list of databrowse::GroupItem
  static constexpr uint32_t kGroupOption = 0xe7dddd;  // 3 groupOption: int64
  static constexpr uint32_t kLimit = 0xa7510f;  // 4 limit: int64
  static constexpr uint32_t kSortBy = 0xe48dfc;  // 5 sortBy: text
  static constexpr uint32_t kSortOrder = 0xa10ab3;  // 6 sortOrder: text

  StatsGroup();
  static const MessageSchema& Schema();
};

// databrowse::StatsInfo: class hash 0x64de55cd, module 100, type 142.
class StatsInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kStatsField = 0xedf79b;  // 1 statsField: text
  static constexpr uint32_t kStatsValue = 0x5cb123;  // 2 statsValue: message databrowse::StatsValue
  static constexpr uint32_t kFunctions = 0xf78a5a;  // 3 functions: list of texts
  static constexpr uint32_t kGroups = 0x4d20;  // 4 groups: list of databrowse::StatsGroup

  StatsInfo();
  static const MessageSchema& Schema();
};

// databrowse::StatsRequest: class hash 0x64fa427b, module 100, type 130.
class StatsRequest : public LxMessageBase {
 public:
  static constexpr uint32_t kFacets = 0x6608d8;  // 1 facets: list of databrowse::FacetInfo
  static constexpr uint32_t kStats = 0xf324f0;  // 2 stats: list of databrowse::StatsInfo

  StatsRequest();
  static const MessageSchema& Schema();
};

// databrowse::StatsValue: class hash 0x64c7d47f, module 100, type 139.
class StatsValue : public LxMessageBase {
 public:
  static constexpr uint32_t kSum = 0x1be4b;  // 1 sum: double
  static constexpr uint32_t kMax = 0x1a564;  // 2 max: double

  StatsValue();
  static const MessageSchema& Schema();
};

// databrowse::SubclientInfo: class hash 0x64e90d39, module 100, type 86.
class SubclientInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kAppGuid = 0xa78c4a;  // 1 appGuid: text
  static constexpr uint32_t kSubclientId = 0x8b7f1c;  // 2 subclientId: int64
  static constexpr uint32_t kLowerTimeBound = 0x8ee300;  // 4 lowerTimeBound: int64

  SubclientInfo();
  static const MessageSchema& Schema();
};

// databrowse::TimeRange: class hash 0x64509ae6, module 100, type 64.
class TimeRange : public LxMessageBase {
 public:
  static constexpr uint32_t kToTime = 0x361fe8;  // 1 toTime: int64
  static constexpr uint32_t kFromTime = 0xcff997;  // 2 fromTime: int64

  TimeRange();
  static const MessageSchema& Schema();
};

// databrowse::WhereClause: class hash 0x64f1c3a2. A stored query: the
// criteria of a where-clause browse-view link, kept as its XML text.
class WhereClause : public LxMessageBase {
 public:
  static constexpr uint32_t kCriteria = 0xb4ad36;  // 1 criteria: list of databrowse::Criteria

  WhereClause();
  static const MessageSchema& Schema();
};

}  // namespace databrowse

#pragma GCC visibility pop
