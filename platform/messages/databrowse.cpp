/*
 * Builds the field tables for the messages that carry a browse request, its filters and queries,
 * and the item, job and facet data that go with it. Every class follows one pattern: the
 * constructor hands the static Schema() to LxMessageBase, and Schema() builds a constant table on
 * its first call and returns that same object afterwards. Tables refer to one another by class
 * name in strings, so their order here is free, but a misspelled name still compiles. From
 * BrowseRequest the data branches through header to the index database, through queries to
 * criteria and statistics, and through advConfig to the filter set.
 */
#include "platform/messages/databrowse.h"

#include "platform/messages/message_class.h"

namespace databrowse {

// Schema() can be called while the base is still being built because it is static and touches no
// member of the object. A non-static version would run on an unconstructed message.
AFileFilterEntry::AFileFilterEntry() : LxMessageBase(Schema()) {}

// The table is a function-local static, so it is built when first asked for. A caller that runs
// during static initialization of another source file still gets a finished table, which a
// namespace-scope object could not promise. C++ runs the initializer once even if several threads
// arrive together.
const MessageSchema& AFileFilterEntry::Schema() {
  // The leading values are class name, class hash, module and type, then the field rows. A row
  // holds field id, ordinal, XML name, kind and nested class name; the last is nullptr unless the
  // kind is Message or MessageList. Module and type are both 0 for several classes here, so that
  // pair does not tell them apart, while name and hash do.
  static const MessageSchema schema{"databrowse::AFileFilterEntry", 0x644a723d, 0, 0, {
      {kAfileId, 1, "afileId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

// The macro takes the bare class name, so it has to stay inside namespace databrowse where that
// name resolves. Each class in the namespace has its own registration next to its schema; a new
// class needs one too.
IDX_REGISTER_MESSAGE(AFileFilterEntry);

AdditionalFlag::AdditionalFlag() : LxMessageBase(Schema()) {}

const MessageSchema& AdditionalFlag::Schema() {
  // Adding a field takes two edits that the compiler does not tie together: the constant in the
  // header and a row here. A constant without a row compiles but leaves the field out of the
  // schema.
  static const MessageSchema schema{"databrowse::AdditionalFlag", 0x6432cc53, 0, 0, {
      {kFlagType, 1, "flagType", FieldKind::Int64, nullptr},
      {kValue, 2, "value", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AdditionalFlag);

AfileFilter::AfileFilter() : LxMessageBase(Schema()) {}

const MessageSchema& AfileFilter::Schema() {
  // The nested names must keep their exact spelling: this class is AfileFilter with a small f,
  // while its entries are AFileFilterEntry with a capital F. Here 100 and 9 are the module and the
  // type, unlike the two element classes, which carry 0 and 0.
  static const MessageSchema schema{"databrowse::AfileFilter", 0x64adb270, 100, 9, {
      {kAdditionalFlags, 1, "additionalFlags", FieldKind::MessageList, "databrowse::AdditionalFlag"},
      {kAfileEntries, 2, "afileEntries", FieldKind::MessageList, "databrowse::AFileFilterEntry"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AfileFilter);

AggregateParam::AggregateParam() : LxMessageBase(Schema()) {}

const MessageSchema& AggregateParam::Schema() {
  static const MessageSchema schema{"databrowse::AggregateParam", 0x646eb62e, 100, 70, {
      {kAggrType, 1, "aggrType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AggregateParam);

BrowseAdvConfig::BrowseAdvConfig() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseAdvConfig::Schema() {
  // viewName and viewNames are separate fields with their own ids and kinds, one text and one list
  // of texts; nothing in the schema keeps them in step. The filterSet row names a class defined
  // further down, which works because the reference is only a string.
  static const MessageSchema schema{"databrowse::BrowseAdvConfig", 0x6479e812, 100, 63, {
      {kCopyPrecedence, 1, "copyPrecedence", FieldKind::Int64, nullptr},
      {kViewName, 2, "viewName", FieldKind::Text, nullptr},
      {kFilterSet, 3, "filterSet", FieldKind::Message, "databrowse::BrowseFilterSet"},
      {kViewNames, 4, "viewNames", FieldKind::TextList, nullptr},
      {kRoutingKey, 5, "routingKey", FieldKind::Text, nullptr},
      {kValidateJobs, 6, "validateJobs", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseAdvConfig);

BrowseAdvOptions::BrowseAdvOptions() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseAdvOptions::Schema() {
  // Switches and modes alike are Int64 here, so the schema itself does not limit them to 0 and 1.
  // Similar names are independent fields: showHidden is ordinal 8 and filterHidden 10,
  // referenceCopy is 5 and refCopyMode 11, and setting one does not set the other.
  static const MessageSchema schema{"databrowse::BrowseAdvOptions", 0x64841894, 100, 4, {
      {kShowDeleted, 1, "showDeleted", FieldKind::Int64, nullptr},
      {kTroubleshootingMode, 2, "troubleshootingMode", FieldKind::Int64, nullptr},
      {kLinkTargetResetFlag, 3, "linkTargetResetFlag", FieldKind::Int64, nullptr},
      {kBrowseByObjectGuid, 4, "browseByObjectGuid", FieldKind::Int64, nullptr},
      {kReferenceCopy, 5, "referenceCopy", FieldKind::Int64, nullptr},
      {kSynthFull, 6, "synthFull", FieldKind::Int64, nullptr},
      {kTranslateLinks, 7, "translateLinks", FieldKind::Int64, nullptr},
      {kShowHidden, 8, "showHidden", FieldKind::Int64, nullptr},
      {kRecreateRestoreVector, 9, "recreateRestoreVector", FieldKind::Int64, nullptr},
      {kFilterHidden, 10, "filterHidden", FieldKind::Int64, nullptr},
      {kRefCopyMode, 11, "refCopyMode", FieldKind::Int64, nullptr},
      {kIncludeRunningJobs, 12, "includeRunningJobs", FieldKind::Int64, nullptr},
      {kAllVersions, 13, "allVersions", FieldKind::Int64, nullptr},
      {kIncludeParentRecursive, 14, "includeParentRecursive", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseAdvOptions);

BrowseAdvancedConfigBrowseByJob::BrowseAdvancedConfigBrowseByJob() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseAdvancedConfigBrowseByJob::Schema() {
  // The field list is empty on purpose of form: the inner braces still supply the argument, so the
  // class has a name and a hash but no fields to fill.
  static const MessageSchema schema{"databrowse::BrowseAdvancedConfigBrowseByJob", 0x64a012e4, 0, 0, {
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseAdvancedConfigBrowseByJob);

BrowseAdvancedData::BrowseAdvancedData() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseAdvancedData::Schema() {
  // Ordinals are written out and are not row positions. backupJobId is the fifth row but has
  // ordinal 6, and filterSet is the eleventh row with ordinal 22. Renumbering the rows to close
  // the gaps would change the schema. The KwEntities and IdxMetadata classes are named only as
  // strings, so their headers are not needed here.
  static const MessageSchema schema{"databrowse::BrowseAdvancedData", 0x64d022b6, 100, 93, {
      {kVersionTime, 1, "versionTime", FieldKind::Int32, nullptr},
      {kBackupTime, 2, "backupTime", FieldKind::Int32, nullptr},
      {kLinkPath, 3, "linkPath", FieldKind::Text, nullptr},
      {kSubclient, 4, "subclient", FieldKind::Message, "KwEntities::SubClientEntity"},
      {kBackupJobId, 6, "backupJobId", FieldKind::Int64, nullptr},
      {kPlexa, 7, "plexa", FieldKind::Message, "KwEntities::PlexaEntity"},
      {kArchiveFileId, 9, "archiveFileId", FieldKind::Int32, nullptr},
      {kArchiveFileOffset, 10, "archiveFileOffset", FieldKind::Int64, nullptr},
      {kMetadata, 11, "metadata", FieldKind::Message, "IdxMetadata::IdxMetaData"},
      {kAttributes, 12, "attributes", FieldKind::Int64, nullptr},
      {kFilterSet, 22, "filterSet", FieldKind::Message, "databrowse::BrowseFilterSet"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseAdvancedData);

BrowseCloudPaaSData::BrowseCloudPaaSData() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseCloudPaaSData::Schema() {
  // Field ids belong to a class, so use this class's constants even where names match. backupJobId
  // is 0x9a998 here but 0x938d16 in BrowseAdvancedData. archiveFileId has the id 0x274319 in both,
  // yet it is Int64 with ordinal 21 here and Int32 with ordinal 9 there. An id alone therefore
  // gives neither the kind nor the ordinal. The ordinals also have gaps, running from 2 to 36 over
  // 26 rows.
  static const MessageSchema schema{"databrowse::BrowseCloudPaaSData", 0x64ef2ad8, 100, 221, {
      {kFlags, 2, "flags", FieldKind::Int64, nullptr},
      {kBackupJobId, 4, "backupJobId", FieldKind::Int64, nullptr},
      {kBackupStatus, 6, "backupStatus", FieldKind::Int32, nullptr},
      {kKeepForever, 7, "keepForever", FieldKind::Bool, nullptr},
      {kIsExternal, 8, "isExternal", FieldKind::Bool, nullptr},
      {kLocalCopy, 9, "localCopy", FieldKind::Bool, nullptr},
      {kIdxMetadata, 10, "idxMetadata", FieldKind::Text, nullptr},
      {kCreatedBy, 13, "createdBy", FieldKind::Text, nullptr},
      {kIdentityDomain, 17, "identityDomain", FieldKind::Text, nullptr},
      {kServiceName, 19, "serviceName", FieldKind::Text, nullptr},
      {kServiceOCID, 20, "serviceOCID", FieldKind::Text, nullptr},
      {kArchiveFileId, 21, "archiveFileId", FieldKind::Int64, nullptr},
      {kBackupTime, 22, "backupTime", FieldKind::Int32, nullptr},
      {kBackupEndTime, 23, "backupEndTime", FieldKind::Int32, nullptr},
      {kBackupTag, 24, "backupTag", FieldKind::Text, nullptr},
      {kBackupTagOCID, 25, "backupTagOCID", FieldKind::Text, nullptr},
      {kRegion, 26, "region", FieldKind::Text, nullptr},
      {kCompartmentName, 27, "compartmentName", FieldKind::Text, nullptr},
      {kCompartmentOCID, 28, "compartmentOCID", FieldKind::Text, nullptr},
      {kDbSystemName, 29, "dbSystemName", FieldKind::Text, nullptr},
      {kDbSystemOCID, 30, "dbSystemOCID", FieldKind::Text, nullptr},
      {kDbHomeName, 31, "dbHomeName", FieldKind::Text, nullptr},
      {kDbHomeOCID, 32, "dbHomeOCID", FieldKind::Text, nullptr},
      {kDbNodeName, 33, "dbNodeName", FieldKind::Text, nullptr},
      {kDbNodeOCID, 34, "dbNodeOCID", FieldKind::Text, nullptr},
      {kBackupSize, 36, "backupSize", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseCloudPaaSData);

BrowseData::BrowseData() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseData::Schema() {
  // flags is a nested BrowseItemFlags message here, although the same id 0xcfee87 stands for a
  // plain Int64 in BrowseCloudPaaSData and for a BrowseReqFlags message in BrowseReqInfo. Code
  // that handles flags must know which class it holds. The two data rows at the end nest separate
  // classes, and the schema does not make them exclude each other.
  static const MessageSchema schema{"databrowse::BrowseData", 0x64fd9174, 100, 94, {
      {kFlags, 1, "flags", FieldKind::Message, "databrowse::BrowseItemFlags"},
      {kModificationTime, 2, "modificationTime", FieldKind::Int32, nullptr},
      {kSize, 3, "size", FieldKind::Int64, nullptr},
      {kVersionNumber, 4, "versionNumber", FieldKind::Int64, nullptr},
      {kName, 5, "name", FieldKind::Text, nullptr},
      {kDisplayName, 6, "displayName", FieldKind::Text, nullptr},
      {kPath, 7, "path", FieldKind::Text, nullptr},
      {kDisplayPath, 8, "displayPath", FieldKind::Text, nullptr},
      {kAdvancedData, 9, "advancedData", FieldKind::Message, "databrowse::BrowseAdvancedData"},
      {kCloudPaaSData, 10, "cloudPaaSData", FieldKind::Message, "databrowse::BrowseCloudPaaSData"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseData);

BrowseFilterSet::BrowseFilterSet() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseFilterSet::Schema() {
  // Each kind of filter has its own nested message. This set is used in two places, as ordinal 3
  // of BrowseAdvConfig and ordinal 22 of BrowseAdvancedData, so a change to its rows reaches both.
  static const MessageSchema schema{"databrowse::BrowseFilterSet", 0x6460234e, 100, 61, {
      {kAfileFilter, 1, "afileFilter", FieldKind::Message, "databrowse::AfileFilter"},
      {kPlexaFilter, 2, "plexaFilter", FieldKind::Message, "databrowse::PlexaFilter"},
      {kJobFilter, 3, "jobFilter", FieldKind::Message, "databrowse::JobFilter"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseFilterSet);

BrowseHeader::BrowseHeader() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseHeader::Schema() {
  // The header adds one level of nesting. The index database name of a request is reached through
  // header, reqInfo, indexDb, dbName and then name, five fields in all.
  static const MessageSchema schema{"databrowse::BrowseHeader", 0x64366dfe, 100, 91, {
      {kReqInfo, 1, "reqInfo", FieldKind::Message, "databrowse::BrowseReqInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseHeader);

BrowseItemFlags::BrowseItemFlags() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseItemFlags::Schema() {
  // Type 0 goes with module 100 here, so it is a different pair from the classes that have 0 for
  // both. isLink is the fourth row but has ordinal 6, as 4 and 5 are not used. isFile and isFolder
  // are separate integers, and the schema does not stop both from being set.
  static const MessageSchema schema{"databrowse::BrowseItemFlags", 0x64dd63aa, 100, 0, {
      {kIsFile, 1, "isFile", FieldKind::Int64, nullptr},
      {kIsFolder, 2, "isFolder", FieldKind::Int64, nullptr},
      {kDeleted, 3, "deleted", FieldKind::Int64, nullptr},
      {kIsLink, 6, "isLink", FieldKind::Int64, nullptr},
      {kIsDevice, 7, "isDevice", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseItemFlags);

BrowsePaging::BrowsePaging() : LxMessageBase(Schema()) {}

const MessageSchema& BrowsePaging::Schema() {
  // Paging is expressed as a first item and a page size, both Int64, not as a page number. It
  // reaches a query through DataParam.
  static const MessageSchema schema{"databrowse::BrowsePaging", 0x64536ed6, 100, 6, {
      {kPagingFlag, 1, "pagingFlag", FieldKind::Int64, nullptr},
      {kFirstItem, 2, "firstItem", FieldKind::Int64, nullptr},
      {kPageSize, 3, "pageSize", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowsePaging);

BrowsePath::BrowsePath() : LxMessageBase(Schema()) {}

const MessageSchema& BrowsePath::Schema() {
  // The path text has the same id, 0x346425, as the path of BrowseData, but ordinal 1 instead of
  // 7. The GUID is a nested message because it travels with a content id.
  static const MessageSchema schema{"databrowse::BrowsePath", 0x640305ef, 100, 3, {
      {kPath, 1, "path", FieldKind::Text, nullptr},
      {kPathGuid, 2, "pathGuid", FieldKind::Message, "databrowse::PathGuid"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowsePath);

BrowseReqFlags::BrowseReqFlags() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseReqFlags::Schema() {
  // synthFullStream is a different field from synthFull in BrowseAdvOptions: it has its own id and
  // sits under header and reqInfo, not under advOptions.
  static const MessageSchema schema{"databrowse::BrowseReqFlags", 0x64d585fd, 100, 84, {
      {kRestore, 1, "restore", FieldKind::Int64, nullptr},
      {kSynthFullStream, 2, "synthFullStream", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseReqFlags);

BrowseReqInfo::BrowseReqInfo() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseReqInfo::Schema() {
  // jobId here has the id 0x9a9b8, shared with JobFilter and JobInfo. It belongs to the request
  // information, while the job to filter by sits in the filter set, so filling one leaves the
  // other unset.
  static const MessageSchema schema{"databrowse::BrowseReqInfo", 0x641baabe, 100, 89, {
      {kIndexDb, 1, "indexDb", FieldKind::Message, "databrowse::IndexDBInfo"},
      {kFlags, 2, "flags", FieldKind::Message, "databrowse::BrowseReqFlags"},
      {kJobId, 3, "jobId", FieldKind::Int64, nullptr},
      {kReplyTag, 4, "replyTag", FieldKind::Text, nullptr},
      {kJobStartName, 5, "jobStartName", FieldKind::Text, nullptr},
      {kJobStartRef, 6, "jobStartRef", FieldKind::Text, nullptr},
      {kAclText, 7, "aclText", FieldKind::Text, nullptr},
      {kRstVecName, 8, "rstVecName", FieldKind::Text, nullptr},
      {kAppType, 9, "appType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseReqInfo);

BrowseRequest::BrowseRequest() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseRequest::Schema() {
  // This is the root of the request tree. paths and filterPaths hold the same element class,
  // BrowsePath, and only the field id tells them apart. queries is a list, so one request can hold
  // several queries, each with its own criteria, paging and sort order, while timeRange,
  // advOptions and advConfig appear once for the whole request.
  static const MessageSchema schema{"databrowse::BrowseRequest", 0x644c8485, 100, 92, {
      {kOpType, 1, "opType", FieldKind::Int64, nullptr},
      {kSession, 2, "session", FieldKind::Message, "databrowse::BrowseSessionRef"},
      {kEntity, 3, "entity", FieldKind::Message, "KwEntities::GenericEntity"},
      {kPaths, 4, "paths", FieldKind::MessageList, "databrowse::BrowsePath"},
      {kFilterPaths, 5, "filterPaths", FieldKind::MessageList, "databrowse::BrowsePath"},
      {kTimeRange, 6, "timeRange", FieldKind::Message, "databrowse::TimeRange"},
      {kAdvOptions, 7, "advOptions", FieldKind::Message, "databrowse::BrowseAdvOptions"},
      {kShClient, 8, "shClient", FieldKind::Message, "KwEntities::ClientEntity"},
      {kAdvConfig, 9, "advConfig", FieldKind::Message, "databrowse::BrowseAdvConfig"},
      {kQueries, 10, "queries", FieldKind::MessageList, "databrowse::Query"},
      {kEntityFilters, 11, "entityFilters", FieldKind::MessageList, "databrowse::EntityWithFilters"},
      {kHeader, 12, "header", FieldKind::Message, "databrowse::BrowseHeader"},
      {kUser, 13, "user", FieldKind::Text, nullptr},
      {kPathGuidType, 14, "pathGuidType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseRequest);

BrowseSessionRef::BrowseSessionRef() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseSessionRef::Schema() {
  // The session is referred to by a text id, not by a number, unlike the job ids in this
  // namespace, which are Int64.
  static const MessageSchema schema{"databrowse::BrowseSessionRef", 0x644e148c, 100, 65, {
      {kSessionId, 1, "sessionId", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseSessionRef);

Criteria::Criteria() : LxMessageBase(Schema()) {}

const MessageSchema& Criteria::Schema() {
  // The comparison itself is in the nested condition; criteriaFlag stands beside it. The class is
  // listed by both Query and WhereClause, so a new row here changes live requests and stored
  // clauses alike.
  static const MessageSchema schema{"databrowse::Criteria", 0x6434437f, 100, 67, {
      {kCondition, 1, "condition", FieldKind::Message, "databrowse::FieldCondition"},
      {kCriteriaFlag, 2, "criteriaFlag", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Criteria);

DataParam::DataParam() : LxMessageBase(Schema()) {}

const MessageSchema& DataParam::Schema() {
  // resultFields is a list of integers, so fields are requested by number and not by XML name.
  // Paging and sorting are nested messages of their own.
  static const MessageSchema schema{"databrowse::DataParam", 0x64ed92e3, 100, 71, {
      {kPaging, 1, "paging", FieldKind::Message, "databrowse::BrowsePaging"},
      {kSortParam, 2, "sortParam", FieldKind::Message, "databrowse::SortParam"},
      {kResultFields, 3, "resultFields", FieldKind::IntList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DataParam);

DatabaseInfo::DatabaseInfo() : LxMessageBase(Schema()) {}

const MessageSchema& DatabaseInfo::Schema() {
  // dbName is plain text here with the id 0x74597c. In IndexDBInfo the field of the same name is a
  // nested message with the id 0x2c764c, so the two constants cannot be swapped.
  static const MessageSchema schema{"databrowse::DatabaseInfo", 0x6406690f, 0, 0, {
      {kDbName, 1, "dbName", FieldKind::Text, nullptr},
      {kView, 2, "view", FieldKind::Text, nullptr},
      {kPart, 3, "part", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DatabaseInfo);

EntityWithFilters::EntityWithFilters() : LxMessageBase(Schema()) {}

const MessageSchema& EntityWithFilters::Schema() {
  // The entity has the same id as the one in BrowseRequest but sits one level lower, inside an
  // element of entityFilters. The wrapper is what lets a request hold a list of entities beside
  // its single entity.
  static const MessageSchema schema{"databrowse::EntityWithFilters", 0x64ce0852, 0, 0, {
      {kEntity, 1, "entity", FieldKind::Message, "KwEntities::GenericEntity"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(EntityWithFilters);

FacetInfo::FacetInfo() : LxMessageBase(Schema()) {}

const MessageSchema& FacetInfo::Schema() {
  // A requested facet is just a name. The answer comes in a different class, FacetData, which
  // repeats the name and adds the values.
  static const MessageSchema schema{"databrowse::FacetInfo", 0x64f03ae5, 100, 128, {
      {kName, 1, "name", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FacetInfo);

FacetValue::FacetValue() : LxMessageBase(Schema()) {}

const MessageSchema& FacetValue::Schema() {
  // The value is text whatever the facet holds, and count is Int64. The class hash differs from
  // that of FacetData only in the last digit, e2 against e1, so take care when copying either.
  static const MessageSchema schema{"databrowse::FacetValue", 0x64a3c9e2, 0, 0, {
      {kValue, 1, "value", FieldKind::Text, nullptr},
      {kCount, 2, "count", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FacetValue);

FacetData::FacetData() : LxMessageBase(Schema()) {}

const MessageSchema& FacetData::Schema() {
  // values is a list of FacetValue messages here, but a list of plain texts in FieldCondition. The
  // ids differ as well, 0xf00002 against 0xe59d22.
  static const MessageSchema schema{"databrowse::FacetData", 0x64a3c9e1, 0, 0, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kValues, 2, "values", FieldKind::MessageList, "databrowse::FacetValue"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FacetData);

FacetResults::FacetResults() : LxMessageBase(Schema()) {}

const MessageSchema& FacetResults::Schema() {
  // stats has the same name, ordinal and element class as in StatsRequest but another id, 0x19459c
  // against 0xf324f0. Reading a result with the request's constant would ask for an id this table
  // does not have.
  static const MessageSchema schema{"databrowse::FacetResults", 0x644da65f, 100, 129, {
      {kFacetData, 1, "facetData", FieldKind::MessageList, "databrowse::FacetData"},
      {kStats, 2, "stats", FieldKind::MessageList, "databrowse::StatsInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FacetResults);

FieldCondition::FieldCondition() : LxMessageBase(Schema()) {}

const MessageSchema& FieldCondition::Schema() {
  // Operands are texts even for numeric comparisons. By the operator numbers in the header, a
  // condition of at least 100 has dataOperator 4 and values holding the single text 100. field is
  // a number, as in SortParam, and not an XML name.
  static const MessageSchema schema{"databrowse::FieldCondition", 0x641b5731, 100, 113, {
      {kField, 1, "field", FieldKind::Int64, nullptr},
      {kDataOperator, 2, "dataOperator", FieldKind::Int64, nullptr},
      {kValues, 3, "values", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FieldCondition);

GroupItem::GroupItem() : LxMessageBase(Schema()) {}

const MessageSchema& GroupItem::Schema() {
  // The name of a group item has its own id, 0x8513dd, not the 0x337a8b used by BrowseData,
  // FacetInfo and FacetData. Equal XML names do not imply equal ids.
  static const MessageSchema schema{"databrowse::GroupItem", 0x6408ae12, 0, 0, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kStatsValue, 2, "statsValue", FieldKind::Message, "databrowse::StatsValue"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GroupItem);

GroupLimit::GroupLimit() : LxMessageBase(Schema()) {}

const MessageSchema& GroupLimit::Schema() {
  // limit shares its id, 0xa7510f, with the limit of StatsGroup, where it has ordinal 4. This one
  // applies through the groupLimit field of a Query.
  static const MessageSchema schema{"databrowse::GroupLimit", 0x64902cad, 100, 69, {
      {kLimit, 1, "limit", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GroupLimit);

IndexDBInfo::IndexDBInfo() : LxMessageBase(Schema()) {}

const MessageSchema& IndexDBInfo::Schema() {
  // One database entry can list several subclients, each with its own lower time bound.
  static const MessageSchema schema{"databrowse::IndexDBInfo", 0x6411dd7e, 100, 88, {
      {kDbGroup, 1, "dbGroup", FieldKind::Text, nullptr},
      {kDbName, 2, "dbName", FieldKind::Message, "databrowse::IndexDBName"},
      {kSubclients, 3, "subclients", FieldKind::MessageList, "databrowse::SubclientInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IndexDBInfo);

IndexDBName::IndexDBName() : LxMessageBase(Schema()) {}

const MessageSchema& IndexDBName::Schema() {
  // The XML name is name, yet the id is 0x74597c, the one DatabaseInfo uses for dbName. Replacing
  // it with the id of another name field would break the match with the header constant.
  static const MessageSchema schema{"databrowse::IndexDBName", 0x646c08e9, 100, 87, {
      {kName, 1, "name", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IndexDBName);

JobFilter::JobFilter() : LxMessageBase(Schema()) {}

const MessageSchema& JobFilter::Schema() {
  // JobFilter and JobInfo have the same single row but different names and hashes. BrowseFilterSet
  // nests this one and JobInfoList lists the other, so neither can stand in for the other.
  static const MessageSchema schema{"databrowse::JobFilter", 0x64ff1b4e, 100, 11, {
      {kJobId, 1, "jobId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(JobFilter);

JobInfo::JobInfo() : LxMessageBase(Schema()) {}

const MessageSchema& JobInfo::Schema() {
  static const MessageSchema schema{"databrowse::JobInfo", 0x647ee5eb, 0, 0, {
      {kJobId, 1, "jobId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(JobInfo);

JobInfoList::JobInfoList() : LxMessageBase(Schema()) {}

const MessageSchema& JobInfoList::Schema() {
  // The jobs are wrapped in a message of their own, which gives the list a module and type, 100
  // and 219, while the element class has 0 for both.
  static const MessageSchema schema{"databrowse::JobInfoList", 0x64981d29, 100, 219, {
      {kJobs, 1, "jobs", FieldKind::MessageList, "databrowse::JobInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(JobInfoList);

PathGuid::PathGuid() : LxMessageBase(Schema()) {}

const MessageSchema& PathGuid::Schema() {
  static const MessageSchema schema{"databrowse::PathGuid", 0x646d4539, 100, 2, {
      {kGuid, 1, "guid", FieldKind::Text, nullptr},
      {kContentId, 2, "contentId", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PathGuid);

PlexaFilter::PlexaFilter() : LxMessageBase(Schema()) {}

const MessageSchema& PlexaFilter::Schema() {
  static const MessageSchema schema{"databrowse::PlexaFilter", 0x64089c3e, 100, 10, {
      {kPlexaNumber, 1, "plexaNumber", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PlexaFilter);

Query::Query() : LxMessageBase(Schema()) {}

const MessageSchema& Query::Schema() {
  // One class holds the parameters for several kinds of query, with queryType beside them; the
  // schema does not tie a type to the parameters that go with it. Criteria is a list, whereas each
  // parameter block appears at most once as a nested message.
  static const MessageSchema schema{"databrowse::Query", 0x64ac28a8, 100, 80, {
      {kQueryType, 1, "queryType", FieldKind::Int64, nullptr},
      {kQueryId, 2, "queryId", FieldKind::Text, nullptr},
      {kGroupLimit, 3, "groupLimit", FieldKind::Message, "databrowse::GroupLimit"},
      {kAggrParam, 4, "aggrParam", FieldKind::Message, "databrowse::AggregateParam"},
      {kDataParam, 5, "dataParam", FieldKind::Message, "databrowse::DataParam"},
      {kCriteria, 6, "criteria", FieldKind::MessageList, "databrowse::Criteria"},
      {kNavigationSwitch, 7, "navigationSwitch", FieldKind::Int64, nullptr},
      {kStatsRequest, 8, "statsRequest", FieldKind::Message, "databrowse::StatsRequest"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Query);

SortParam::SortParam() : LxMessageBase(Schema()) {}

const MessageSchema& SortParam::Schema() {
  // There is one sortDirection for the whole list of sortFields, so the schema has no place for a
  // separate direction per field.
  static const MessageSchema schema{"databrowse::SortParam", 0x64e0256f, 100, 68, {
      {kSortFields, 1, "sortFields", FieldKind::IntList, nullptr},
      {kSortDirection, 2, "sortDirection", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SortParam);

StatsGroup::StatsGroup() : LxMessageBase(Schema()) {}

const MessageSchema& StatsGroup::Schema() {
  // Settings and results share this class: groupField, limit and the sort texts sit beside the
  // groupItems list. sortOrder is text here, while SortParam gives its direction as an Int64.
  static const MessageSchema schema{"databrowse::StatsGroup", 0x64d22940, 100, 141, {
      {kGroupField, 1, "groupField", FieldKind::Text, nullptr},
      {kGroupItems, 2, "groupItems", FieldKind::MessageList, "databrowse::GroupItem"},
      {kGroupOption, 3, "groupOption", FieldKind::Int64, nullptr},
      {kLimit, 4, "limit", FieldKind::Int64, nullptr},
      {kSortBy, 5, "sortBy", FieldKind::Text, nullptr},
      {kSortOrder, 6, "sortOrder", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StatsGroup);

StatsInfo::StatsInfo() : LxMessageBase(Schema()) {}

const MessageSchema& StatsInfo::Schema() {
  // The same class is listed by StatsRequest and by FacetResults, so a change to its rows affects
  // both directions. Nesting runs from groups to StatsGroup, then groupItems to GroupItem, then
  // statsValue, so a StatsValue can appear both for the field as a whole and for a single group.
  static const MessageSchema schema{"databrowse::StatsInfo", 0x64de55cd, 100, 142, {
      {kStatsField, 1, "statsField", FieldKind::Text, nullptr},
      {kStatsValue, 2, "statsValue", FieldKind::Message, "databrowse::StatsValue"},
      {kFunctions, 3, "functions", FieldKind::TextList, nullptr},
      {kGroups, 4, "groups", FieldKind::MessageList, "databrowse::StatsGroup"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StatsInfo);

StatsRequest::StatsRequest() : LxMessageBase(Schema()) {}

const MessageSchema& StatsRequest::Schema() {
  static const MessageSchema schema{"databrowse::StatsRequest", 0x64fa427b, 100, 130, {
      {kFacets, 1, "facets", FieldKind::MessageList, "databrowse::FacetInfo"},
      {kStats, 2, "stats", FieldKind::MessageList, "databrowse::StatsInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StatsRequest);

StatsValue::StatsValue() : LxMessageBase(Schema()) {}

const MessageSchema& StatsValue::Schema() {
  // Both figures are doubles, which hold whole numbers exactly only up to 2 to the power 53. A
  // larger Int64 total can lose its lowest digits here.
  static const MessageSchema schema{"databrowse::StatsValue", 0x64c7d47f, 100, 139, {
      {kSum, 1, "sum", FieldKind::Double, nullptr},
      {kMax, 2, "max", FieldKind::Double, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(StatsValue);

SubclientInfo::SubclientInfo() : LxMessageBase(Schema()) {}

const MessageSchema& SubclientInfo::Schema() {
  // The third row has ordinal 4, not 3. Keep the gap when adding rows, as the ordinal is part of
  // the schema and not a count.
  static const MessageSchema schema{"databrowse::SubclientInfo", 0x64e90d39, 100, 86, {
      {kAppGuid, 1, "appGuid", FieldKind::Text, nullptr},
      {kSubclientId, 2, "subclientId", FieldKind::Int64, nullptr},
      {kLowerTimeBound, 4, "lowerTimeBound", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SubclientInfo);

TimeRange::TimeRange() : LxMessageBase(Schema()) {}

const MessageSchema& TimeRange::Schema() {
  // The end of the range comes first: toTime has ordinal 1 and fromTime ordinal 2. Code that goes
  // by ordinal must not assume from before to. Both are Int64, wider than the Int32 times of
  // BrowseData and BrowseAdvancedData.
  static const MessageSchema schema{"databrowse::TimeRange", 0x64509ae6, 100, 64, {
      {kToTime, 1, "toTime", FieldKind::Int64, nullptr},
      {kFromTime, 2, "fromTime", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(TimeRange);

WhereClause::WhereClause() : LxMessageBase(Schema()) {}

const MessageSchema& WhereClause::Schema() {
  // criteria has the same id and element class as in Query but ordinal 1 instead of 6, so stored
  // criteria use the same Criteria and FieldCondition layout as those sent in a request.
  static const MessageSchema schema{"databrowse::WhereClause", 0x64f1c3a2, 0, 0, {
      {kCriteria, 1, "criteria", FieldKind::MessageList, "databrowse::Criteria"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(WhereClause);

}  // namespace databrowse
