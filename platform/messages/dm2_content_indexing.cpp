/*
 * Builds the schema tables that describe content-index search messages, so that one generic base
 * class can handle them without per-class field code. Each constructor passes its class's Schema()
 * to LxMessageBase, and tables point to nested messages by class name, which makes a message a
 * tree. A request starts at KWSearchReq and branches into paging, filters, statistics and user; a
 * reply starts at KWSearchResp and branches into facets, errors, items and totals.
 * SubClientIdxServerInfo with its CIServer forms a separate small tree that describes a search
 * server.
 */
#include "platform/messages/dm2_content_indexing.h"

#include "platform/messages/message_class.h"

namespace DM2ContentIndexing {

// Schema() is static, so it can be called here while the base part of the object is still being
// constructed.
CIServer::CIServer() : LxMessageBase(Schema()) {}

// The function-local static is built once, on the first call, and later calls return the same
// object. A message created during static initialisation in another source file therefore still
// gets a complete table.
const MessageSchema& CIServer::Schema() {
  // The leading values are the full class name, class hash, module and type; each row holds field
  // id, ordinal, XML name, kind and nested class name, or nullptr when nothing is nested. Ids
  // cannot be derived from ordinals: host is ordinal 8 with id 0xf00008, but serverKind is ordinal
  // 11 with id 0xf00009. Keep both exactly as they are when adding rows.
  static const MessageSchema schema{"DM2ContentIndexing::CIServer", 0xebb9f30, 14, 120, {
      {kPort, 7, "port", FieldKind::UInt32, nullptr},
      {kHost, 8, "host", FieldKind::Text, nullptr},
      {kBaseUrl, 9, "baseUrl", FieldKind::Text, nullptr},
      {kMultiNode, 10, "multiNode", FieldKind::Int64, nullptr},
      {kServerKind, 11, "serverKind", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CIServer);

Error::Error() : LxMessageBase(Schema()) {}

const MessageSchema& Error::Schema() {
  // Module and type are both 0 here, and the header lists only a hash for this class, so 14 must
  // not be assumed for the whole namespace.
  static const MessageSchema schema{"DM2ContentIndexing::Error", 0xe01e1e8, 0, 0, {
      {kErrorCode, 1, "errorCode", FieldKind::Int64, nullptr},
      {kErrorMessage, 2, "errorMessage", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Error);

FieldValue::FieldValue() : LxMessageBase(Schema()) {}

const MessageSchema& FieldValue::Schema() {
  // The values row holds a single ValueList, not a list of texts, so matching a field against two
  // texts takes one ValueList with two entries. FieldValue::kValues (0x7706bc) selects that nested
  // message, while ValueList::kValues (0xe59d22) selects the texts inside it; the two constants
  // are not interchangeable.
  static const MessageSchema schema{"DM2ContentIndexing::FieldValue", 0xeac68b7, 14, 146, {
      {kField, 1, "field", FieldKind::Text, nullptr},
      {kValues, 2, "values", FieldKind::Message, "DM2ContentIndexing::ValueList"},
      {kFieldOperator, 3, "fieldOperator", FieldKind::Int64, nullptr},
      {kFieldValueFlag, 4, "fieldValueFlag", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(FieldValue);

GResultItem::GResultItem() : LxMessageBase(Schema()) {}

const MessageSchema& GResultItem::Schema() {
  // Ordinals jump, for example from 3 to 12, so a row's position in the table says nothing about
  // its ordinal. Kinds differ in width too: size, jobId, afileId and afileOffset are Int64,
  // whereas the time fields and subclientId are Int32 and cannot hold more than 2147483647.
  static const MessageSchema schema{"DM2ContentIndexing::GResultItem", 0xe000073, 0, 0, {
      {kUrl, 2, "url", FieldKind::Text, nullptr},
      {kFileName, 3, "fileName", FieldKind::Text, nullptr},
      {kSize, 12, "size", FieldKind::Int64, nullptr},
      {kJobId, 14, "jobId", FieldKind::Int64, nullptr},
      {kBackupTime, 16, "backupTime", FieldKind::Int32, nullptr},
      {kBackupEndTime, 17, "backupEndTime", FieldKind::Int32, nullptr},
      {kAfileId, 18, "afileId", FieldKind::Int64, nullptr},
      {kItemGuid, 24, "itemGuid", FieldKind::Text, nullptr},
      {kItemInfo, 25, "itemInfo", FieldKind::Message, "DM2ContentIndexing::ResultItemInfo"},
      {kCustomFields, 26, "customFields", FieldKind::Message, "DM2ContentIndexing::NameValueMaps"},
      {kVersionGuid, 37, "versionGuid", FieldKind::Text, nullptr},
      {kParentGuid, 46, "parentGuid", FieldKind::Text, nullptr},
      {kUserAddress, 50, "userAddress", FieldKind::Message, "DM2ContentIndexing::ResultUserAddress"},
      {kObjectGuid, 60, "objectGuid", FieldKind::Text, nullptr},
      {kModifiedTime, 61, "modifiedTime", FieldKind::Int32, nullptr},
      {kAfileOffset, 62, "afileOffset", FieldKind::Int64, nullptr},
      {kSubclientId, 63, "subclientId", FieldKind::Int32, nullptr},
      {kPlexaNumber, 64, "plexaNumber", FieldKind::Int32, nullptr},
      {kDataType, 65, "dataType", FieldKind::Int32, nullptr},
      {kDateDeleted, 66, "dateDeleted", FieldKind::Int32, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GResultItem);

KWGraphSearchGroup::KWGraphSearchGroup() : LxMessageBase(Schema()) {}

const MessageSchema& KWGraphSearchGroup::Schema() {
  // The start point is a full KWSearchGroup, but the traversal filters are bare KWSearchFilter
  // messages, so those carry a filterOperator and no groupOperator.
  static const MessageSchema schema{"DM2ContentIndexing::KWGraphSearchGroup", 0xee29a1c, 14, 703, {
      {kStartGroup, 1, "startGroup", FieldKind::Message, "DM2ContentIndexing::KWSearchGroup"},
      {kFromField, 2, "fromField", FieldKind::Text, nullptr},
      {kToField, 3, "toField", FieldKind::Text, nullptr},
      {kGraphOption, 4, "graphOption", FieldKind::Int64, nullptr},
      {kTraversalFilters, 5, "traversalFilters", FieldKind::MessageList, "DM2ContentIndexing::KWSearchFilter"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWGraphSearchGroup);

KWSearchFilter::KWSearchFilter() : LxMessageBase(Schema()) {}

const MessageSchema& KWSearchFilter::Schema() {
  // Operators exist at several levels: each FieldValue has its own fieldOperator, and
  // filterOperator here belongs to the list as a whole.
  static const MessageSchema schema{"DM2ContentIndexing::KWSearchFilter", 0xe3a8753, 14, 150, {
      {kFieldValues, 1, "fieldValues", FieldKind::MessageList, "DM2ContentIndexing::FieldValue"},
      {kFilterOperator, 2, "filterOperator", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWSearchFilter);

KWSearchGroup::KWSearchGroup() : LxMessageBase(Schema()) {}

const MessageSchema& KWSearchGroup::Schema() {
  // A group wraps exactly one filter field, not a list. Several filters need several groups, which
  // is why SearchFilterSet holds lists of this class.
  static const MessageSchema schema{"DM2ContentIndexing::KWSearchGroup", 0xeead344, 14, 151, {
      {kGroupOperator, 1, "groupOperator", FieldKind::Int64, nullptr},
      {kFilter, 2, "filter", FieldKind::Message, "DM2ContentIndexing::KWSearchFilter"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWSearchGroup);

KWSearchKeyword::KWSearchKeyword() : LxMessageBase(Schema()) {}

const MessageSchema& KWSearchKeyword::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::KWSearchKeyword", 0xe7add6e, 14, 154, {
      {kKeyword, 1, "keyword", FieldKind::Text, nullptr},
      {kKeywordMode, 2, "keywordMode", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWSearchKeyword);

KWSearchReq::KWSearchReq() : LxMessageBase(Schema()) {}

const MessageSchema& KWSearchReq::Schema() {
  // The statsRequest row names a class from the databrowse namespace by string alone, so no
  // databrowse header is included here. The compiler does not check such names; a misspelled one
  // still builds.
  static const MessageSchema schema{"DM2ContentIndexing::KWSearchReq", 0xef602a3, 14, 169, {
      {kProcessingInfo, 1, "processingInfo", FieldKind::Message, "DM2ContentIndexing::SearchProcessingInfo"},
      {kFilters, 2, "filters", FieldKind::Message, "DM2ContentIndexing::SearchFilterSet"},
      {kStatsRequest, 3, "statsRequest", FieldKind::Message, "databrowse::StatsRequest"},
      {kSiteMode, 4, "siteMode", FieldKind::Int64, nullptr},
      {kUserInfo, 5, "userInfo", FieldKind::Message, "DM2ContentIndexing::SearchUserInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWSearchReq);

KWSearchResp::KWSearchResp() : LxMessageBase(Schema()) {}

const MessageSchema& KWSearchResp::Schema() {
  // Errors and resultSet are separate fields, so the schema lets a reply carry both, and finding
  // one does not rule out the other. Ordinals start at 11, not 1.
  static const MessageSchema schema{"DM2ContentIndexing::KWSearchResp", 0xeca526b, 0, 0, {
      {kFacetResults, 11, "facetResults", FieldKind::Message, "databrowse::FacetResults"},
      {kErrors, 12, "errors", FieldKind::MessageList, "DM2ContentIndexing::Error"},
      {kResultSet, 13, "resultSet", FieldKind::Message, "DM2ContentIndexing::ResultSet"},
      {kResultInfo, 14, "resultInfo", FieldKind::Message, "DM2ContentIndexing::ResultInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWSearchResp);

KWTovelSecurityGroup::KWTovelSecurityGroup() : LxMessageBase(Schema()) {}

const MessageSchema& KWTovelSecurityGroup::Schema() {
  // This fieldValues row matches the one in KWSearchFilter in name, kind and nested class, yet its
  // id is 0x9e1c9b instead of 0x10a3fb. Use the constant of the class being accessed.
  static const MessageSchema schema{"DM2ContentIndexing::KWTovelSecurityGroup", 0xede2a7c, 14, 153, {
      {kIds, 1, "ids", FieldKind::IntList, nullptr},
      {kFieldValues, 2, "fieldValues", FieldKind::MessageList, "DM2ContentIndexing::FieldValue"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(KWTovelSecurityGroup);

NameValueMap::NameValueMap() : LxMessageBase(Schema()) {}

const MessageSchema& NameValueMap::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::NameValueMap", 0xed9d1f6, 0, 0, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kValue, 2, "value", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(NameValueMap);

NameValueMaps::NameValueMaps() : LxMessageBase(Schema()) {}

const MessageSchema& NameValueMaps::Schema() {
  // Wraps the pairs in a message of their own, so a custom field of a result is reached through
  // customFields, then nameValues, then name and value. The list kind does not itself prevent
  // repeated names.
  static const MessageSchema schema{"DM2ContentIndexing::NameValueMaps", 0xe606d3d, 14, 26, {
      {kNameValues, 1, "nameValues", FieldKind::MessageList, "DM2ContentIndexing::NameValueMap"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(NameValueMaps);

PagingConfig::PagingConfig() : LxMessageBase(Schema()) {}

const MessageSchema& PagingConfig::Schema() {
  // Holds one sort key and its direction; page size and start index are in SearchProcessingInfo,
  // which takes a list of these.
  static const MessageSchema schema{"DM2ContentIndexing::PagingConfig", 0xed1020e, 14, 254, {
      {kSortBy, 1, "sortBy", FieldKind::Text, nullptr},
      {kSortDirection, 2, "sortDirection", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PagingConfig);

ResultInfo::ResultInfo() : LxMessageBase(Schema()) {}

const MessageSchema& ResultInfo::Schema() {
  // The total is kept apart from the items in ResultSet, so it must be read from here and not
  // inferred from the length of that list.
  static const MessageSchema schema{"DM2ContentIndexing::ResultInfo", 0xe00006f, 14, 15, {
      {kTotalHits, 9, "totalHits", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultInfo);

ResultItemInfo::ResultItemInfo() : LxMessageBase(Schema()) {}

const MessageSchema& ResultItemInfo::Schema() {
  // Owner and state are nested messages, so an owner's name lies three steps below a result item:
  // itemInfo, owner, ownerName.
  static const MessageSchema schema{"DM2ContentIndexing::ResultItemInfo", 0xe000071, 14, 18, {
      {kOwner, 1, "owner", FieldKind::Message, "DM2ContentIndexing::ResultItemOwner"},
      {kState, 2, "state", FieldKind::Message, "DM2ContentIndexing::ResultItemState"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultItemInfo);

ResultItemOwner::ResultItemOwner() : LxMessageBase(Schema()) {}

const MessageSchema& ResultItemOwner::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::ResultItemOwner", 0xe000070, 14, 16, {
      {kOwnerName, 2, "ownerName", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultItemOwner);

ResultItemState::ResultItemState() : LxMessageBase(Schema()) {}

const MessageSchema& ResultItemState::Schema() {
  // The kind is Int64, not a boolean, and dateDeleted on GResultItem is a separate field.
  static const MessageSchema schema{"DM2ContentIndexing::ResultItemState", 0xed74621, 14, 17, {
      {kDeleted, 3, "deleted", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultItemState);

ResultSet::ResultSet() : LxMessageBase(Schema()) {}

const MessageSchema& ResultSet::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::ResultSet", 0xe000074, 14, 33, {
      {kItems, 1, "items", FieldKind::MessageList, "DM2ContentIndexing::GResultItem"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultSet);

ResultUserAddress::ResultUserAddress() : LxMessageBase(Schema()) {}

const MessageSchema& ResultUserAddress::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::ResultUserAddress", 0xee707f5, 14, 32, {
      {kAddress, 1, "address", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ResultUserAddress);

SearchFilterSet::SearchFilterSet() : LxMessageBase(Schema()) {}

const MessageSchema& SearchFilterSet::Schema() {
  // The keyword is a single message while the other rows are lists. File, common and custom
  // filters share the KWSearchGroup shape and differ only in the field that holds them; security
  // and graph filters have their own classes.
  static const MessageSchema schema{"DM2ContentIndexing::SearchFilterSet", 0xe86f8a2, 14, 157, {
      {kKeyword, 1, "keyword", FieldKind::Message, "DM2ContentIndexing::KWSearchKeyword"},
      {kFileFilter, 2, "fileFilter", FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
      {kCommonFilter, 3, "commonFilter", FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
      {kCustomFilter, 4, "customFilter", FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
      {kSecurityFilter, 5, "securityFilter", FieldKind::MessageList, "DM2ContentIndexing::KWTovelSecurityGroup"},
      {kGraphFilter, 6, "graphFilter", FieldKind::MessageList, "DM2ContentIndexing::KWGraphSearchGroup"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SearchFilterSet);

SearchParameters::SearchParameters() : LxMessageBase(Schema()) {}

const MessageSchema& SearchParameters::Schema() {
  // The value row has the same id, 0xac9171, as in NameValueMap, but the classes have different
  // hashes and different first fields, so they remain distinct types.
  static const MessageSchema schema{"DM2ContentIndexing::SearchParameters", 0xe0355d2, 14, 158, {
      {kParam, 1, "param", FieldKind::Text, nullptr},
      {kValue, 2, "value", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SearchParameters);

SearchProcessingInfo::SearchProcessingInfo() : LxMessageBase(Schema()) {}

const MessageSchema& SearchProcessingInfo::Schema() {
  // Both paging numbers are Int64, and the table records no default or range for them. Sort keys
  // and free-form parameters are lists, so each can have several entries.
  static const MessageSchema schema{"DM2ContentIndexing::SearchProcessingInfo", 0xe18a649, 14, 159, {
      {kPageSize, 1, "pageSize", FieldKind::Int64, nullptr},
      {kStartIndex, 2, "startIndex", FieldKind::Int64, nullptr},
      {kSortFields, 3, "sortFields", FieldKind::MessageList, "DM2ContentIndexing::PagingConfig"},
      {kSearchParams, 4, "searchParams", FieldKind::MessageList, "DM2ContentIndexing::SearchParameters"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SearchProcessingInfo);

SearchUserInfo::SearchUserInfo() : LxMessageBase(Schema()) {}

const MessageSchema& SearchUserInfo::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::SearchUserInfo", 0xef34b39, 14, 1, {
      {kUser, 1, "user", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SearchUserInfo);

SubClientIdxServerInfo::SubClientIdxServerInfo() : LxMessageBase(Schema()) {}

const MessageSchema& SubClientIdxServerInfo::Schema() {
  static const MessageSchema schema{"DM2ContentIndexing::SubClientIdxServerInfo", 0xe03c1be, 0, 0, {
      {kCiServer, 1, "ciServer", FieldKind::Message, "DM2ContentIndexing::CIServer"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SubClientIdxServerInfo);

ValueList::ValueList() : LxMessageBase(Schema()) {}

const MessageSchema& ValueList::Schema() {
  // TextList holds plain strings directly, so the nested-class column is nullptr, unlike in
  // MessageList rows. This is the leaf of the filter path: group, filter, fieldValues, values,
  // then these texts.
  static const MessageSchema schema{"DM2ContentIndexing::ValueList", 0xee9a151, 14, 127, {
      {kValues, 1, "values", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ValueList);

}  // namespace DM2ContentIndexing
