// The browse and search request messages: class identities, field ids and
// kinds, round trips and absent fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/message/lx_message_base.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/kw_entities.h"

namespace {

using databrowse::BrowseHeader;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::IndexDBInfo;
using DM2ContentIndexing::KWSearchReq;

// One expected field. The id is the key: the test looks the field up by id in the schema of its
// class and then compares what it finds with the other members. The unnamed namespace matters,
// because result_messages_test.cpp has a FieldRow and a ClassRow with different members, and two
// differing definitions with external linkage in one program would break the one-definition rule.
struct FieldRow {
  // Compared by content with EXPECT_STREQ, and also used as the trace label of the field. It
  // points at a string literal, so the row owns nothing.
  const char* name;
  // An id has meaning only inside its class. The same name can have different ids: subclientId is
  // 0xa4b486 in KwEntities::GenericEntity and 0x8b7f1c in databrowse::SubclientInfo. The same id
  // can also come with different kinds: 0xcea0fa is Int64 in databrowse::FieldCondition and Text
  // in DM2ContentIndexing::FieldValue.
  uint32_t id;
  // The name does not settle the kind: sortFields is an IntList in databrowse::SortParam but a
  // MessageList in DM2ContentIndexing::SearchProcessingInfo. A row copied from one class to
  // another needs both its id and its kind looked up again.
  FieldKind kind;
  // Null switches the class comparison off; it does not demand that the schema names no class.
  // Every Message and MessageList row in the table gives a class, so a new row of either kind
  // should give one too, or its entry class goes unchecked.
  const char* messageClass;  // sub-message or list entry class; null otherwise
};

// One expected class. The name, the hash and the pair of module and type are three separate keys
// for the same class, and the first test checks that all those given lead to the same name.
struct ClassRow {
  // The full name with its namespace prefix. It serves as the lookup key for the schema and as the
  // exact text that GetClassName must return on the objects created from the other keys.
  const char* name;
  // Zero is not a wildcard here, unlike for module: the hash is compared for every row and is also
  // used to create an object. In the rows that give a module, the top byte of the hash equals it:
  // 0x644c8485 starts with 0x64, which is 100, and 0xef602a3 is 0x0ef602a3, whose top byte 0x0e is
  // 14.
  uint32_t classHash;
  uint32_t module;  // 0: not fixed
  // Read only when module is not 0; otherwise the value in the row is ignored. A type identifies a
  // class only together with its module: type 4 is databrowse::BrowseAdvOptions under module 100
  // and KwEntities::ClientEntity under module 18.
  uint32_t type;
  // The test goes from the rows to the schema, so the schema may hold further fields that are not
  // listed. The order of the rows has no meaning, since each one is found by its id.
  std::vector<FieldRow> fields;
};

// Every class of the browse request and the search request with the fields
// the system reads and writes.
const std::vector<ClassRow>& RequestClasses() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for any caller. The language makes the first initialization of a local static thread-safe, and
  // the constant rows need no locking afterwards.
  static const std::vector<ClassRow> rows = {
      {"databrowse::BrowseRequest",
       0x644c8485,
       100,
       92,
       {
           {"opType", 0xbc38bb, FieldKind::Int64, nullptr},
           {"session", 0x508296, FieldKind::Message, "databrowse::BrowseSessionRef"},
           {"entity", 0x9de3e3, FieldKind::Message, "KwEntities::GenericEntity"},
           {"paths", 0x5820ee, FieldKind::MessageList, "databrowse::BrowsePath"},
           {"filterPaths", 0x18d056, FieldKind::MessageList, "databrowse::BrowsePath"},
           {"timeRange", 0x6fae70, FieldKind::Message, "databrowse::TimeRange"},
           {"advOptions", 0x86869e, FieldKind::Message, "databrowse::BrowseAdvOptions"},
           {"shClient", 0xd94, FieldKind::Message, "KwEntities::ClientEntity"},
           {"advConfig", 0x19066b, FieldKind::Message, "databrowse::BrowseAdvConfig"},
           {"queries", 0xbd766, FieldKind::MessageList, "databrowse::Query"},
           {"entityFilters", 0x975f21, FieldKind::MessageList, "databrowse::EntityWithFilters"},
           {"header", 0xa3b61e, FieldKind::Message, "databrowse::BrowseHeader"},
           {"user", 0x1afcf6, FieldKind::Text, nullptr},
           {"pathGuidType", 0x93ccff, FieldKind::Int64, nullptr},
       }},
      {"databrowse::BrowseSessionRef",
       0x644e148c,
       100,
       65,
       {
           {"sessionId", 0x3a3e51, FieldKind::Text, nullptr},
       }},
      {"KwEntities::GenericEntity",
       0x128c0c7a,
       18,
       46,
       {
           {"subclientId", 0xa4b486, FieldKind::Int64, nullptr},
           {"applicationId", 0xb7fa8b, FieldKind::Int64, nullptr},
           {"entityId", 0xd1089b, FieldKind::Int64, nullptr},
       }},
      {"databrowse::EntityWithFilters",
       0x64ce0852,
       0,
       0,
       {
           {"entity", 0x9de3e3, FieldKind::Message, "KwEntities::GenericEntity"},
       }},
      {"KwEntities::ClientEntity",
       0x122fd3ae,
       18,
       4,
       {
           {"clientName", 0xb304f6, FieldKind::Text, nullptr},
       }},
      {"databrowse::BrowsePath",
       0x640305ef,
       100,
       3,
       {
           {"path", 0x346425, FieldKind::Text, nullptr},
           {"pathGuid", 0xafda0b, FieldKind::Message, "databrowse::PathGuid"},
       }},
      {"databrowse::PathGuid",
       0x646d4539,
       100,
       2,
       {
           {"guid", 0x8e1548, FieldKind::Text, nullptr},
       }},
      {"databrowse::TimeRange",
       0x64509ae6,
       100,
       64,
       {
           {"toTime", 0x361fe8, FieldKind::Int64, nullptr},
           {"fromTime", 0xcff997, FieldKind::Int64, nullptr},
       }},
      {"databrowse::BrowseAdvOptions",
       0x64841894,
       100,
       4,
       {
           {"showDeleted", 0xb05d7b, FieldKind::Int64, nullptr},
           {"troubleshootingMode", 0x260bf7, FieldKind::Int64, nullptr},
           {"linkTargetResetFlag", 0xb7b53e, FieldKind::Int64, nullptr},
           {"browseByObjectGuid", 0x243929, FieldKind::Int64, nullptr},
           {"referenceCopy", 0x9d5aa8, FieldKind::Int64, nullptr},
           {"synthFull", 0xe6d3eb, FieldKind::Int64, nullptr},
           {"translateLinks", 0x3b54ce, FieldKind::Int64, nullptr},
           {"showHidden", 0x64c072, FieldKind::Int64, nullptr},
           {"recreateRestoreVector", 0x13b4a2, FieldKind::Int64, nullptr},
           {"filterHidden", 0xc7c037, FieldKind::Int64, nullptr},
           {"refCopyMode", 0x971bbc, FieldKind::Int64, nullptr},
       }},
      {"databrowse::BrowseAdvConfig",
       0x6479e812,
       100,
       63,
       {
           {"copyPrecedence", 0xbc3f5f, FieldKind::Int64, nullptr},
           {"viewName", 0xb22f7a, FieldKind::Text, nullptr},
           {"filterSet", 0xa755d5, FieldKind::Message, "databrowse::BrowseFilterSet"},
           {"viewNames", 0xde0738, FieldKind::TextList, nullptr},
           {"routingKey", 0x72f183, FieldKind::Text, nullptr},
       }},
      {"databrowse::BrowseFilterSet",
       0x6460234e,
       100,
       61,
       {
           {"afileFilter", 0xe0da90, FieldKind::Message, "databrowse::AfileFilter"},
           {"plexaFilter", 0x3a781e, FieldKind::Message, "databrowse::PlexaFilter"},
           {"jobFilter", 0x18236e, FieldKind::Message, "databrowse::JobFilter"},
       }},
      {"databrowse::AfileFilter",
       0x64adb270,
       100,
       9,
       {
           {"additionalFlags", 0x9406a0, FieldKind::MessageList, "databrowse::AdditionalFlag"},
           {"afileEntries", 0x103755, FieldKind::MessageList, "databrowse::AFileFilterEntry"},
       }},
      {"databrowse::AFileFilterEntry",
       0x644a723d,
       0,
       0,
       {
           {"afileId", 0x78517d, FieldKind::Int64, nullptr},
       }},
      {"databrowse::AdditionalFlag",
       0x6432cc53,
       0,
       0,
       {
           {"flagType", 0x326cc6, FieldKind::Int64, nullptr},
           {"value", 0xac9171, FieldKind::Text, nullptr},
       }},
      {"databrowse::JobInfoList",
       0x64981d29,
       100,
       219,
       {
           {"jobs", 0x2e7549, FieldKind::MessageList, "databrowse::JobInfo"},
       }},
      {"databrowse::JobInfo",
       0x647ee5eb,
       0,
       0,
       {
           {"jobId", 0x9a9b8, FieldKind::Int64, nullptr},
       }},
      {"databrowse::PlexaFilter",
       0x64089c3e,
       100,
       10,
       {
           {"plexaNumber", 0xdc8f57, FieldKind::Int64, nullptr},
       }},
      {"databrowse::JobFilter",
       0x64ff1b4e,
       100,
       11,
       {
           {"jobId", 0x9a9b8, FieldKind::Int64, nullptr},
       }},
      {"databrowse::Query",
       0x64ac28a8,
       100,
       80,
       {
           {"queryType", 0x368f3a, FieldKind::Int64, nullptr},
           {"queryId", 0xc1003, FieldKind::Text, nullptr},
           {"groupLimit", 0x49608d, FieldKind::Message, "databrowse::GroupLimit"},
           {"aggrParam", 0x46937c, FieldKind::Message, "databrowse::AggregateParam"},
           {"dataParam", 0x7b7303, FieldKind::Message, "databrowse::DataParam"},
           {"criteria", 0xb4ad36, FieldKind::MessageList, "databrowse::Criteria"},
       }},
      {"databrowse::GroupLimit",
       0x64902cad,
       100,
       69,
       {
           {"limit", 0xa7510f, FieldKind::Int64, nullptr},
       }},
      {"databrowse::AggregateParam",
       0x646eb62e,
       100,
       70,
       {
           {"aggrType", 0x257a6b, FieldKind::Int64, nullptr},
       }},
      {"databrowse::DataParam",
       0x64ed92e3,
       100,
       71,
       {
           {"paging", 0xa6178c, FieldKind::Message, "databrowse::BrowsePaging"},
           {"sortParam", 0x6e058f, FieldKind::Message, "databrowse::SortParam"},
       }},
      {"databrowse::BrowsePaging",
       0x64536ed6,
       100,
       6,
       {
           {"pagingFlag", 0xeb1cd2, FieldKind::Int64, nullptr},
           {"firstItem", 0xde3021, FieldKind::Int64, nullptr},
           {"pageSize", 0x39d730, FieldKind::Int64, nullptr},
       }},
      {"databrowse::SortParam",
       0x64e0256f,
       100,
       68,
       {
           {"sortFields", 0x8f0e95, FieldKind::IntList, nullptr},
           {"sortDirection", 0xb4bed8, FieldKind::Int64, nullptr},
       }},
      {"databrowse::Criteria",
       0x6434437f,
       100,
       67,
       {
           {"condition", 0x59df5f, FieldKind::Message, "databrowse::FieldCondition"},
           {"criteriaFlag", 0x79f44d, FieldKind::Int64, nullptr},
       }},
      {"databrowse::WhereClause",
       0x64f1c3a2,
       0,
       0,
       {
           {"criteria", 0xb4ad36, FieldKind::MessageList, "databrowse::Criteria"},
       }},
      {"databrowse::FieldCondition",
       0x641b5731,
       100,
       113,
       {
           {"field", 0xcea0fa, FieldKind::Int64, nullptr},
           {"dataOperator", 0x46326e, FieldKind::Int64, nullptr},
           {"values", 0xe59d22, FieldKind::TextList, nullptr},
       }},
      {"databrowse::BrowseHeader",
       0x64366dfe,
       100,
       91,
       {
           {"reqInfo", 0x50569e, FieldKind::Message, "databrowse::BrowseReqInfo"},
       }},
      {"databrowse::BrowseReqInfo",
       0x641baabe,
       100,
       89,
       {
           {"indexDb", 0x13a4f7, FieldKind::Message, "databrowse::IndexDBInfo"},
           {"flags", 0xcfee87, FieldKind::Message, "databrowse::BrowseReqFlags"},
           {"jobId", 0x9a9b8, FieldKind::Int64, nullptr},
           {"replyTag", 0x1b7539, FieldKind::Text, nullptr},
           {"jobStartName", 0x89f639, FieldKind::Text, nullptr},
           {"jobStartRef", 0x8cb084, FieldKind::Text, nullptr},
           {"aclText", 0xe2025d, FieldKind::Text, nullptr},
           {"rstVecName", 0x6f6e6c, FieldKind::Text, nullptr},
           {"appType", 0x4de77e, FieldKind::Int64, nullptr},
       }},
      {"databrowse::BrowseReqFlags",
       0x64d585fd,
       100,
       84,
       {
           {"restore", 0x111e80, FieldKind::Int64, nullptr},
           {"synthFullStream", 0xf70b6e, FieldKind::Int64, nullptr},
       }},
      {"databrowse::IndexDBInfo",
       0x6411dd7e,
       100,
       88,
       {
           {"dbGroup", 0xb0b209, FieldKind::Text, nullptr},
           {"dbName", 0x2c764c, FieldKind::Message, "databrowse::IndexDBName"},
           {"subclients", 0xf1ce3a, FieldKind::MessageList, "databrowse::SubclientInfo"},
       }},
      {"databrowse::IndexDBName",
       0x646c08e9,
       100,
       87,
       {
           {"name", 0x74597c, FieldKind::Text, nullptr},
       }},
      {"databrowse::SubclientInfo",
       0x64e90d39,
       100,
       86,
       {
           {"appGuid", 0xa78c4a, FieldKind::Text, nullptr},
           {"subclientId", 0x8b7f1c, FieldKind::Int64, nullptr},
       }},
      {"DM2ContentIndexing::KWSearchReq",
       0xef602a3,
       14,
       169,
       {
           {"processingInfo", 0x537229, FieldKind::Message,
            "DM2ContentIndexing::SearchProcessingInfo"},
           {"filters", 0xeeb2aa, FieldKind::Message, "DM2ContentIndexing::SearchFilterSet"},
           {"statsRequest", 0x5b129b, FieldKind::Message, "databrowse::StatsRequest"},
           {"siteMode", 0x3339a3, FieldKind::Int64, nullptr},
           {"userInfo", 0x767461, FieldKind::Message, "DM2ContentIndexing::SearchUserInfo"},
       }},
      {"DM2ContentIndexing::SearchProcessingInfo",
       0xe18a649,
       14,
       159,
       {
           {"pageSize", 0x39d730, FieldKind::Int64, nullptr},
           {"startIndex", 0x88cf10, FieldKind::Int64, nullptr},
           {"sortFields", 0x52acc4, FieldKind::MessageList, "DM2ContentIndexing::PagingConfig"},
           {"searchParams", 0xab486e, FieldKind::MessageList,
            "DM2ContentIndexing::SearchParameters"},
       }},
      {"DM2ContentIndexing::PagingConfig",
       0xed1020e,
       14,
       254,
       {
           {"sortBy", 0xe48dfc, FieldKind::Text, nullptr},
           {"sortDirection", 0x13a381, FieldKind::Int64, nullptr},
       }},
      {"DM2ContentIndexing::SearchParameters",
       0xe0355d2,
       14,
       158,
       {
           {"param", 0x58188d, FieldKind::Text, nullptr},
           {"value", 0xac9171, FieldKind::Text, nullptr},
       }},
      {"DM2ContentIndexing::SearchFilterSet",
       0xe86f8a2,
       14,
       157,
       {
           {"keyword", 0xa1596e, FieldKind::Message, "DM2ContentIndexing::KWSearchKeyword"},
           {"fileFilter", 0x96a014, FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
           {"commonFilter", 0x428543, FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
           {"customFilter", 0x502a49, FieldKind::MessageList, "DM2ContentIndexing::KWSearchGroup"},
           {"securityFilter", 0xd7cea8, FieldKind::MessageList,
            "DM2ContentIndexing::KWTovelSecurityGroup"},
           {"graphFilter", 0x1fc666, FieldKind::MessageList,
            "DM2ContentIndexing::KWGraphSearchGroup"},
       }},
      {"DM2ContentIndexing::KWSearchKeyword",
       0xe7add6e,
       14,
       154,
       {
           {"keyword", 0x751de9, FieldKind::Text, nullptr},
           {"keywordMode", 0x5869b9, FieldKind::Int64, nullptr},
       }},
      {"DM2ContentIndexing::KWSearchGroup",
       0xeead344,
       14,
       151,
       {
           {"groupOperator", 0x64a024, FieldKind::Int64, nullptr},
           {"filter", 0x8cb78, FieldKind::Message, "DM2ContentIndexing::KWSearchFilter"},
       }},
      {"DM2ContentIndexing::KWSearchFilter",
       0xe3a8753,
       14,
       150,
       {
           {"fieldValues", 0x10a3fb, FieldKind::MessageList, "DM2ContentIndexing::FieldValue"},
           {"filterOperator", 0x50455, FieldKind::Int64, nullptr},
       }},
      {"DM2ContentIndexing::FieldValue",
       0xeac68b7,
       14,
       146,
       {
           {"field", 0xcea0fa, FieldKind::Text, nullptr},
           {"values", 0x7706bc, FieldKind::Message, "DM2ContentIndexing::ValueList"},
           {"fieldOperator", 0x17403d, FieldKind::Int64, nullptr},
           {"fieldValueFlag", 0x9ba259, FieldKind::Int64, nullptr},
       }},
      {"DM2ContentIndexing::ValueList",
       0xee9a151,
       14,
       127,
       {
           {"values", 0xe59d22, FieldKind::TextList, nullptr},
       }},
      {"DM2ContentIndexing::KWTovelSecurityGroup",
       0xede2a7c,
       14,
       153,
       {
           {"ids", 0x62b5da, FieldKind::IntList, nullptr},
           {"fieldValues", 0x9e1c9b, FieldKind::MessageList, "DM2ContentIndexing::FieldValue"},
       }},
      {"DM2ContentIndexing::KWGraphSearchGroup",
       0xee29a1c,
       14,
       703,
       {
           {"startGroup", 0xfcf21d, FieldKind::Message, "DM2ContentIndexing::KWSearchGroup"},
           {"fromField", 0x69d370, FieldKind::Text, nullptr},
           {"toField", 0xc8773f, FieldKind::Text, nullptr},
           {"graphOption", 0xb31a32, FieldKind::Int64, nullptr},
           {"traversalFilters", 0x4519d6, FieldKind::MessageList,
            "DM2ContentIndexing::KWSearchFilter"},
       }},
      {"DM2ContentIndexing::SearchUserInfo",
       0xef34b39,
       14,
       1,
       {
           {"user", 0x1afcf6, FieldKind::Text, nullptr},
       }},
      {"databrowse::StatsRequest",
       0x64fa427b,
       100,
       130,
       {
           {"facets", 0x6608d8, FieldKind::MessageList, "databrowse::FacetInfo"},
           {"stats", 0xf324f0, FieldKind::MessageList, "databrowse::StatsInfo"},
       }},
      {"databrowse::StatsInfo",
       0x64de55cd,
       100,
       142,
       {
           {"statsField", 0xedf79b, FieldKind::Text, nullptr},
           {"statsValue", 0x5cb123, FieldKind::Message, "databrowse::StatsValue"},
           {"functions", 0xf78a5a, FieldKind::TextList, nullptr},
           {"groups", 0x4d20, FieldKind::MessageList, "databrowse::StatsGroup"},
       }},
      {"databrowse::StatsGroup",
       0x64d22940,
       100,
       141,
       {
           {"groupField", 0x988daa, FieldKind::Text, nullptr},
           {"groupItems", 0x968e32, FieldKind::MessageList, "databrowse::GroupItem"},
           {"groupOption", 0xe7dddd, FieldKind::Int64, nullptr},
           {"limit", 0xa7510f, FieldKind::Int64, nullptr},
           {"sortBy", 0xe48dfc, FieldKind::Text, nullptr},
           {"sortOrder", 0xa10ab3, FieldKind::Text, nullptr},
       }},
      {"databrowse::FacetInfo",
       0x64f03ae5,
       100,
       128,
       {
           {"name", 0x337a8b, FieldKind::Text, nullptr},
       }},
  };
  return rows;
}

// Checks each row in two stages: first the class through its keys, then its fields through their
// ids. An id or hash changed in only one place shows up here as a failed lookup or as a different
// name. A round trip alone could not show it, because writer and reader would use the same changed
// number and still agree.
TEST(RequestMessagesTest, ClassesAndFieldsAreThoseTheSystemReliesOn) {
  for (const ClassRow& row : RequestClasses()) {
    // Adds the class name to every failure reported in this iteration. Without it a failed
    // comparison would show only two numbers, with no hint of which row they came from. The trace
    // ends with the loop body.
    SCOPED_TRACE(row.name);
    const MessageSchema* schema = FindMessageSchema(row.name);
    // An assertion rather than an expectation, because the schema is dereferenced below. In a test
    // body a failed ASSERT returns from the whole test, so the rows after a missing class are not
    // checked in that run.
    ASSERT_NE(nullptr, schema);
    EXPECT_EQ(row.classHash, schema->classHash);
    // The second key. The hash must not only match the schema but also produce an object of the
    // same class, so the tag lookup and the name lookup are checked against each other. The
    // unique_ptr frees the object at the end of the iteration.
    std::unique_ptr<LxMessageBase> byTag = CreateMessageByTag(row.classHash);
    ASSERT_NE(nullptr, byTag);
    EXPECT_STREQ(row.name, byTag->GetClassName());
    // Rows such as databrowse::WhereClause have no fixed module and type, so there is no pair to
    // compare or to create from. They are still covered by the name and by the hash.
    if (row.module != 0) {
      EXPECT_EQ(row.module, schema->module);
      EXPECT_EQ(row.type, schema->type);
      // The third key. For module 100 and type 92 the object must report
      // databrowse::BrowseRequest, the same name that the row's hash has just produced. Comparing
      // the two schema numbers alone would not exercise this lookup.
      std::unique_ptr<LxMessageBase> made = CreateMessage(row.module, row.type);
      ASSERT_NE(nullptr, made);
      EXPECT_STREQ(row.name, made->GetClassName());
    }
    for (const FieldRow& field : row.fields) {
      // Nested inside the class trace, so a failure lists both the field and its class. That is
      // needed because names such as jobId, values and criteria occur in more than one class.
      SCOPED_TRACE(field.name);
      // The lookup goes by id and the name is compared afterwards. If two fields of a class had
      // their ids swapped, both lookups would still succeed, and only the name comparison would
      // show the swap.
      const FieldSchema* found = schema->FindById(field.id);
      ASSERT_NE(nullptr, found);
      EXPECT_STREQ(field.name, found->name);
      // The name of the kind that was found is appended to the message, so that a mismatch can be
      // read without translating the enum value by hand.
      EXPECT_EQ(field.kind, found->kind) << FieldKindName(found->kind);
      if (field.messageClass != nullptr) {
        // Separates a field that names no class from one that names the wrong class: the first
        // stops the test here, the second is reported by the comparison of the two names.
        ASSERT_NE(nullptr, found->messageClass);
        EXPECT_STREQ(field.messageClass, found->messageClass);
      }
    }
  }
}

// Readers may follow a chain of sub-messages without first asking whether each link is there.
// Every read on a fresh request must give a neutral value: 0, an empty string or a list of size 0.
TEST(RequestMessagesTest, AbsentFieldsReadAsEmptyAndChainsCanBeFollowed) {
  BrowseRequest request;
  // A value of 0 does not tell whether the field was given. Code that needs the difference has to
  // ask isSet, as is done for kPathGuidType below.
  EXPECT_EQ(0, request.GetInt64(BrowseRequest::kOpType));
  EXPECT_EQ("", request.GetString(BrowseRequest::kUser));
  EXPECT_FALSE(request.isSet(BrowseRequest::kPathGuidType));
  EXPECT_EQ(0u, request.ListSize(BrowseRequest::kPaths));
  // A request without header still gives an index database to read.
  LxMessageBase& db = request.GetMessage(BrowseRequest::kHeader)
                          .GetMessage(BrowseHeader::kReqInfo)
                          .GetMessage(BrowseReqInfo::kIndexDb);
  // The reference belongs to the message tree of request, so it may be used only while request
  // lives. Both reads are on the innermost message, three levels below a request in which nothing
  // was set.
  EXPECT_EQ("", db.GetString(IndexDBInfo::kDbGroup));
  EXPECT_EQ(0u, db.ListSize(IndexDBInfo::kSubclients));
  // Every option flag of a request without options reads 0 and unset.
  const LxMessageBase& options = request.GetMessage(BrowseRequest::kAdvOptions);
  // Takes the fields from the schema instead of a fixed list, so a flag added to the class later
  // is covered without a change here. Every field is read with GetInt64, which fits the eleven
  // option rows in the table above, all Int64. A field of another kind in this class would need
  // its own read.
  for (const FieldSchema& field : options.GetSchema().fields) {
    EXPECT_EQ(0, options.GetInt64(field.id)) << field.name;
    EXPECT_FALSE(options.isSet(field.id)) << field.name;
  }
  // With neither end given, both times read 0. A reader therefore cannot tell an open range from
  // one set to 0 through 0 by the values alone.
  const LxMessageBase& range = request.GetMessage(BrowseRequest::kTimeRange);
  EXPECT_EQ(0, range.GetInt64(databrowse::TimeRange::kToTime));
  EXPECT_EQ(0, range.GetInt64(databrowse::TimeRange::kFromTime));

  // The same rule for the search request, which belongs to another module: a scalar reads 0, and a
  // list inside an absent sub-message has size 0.
  KWSearchReq search;
  EXPECT_EQ(0, search.GetInt64(KWSearchReq::kSiteMode));
  EXPECT_EQ(0u, search.GetMessage(KWSearchReq::kFilters)
                    .ListSize(DM2ContentIndexing::SearchFilterSet::kCommonFilter));
}

// Fills the request with the different kinds of field, at several depths, writes it to XML, reads
// it into a fresh object and compares the two. The second part changes a copy and looks at the
// source again.
TEST(RequestMessagesTest, ABrowseRequestRoundTripsAndCopiesAreIndependent) {
  BrowseRequest request;
  request.SetInt64(BrowseRequest::kOpType, 2);
  // The characters with a meaning in XML, namely angle brackets, ampersand and double quote, must
  // come back unchanged. If they were written without escaping, the text would be malformed or
  // would read as markup.
  request.SetString(BrowseRequest::kUser, "user <1> & \"co\"");
  // GetMessage gives a reference that can be written through, so setting a field of the session
  // changes request itself. No separate step puts the sub-message back.
  request.GetMessage(BrowseRequest::kSession)
      .SetString(databrowse::BrowseSessionRef::kSessionId, "s1");
  // AddToList appends an entry and returns it for filling. The two paths differ on purpose: the
  // first has only a path, the second only a guid inside a nested message, so the list must keep
  // its entries apart and in order. In the source "\\a\\b" stands for the four characters \a\b.
  request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "\\a\\b");
  request.AddToList(BrowseRequest::kPaths)
      .GetMessage(databrowse::BrowsePath::kPathGuid)
      .SetString(databrowse::PathGuid::kGuid, "{g}");
  // Keeps a reference to the new list entry, because several fields are set on it. What is written
  // through query, and through condition below, lands inside request.
  LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
  query.SetInt64(databrowse::Query::kQueryType, 1);
  query.GetMessage(databrowse::Query::kDataParam)
      .GetMessage(databrowse::DataParam::kSortParam)
      .GetIntList(databrowse::SortParam::kSortFields) = {38, 7};
  LxMessageBase& condition =
      query.AddToList(databrowse::Query::kCriteria).GetMessage(databrowse::Criteria::kCondition);
  condition.SetInt64(databrowse::FieldCondition::kField, 145);
  // The values of a condition are a text list even when they look like numbers, so they are given
  // as strings while the field beside them is an integer.
  condition.GetTextList(databrowse::FieldCondition::kValues) = {"1", "2"};
  // Sets a flag explicitly to its default value. The number is the same as for an absent flag, so
  // the round trip must preserve the fact that it was set; a writer that left out zeros would lose
  // it.
  request.GetMessage(BrowseRequest::kAdvOptions)
      .SetInt64(databrowse::BrowseAdvOptions::kShowDeleted, 0);
  request.GetMessage(BrowseRequest::kAdvConfig)
      .GetTextList(databrowse::BrowseAdvConfig::kViewNames) = {"default", "JOBINFO"};
  // Reaches a list three messages deep in one chain. The header, the request info and the index
  // database have not been touched before, so the chain also shows that absent links can be
  // written through, not just read.
  request.GetMessage(BrowseRequest::kHeader)
      .GetMessage(BrowseHeader::kReqInfo)
      .GetMessage(BrowseReqInfo::kIndexDb)
      .AddToList(IndexDBInfo::kSubclients)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, 9);

  std::string xml;
  // Must succeed before the text is parsed; otherwise the next failure would be about an empty or
  // partial string. On a parse error the XML is added to the message, because it is the only
  // evidence of what was written.
  ASSERT_FALSE(request.Serialize(xml).IsError());
  BrowseRequest back;
  ASSERT_FALSE(back.FromXml(xml).IsError()) << xml;
  // Compares the whole tree, so a field added to the request above is covered without an assertion
  // of its own.
  EXPECT_TRUE(back.Equals(request));
  // Checked separately from Equals so that this rule is tested by itself: the flag must report
  // being set after the trip, although GetInt64 would return 0 either way.
  EXPECT_TRUE(
      back.GetMessage(BrowseRequest::kAdvOptions).isSet(databrowse::BrowseAdvOptions::kShowDeleted))
      << "a flag set to 0 stays set";

  // The copy must own its list entries. Writing to entry 0 of the copy and then finding the old
  // path in request shows that the copy goes down to the nested messages; copied pointers would
  // make both requests show \changed.
  BrowseRequest copy(request);
  copy.ListAt(BrowseRequest::kPaths, 0).SetString(databrowse::BrowsePath::kPath, "\\changed");
  EXPECT_EQ("\\a\\b",
            request.ListAt(BrowseRequest::kPaths, 0).GetString(databrowse::BrowsePath::kPath));
}

// The round trip for the search request, whose filters nest deeper than the browse paths: filter
// set, group, filter, field value and value list. It also carries a statistics request from the
// databrowse namespace, so one document holds classes of two modules.
TEST(RequestMessagesTest, ASearchRequestRoundTrips) {
  using namespace DM2ContentIndexing;
  KWSearchReq search;
  search.SetInt64(KWSearchReq::kSiteMode, 6);
  LxMessageBase& info = search.GetMessage(KWSearchReq::kProcessingInfo);
  info.SetInt64(SearchProcessingInfo::kPageSize, 100);
  // Sort entries are full messages here, with a name and a direction each, whereas
  // databrowse::SortParam keeps a plain list of integers under the same field name.
  LxMessageBase& sort = info.AddToList(SearchProcessingInfo::kSortFields);
  sort.SetString(PagingConfig::kSortBy, "BACKUPTIME");
  sort.SetInt64(PagingConfig::kSortDirection, 1);
  // The same name is added twice on purpose. The parameters form a list and not a map, so a reader
  // that used the name as a key would keep one entry where two were sent.
  for (const char* name : {"COLLAPSE_FIELD", "COLLAPSE_FIELD"}) {
    LxMessageBase& param = info.AddToList(SearchProcessingInfo::kSearchParams);
    param.SetString(SearchParameters::kParam, name);
    param.SetString(SearchParameters::kValue, "x");
  }
  LxMessageBase& filters = search.GetMessage(KWSearchReq::kFilters);
  filters.GetMessage(SearchFilterSet::kKeyword).SetString(KWSearchKeyword::kKeyword, "*");
  // One expression creates a group in the common filter, goes into its filter and appends a field
  // value. The returned reference is the innermost message, so the three statements that follow
  // fill that entry.
  LxMessageBase& value = filters.AddToList(SearchFilterSet::kCommonFilter)
                             .GetMessage(KWSearchGroup::kFilter)
                             .AddToList(KWSearchFilter::kFieldValues);
  value.SetString(FieldValue::kField, "AFILEOFFSET");
  value.SetInt64(FieldValue::kFieldValueFlag, 1);
  // The upper bound is 2 to the power of 63 minus 1, the largest signed 64-bit integer. As it is
  // held as text, no digit can be lost through a conversion to a floating-point number.
  value.GetMessage(FieldValue::kValues).GetTextList(ValueList::kValues) = {"0",
                                                                           "9223372036854775807"};
  LxMessageBase& security = filters.AddToList(SearchFilterSet::kSecurityFilter);
  // The security groups carry their ids as integers in an IntList, next to the text values of the
  // common filter, so both list kinds take part in the same round trip.
  security.GetIntList(KWTovelSecurityGroup::kIds) = {4, 5};
  LxMessageBase& stats =
      search.GetMessage(KWSearchReq::kStatsRequest).AddToList(databrowse::StatsRequest::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, "Size");
  stats.GetTextList(databrowse::StatsInfo::kFunctions) = {"sum"};
  search.GetMessage(KWSearchReq::kUserInfo).SetString(SearchUserInfo::kUser, "u");

  std::string xml;
  ASSERT_FALSE(search.Serialize(xml).IsError());
  KWSearchReq back;
  ASSERT_FALSE(back.FromXml(xml).IsError()) << xml;
  EXPECT_TRUE(back.Equals(search));
  // States the duplicate rule as a plain count: two parameters went in and two must come out. The
  // message is printed only when the count differs.
  ASSERT_EQ(
      2u,
      back.GetMessage(KWSearchReq::kProcessingInfo).ListSize(SearchProcessingInfo::kSearchParams))
      << "a parameter may occur twice, in order";
}

// Covers the path from a result to its facet data and on to the single values, with ToXml as the
// writer, which returns the text directly instead of filling a string passed to it.
TEST(RequestMessagesTest, FacetResultsCarryTheirFacetData) {
  databrowse::FacetResults facets;
  // For a list, isSet follows from whether anything was added: false on a fresh object, and true
  // after the round trip below although SetInt64 or SetString was never called on the list itself.
  EXPECT_FALSE(facets.isSet(databrowse::FacetResults::kFacetData));
  LxMessageBase& data = facets.AddToList(databrowse::FacetResults::kFacetData);
  data.SetString(databrowse::FacetData::kName, "FileExtension");
  // A list inside a list entry: each facet has its own values, and each value pairs a text with a
  // count, here pdf with 12.
  LxMessageBase& value = data.AddToList(databrowse::FacetData::kValues);
  value.SetString(databrowse::FacetValue::kValue, "pdf");
  value.SetInt64(databrowse::FacetValue::kCount, 12);
  databrowse::FacetResults back;
  ASSERT_FALSE(back.FromXml(facets.ToXml()).IsError());
  EXPECT_TRUE(back.Equals(facets));
  EXPECT_TRUE(back.isSet(databrowse::FacetResults::kFacetData));
}

}  // namespace
