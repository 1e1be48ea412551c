// The result-side messages: search responses, result items, browse data
// and index metadata, with the field ids, ordinals and kinds conversion
// relies on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/message/lx_message_base.h"

namespace {

// A flag field whose integer width is free.
constexpr int kAnyKind = -1;

// One expected field, found by id like the rows in request_messages_test.cpp but with other
// members: the ordinal is added, and no entry class is recorded. A Message or MessageList row
// therefore fixes the kind only, not which class the field holds.
struct FieldRow {
  const char* name;
  // Must be taken from the class at hand, as equal names do not imply equal ids: backupTime is
  // 0x538baf in GResultItem and in BrowseAdvancedData but 0x228ead in BrowseCloudPaaSData.
  uint32_t id;
  // A number stored in the schema, not the position of the row. In GResultItem, jobId with ordinal
  // 14 is listed after backupEndTime with 17, and in BrowseItemFlags the ordinals go from 3 to 6.
  // Moving a row changes nothing, while changing the number changes what is required.
  uint32_t ordinal;  // 0: not fixed
  // Held as an int so that the value -1 of kAnyKind can stand beside the real kinds, which is why
  // the rows cast each FieldKind. The same id may need different widths: 0x274319, archiveFileId,
  // is Int32 in BrowseAdvancedData and Int64 in BrowseCloudPaaSData.
  int kind;          // a FieldKind, or kAnyKind
};

// One expected class. Unlike in the request table, the hash may also be left open, so a row can
// pin a class by its hash, by module and type, by both, or by its fields alone.
struct ClassRow {
  const char* name;
  // KwEntities::SubClientEntity and KwEntities::PlexaEntity leave it at 0 and are identified by
  // their module and type instead.
  uint32_t classHash;  // 0: not fixed
  uint32_t module;     // 0: not fixed
  // Depends on module alone: with module 0 it is ignored, otherwise it is compared even when it is
  // 0. The row of databrowse::BrowseItemFlags, with module 100 and type 0, therefore demands a
  // type of exactly 0.
  uint32_t type;
  // Lists the fields that must exist; the schema may have others, because the check never walks
  // through the schema's own list.
  std::vector<FieldRow> fields;
};

// Compares the registered schemas with the table and creates no message objects. The classes are
// reached by their names at run time and no message header is included here, so a class that is
// not registered in the test program shows up as a null schema, not as a compile error.
TEST(ResultMessagesTest, ClassesAndFieldsAreThoseConversionReliesOn) {
  // Built when the test runs and dropped at its end. A single test uses it, so there is no need
  // for the shared static of the request table.
  const std::vector<ClassRow> rows = {
      {"DM2ContentIndexing::GResultItem",
       0xe000073,
       0,
       0,
       {
           {"url", 0x26afc1, 2, static_cast<int>(FieldKind::Text)},
           {"fileName", 0x25c627, 3, static_cast<int>(FieldKind::Text)},
           {"modifiedTime", 0xb73d36, 0, static_cast<int>(FieldKind::Int32)},
           {"size", 0x3ded18, 12, static_cast<int>(FieldKind::Int64)},
           {"backupTime", 0x538baf, 16, static_cast<int>(FieldKind::Int32)},
           {"backupEndTime", 0xd1ee26, 17, static_cast<int>(FieldKind::Int32)},
           {"jobId", 0x9a9b8, 14, static_cast<int>(FieldKind::Int64)},
           {"afileId", 0xa9ef78, 18, static_cast<int>(FieldKind::Int64)},
           {"afileOffset", 0x3ed070, 0, static_cast<int>(FieldKind::Int64)},
           {"subclientId", 0x8b7f1c, 0, static_cast<int>(FieldKind::Int32)},
           {"plexaNumber", 0xabf8cf, 0, static_cast<int>(FieldKind::Int32)},
           {"dataType", 0xa30e04, 0, static_cast<int>(FieldKind::Int32)},
           {"dateDeleted", 0xa5788b, 0, static_cast<int>(FieldKind::Int32)},
           {"itemGuid", 0x6cff96, 24, static_cast<int>(FieldKind::Text)},
           {"versionGuid", 0xeb59c7, 37, static_cast<int>(FieldKind::Text)},
           {"parentGuid", 0x64ae53, 46, static_cast<int>(FieldKind::Text)},
           {"objectGuid", 0x802b3b, 60, static_cast<int>(FieldKind::Text)},
           {"itemInfo", 0x731673, 25, static_cast<int>(FieldKind::Message)},
           {"customFields", 0xb71b84, 26, static_cast<int>(FieldKind::Message)},
           {"userAddress", 0xe02fd5, 50, static_cast<int>(FieldKind::Message)},
       }},
      {"DM2ContentIndexing::NameValueMaps",
       0xe606d3d,
       14,
       26,
       {
           {"nameValues", 0x7caf8d, 1, static_cast<int>(FieldKind::MessageList)},
       }},
      {"DM2ContentIndexing::NameValueMap",
       0xed9d1f6,
       0,
       0,
       {
           {"name", 0x337a8b, 1, static_cast<int>(FieldKind::Text)},
           {"value", 0xac9171, 2, static_cast<int>(FieldKind::Text)},
       }},
      {"DM2ContentIndexing::ResultItemInfo",
       0xe000071,
       14,
       18,
       {
           {"owner", 0xb3bfbc, 1, static_cast<int>(FieldKind::Message)},
           {"state", 0x54f7d4, 2, static_cast<int>(FieldKind::Message)},
       }},
      {"DM2ContentIndexing::ResultItemState",
       0xed74621,
       14,
       17,
       {
           {"deleted", 0x6a3019, 3, static_cast<int>(FieldKind::Int64)},
       }},
      {"DM2ContentIndexing::ResultItemOwner",
       0xe000070,
       14,
       16,
       {
           {"ownerName", 0x871094, 2, static_cast<int>(FieldKind::Text)},
       }},
      {"DM2ContentIndexing::ResultUserAddress",
       0xee707f5,
       14,
       32,
       {
           {"address", 0x83a01, 1, static_cast<int>(FieldKind::Text)},
       }},
      {"DM2ContentIndexing::KWSearchResp",
       0xeca526b,
       0,
       0,
       {
           {"resultSet", 0xa43be5, 0, static_cast<int>(FieldKind::Message)},
           {"resultInfo", 0x868218, 0, static_cast<int>(FieldKind::Message)},
           {"errors", 0xc873a3, 0, static_cast<int>(FieldKind::MessageList)},
           {"facetResults", 0x82523f, 11, static_cast<int>(FieldKind::Message)},
       }},
      {"DM2ContentIndexing::ResultSet",
       0xe000074,
       14,
       33,
       {
           {"items", 0xe560d0, 0, static_cast<int>(FieldKind::MessageList)},
       }},
      {"DM2ContentIndexing::ResultInfo",
       0xe00006f,
       14,
       15,
       {
           {"totalHits", 0x91eca4, 9, static_cast<int>(FieldKind::Int64)},
       }},
      {"DM2ContentIndexing::Error",
       0xe01e1e8,
       0,
       0,
       {
           {"errorCode", 0x9cb015, 0, static_cast<int>(FieldKind::Int64)},
           {"errorMessage", 0xdb2b68, 0, static_cast<int>(FieldKind::Text)},
       }},
      {"databrowse::FacetResults",
       0x644da65f,
       100,
       129,
       {
           {"stats", 0x19459c, 2, static_cast<int>(FieldKind::MessageList)},
       }},
      {"databrowse::GroupItem",
       0x6408ae12,
       0,
       0,
       {
           {"name", 0x8513dd, 1, static_cast<int>(FieldKind::Text)},
           {"statsValue", 0x5cb123, 2, static_cast<int>(FieldKind::Message)},
       }},
      {"databrowse::StatsValue",
       0x64c7d47f,
       100,
       139,
       {
           {"sum", 0x1be4b, 0, static_cast<int>(FieldKind::Double)},
       }},
      {"databrowse::BrowseData",
       0x64fd9174,
       100,
       94,
       {
           {"flags", 0xcfee87, 1, static_cast<int>(FieldKind::Message)},
           {"modificationTime", 0x9f6a89, 2, static_cast<int>(FieldKind::Int32)},
           {"size", 0x35e001, 3, static_cast<int>(FieldKind::Int64)},
           {"versionNumber", 0xf51cd8, 4, static_cast<int>(FieldKind::Int64)},
           {"name", 0x337a8b, 5, static_cast<int>(FieldKind::Text)},
           {"displayName", 0x2bd66d, 6, static_cast<int>(FieldKind::Text)},
           {"path", 0x346425, 7, static_cast<int>(FieldKind::Text)},
           {"displayPath", 0x2cc007, 8, static_cast<int>(FieldKind::Text)},
           {"advancedData", 0x32eaec, 9, static_cast<int>(FieldKind::Message)},
           {"cloudPaaSData", 0xe56962, 10, static_cast<int>(FieldKind::Message)},
       }},
      {"databrowse::BrowseItemFlags",
       0x64dd63aa,
       100,
       0,
       {
           {"isFile", 0x2ff57c, 1, kAnyKind},
           {"isFolder", 0xa01e6d, 2, kAnyKind},
           {"deleted", 0x6a3019, 3, kAnyKind},
           {"isLink", 0xb2761, 6, kAnyKind},
           {"isDevice", 0xa1049e, 7, kAnyKind},
       }},
      {"databrowse::BrowseAdvancedData",
       0x64d022b6,
       100,
       93,
       {
           {"versionTime", 0x6c68b8, 1, static_cast<int>(FieldKind::Int32)},
           {"backupTime", 0x538baf, 2, static_cast<int>(FieldKind::Int32)},
           {"linkPath", 0x2b11a5, 3, static_cast<int>(FieldKind::Text)},
           {"subclient", 0xdd020b, 4, static_cast<int>(FieldKind::Message)},
           {"backupJobId", 0x938d16, 6, static_cast<int>(FieldKind::Int64)},
           {"plexa", 0x806fea, 7, static_cast<int>(FieldKind::Message)},
           {"archiveFileId", 0x274319, 9, static_cast<int>(FieldKind::Int32)},
           {"archiveFileOffset", 0x376493, 10, static_cast<int>(FieldKind::Int64)},
           {"metadata", 0x8ccff9, 11, static_cast<int>(FieldKind::Message)},
           {"attributes", 0xf4d06b, 12, static_cast<int>(FieldKind::Int64)},
           {"filterSet", 0xa755d5, 22, static_cast<int>(FieldKind::Message)},
       }},
      {"KwEntities::SubClientEntity",
       0x0,
       18,
       10,
       {
           {"applicationId", 0xb7fa8b, 10, static_cast<int>(FieldKind::Int32)},
       }},
      {"KwEntities::PlexaEntity",
       0x0,
       18,
       3,
       {
           {"plexaId", 0x10e449, 0, static_cast<int>(FieldKind::Int32)},
       }},
      {"IdxMetadata::IdxMetaData",
       0x65f4850c,
       101,
       93,
       {
           {"itemMeta", 0xb4e5d0, 1, static_cast<int>(FieldKind::Message)},
           {"dataInfo", 0x543d21, 11, static_cast<int>(FieldKind::Message)},
           {"browseViewLink", 0x532c33, 24, static_cast<int>(FieldKind::Message)},
           {"cloudInfo", 0xe9a96d, 52, static_cast<int>(FieldKind::Message)},
       }},
      {"IdxMetadata::ItemMeta",
       0x651935ba,
       101,
       1,
       {
           {"folderSize", 0xa4898f, 1, static_cast<int>(FieldKind::Int64)},
           {"displayName", 0x2bd66d, 8, static_cast<int>(FieldKind::Text)},
           {"objectGuid", 0x907a48, 13, static_cast<int>(FieldKind::Text)},
           {"parentGuid", 0xc21292, 14, static_cast<int>(FieldKind::Text)},
           {"linkTarget", 0xff1797, 16, static_cast<int>(FieldKind::Text)},
       }},
      {"IdxMetadata::DataInfo",
       0x65999426,
       101,
       37,
       {
           {"guid", 0x309689, 1, static_cast<int>(FieldKind::Text)},
       }},
      {"IdxMetadata::BrowseViewLink",
       0x6516e853,
       101,
       56,
       {
           {"targetPath", 0x2d91d8, 1, static_cast<int>(FieldKind::Text)},
           {"whereClause", 0x9ba175, 2, static_cast<int>(FieldKind::Text)},
       }},
      {"IdxMetadata::CloudObjectInfo",
       0x65a53703,
       101,
       130,
       {
           {"owner", 0x4d1, 1, static_cast<int>(FieldKind::Message)},
           {"objectType", 0x889c7f, 7, static_cast<int>(FieldKind::Int64)},
       }},
      {"IdxMetadata::UserInfo",
       0x65389cb1,
       101,
       24,
       {
           {"name", 0x337a8b, 1, static_cast<int>(FieldKind::Text)},
           {"address", 0x218e89, 3, static_cast<int>(FieldKind::Text)},
       }},
      {"databrowse::BrowseCloudPaaSData",
       0x64ef2ad8,
       100,
       221,
       {
           {"flags", 0xcfee87, 2, static_cast<int>(FieldKind::Int64)},
           {"backupJobId", 0x9a998, 4, static_cast<int>(FieldKind::Int64)},
           {"backupStatus", 0x805854, 6, static_cast<int>(FieldKind::Int32)},
           {"keepForever", 0xe80e22, 7, kAnyKind},
           {"isExternal", 0x310b15, 8, kAnyKind},
           {"localCopy", 0x225580, 9, kAnyKind},
           {"idxMetadata", 0x2d7b2f, 10, static_cast<int>(FieldKind::Text)},
           {"createdBy", 0xaa6d5f, 13, static_cast<int>(FieldKind::Text)},
           {"identityDomain", 0xd2b22, 17, static_cast<int>(FieldKind::Text)},
           {"serviceName", 0xc52e0, 19, static_cast<int>(FieldKind::Text)},
           {"serviceOCID", 0xc5224, 20, static_cast<int>(FieldKind::Text)},
           {"archiveFileId", 0x274319, 21, static_cast<int>(FieldKind::Int64)},
           {"backupTime", 0x228ead, 22, static_cast<int>(FieldKind::Int32)},
           {"backupEndTime", 0xd1ee26, 23, static_cast<int>(FieldKind::Int32)},
           {"backupTag", 0x47d523, 24, static_cast<int>(FieldKind::Text)},
           {"backupTagOCID", 0x47d467, 25, static_cast<int>(FieldKind::Text)},
           {"region", 0x4f9fb5, 26, static_cast<int>(FieldKind::Text)},
           {"compartmentName", 0xd72dfd, 27, static_cast<int>(FieldKind::Text)},
           {"compartmentOCID", 0xd72d41, 28, static_cast<int>(FieldKind::Text)},
           {"dbSystemName", 0x119478, 29, static_cast<int>(FieldKind::Text)},
           {"dbSystemOCID", 0x1193bc, 30, static_cast<int>(FieldKind::Text)},
           {"dbHomeName", 0xbf6ea8, 31, static_cast<int>(FieldKind::Text)},
           {"dbHomeOCID", 0xbf6dec, 32, static_cast<int>(FieldKind::Text)},
           {"dbNodeName", 0xaade4b, 33, static_cast<int>(FieldKind::Text)},
           {"dbNodeOCID", 0xaadd8f, 34, static_cast<int>(FieldKind::Text)},
           {"backupSize", 0x861705, 36, static_cast<int>(FieldKind::Int64)},
       }},
  };
  for (const ClassRow& row : rows) {
    // Names the class in each failure below. It is needed because the same field occurs in several
    // rows, such as name with id 0x337a8b in NameValueMap, BrowseData and UserInfo.
    SCOPED_TRACE(row.name);
    const MessageSchema* schema = FindMessageSchema(row.name);
    // Stops the test when the class is unknown, as the schema is dereferenced from here on. The
    // rows that follow are then not examined in that run.
    ASSERT_NE(nullptr, schema);
    // A row without a hash must skip the comparison; otherwise the placeholder 0 would itself be
    // taken as the required hash.
    if (row.classHash != 0) {
      EXPECT_EQ(row.classHash, schema->classHash);
    }
    // Guards both numbers with the module alone. Testing the type for 0 as well would silently
    // drop the check for BrowseItemFlags, whose type is given as 0.
    if (row.module != 0) {
      EXPECT_EQ(row.module, schema->module);
      EXPECT_EQ(row.type, schema->type);
    }
    for (const FieldRow& field : row.fields) {
      SCOPED_TRACE(field.name);
      // Searches by id, so a renamed field is still found and then reported by the name
      // comparison. A changed id gives null, and the assertion stops before the pointer is used.
      const FieldSchema* found = schema->FindById(field.id);
      ASSERT_NE(nullptr, found);
      EXPECT_STREQ(field.name, found->name);
      // Skips fields whose ordinal is left open, such as modifiedTime in GResultItem. For url, in
      // the same class, the ordinal must be exactly 2.
      if (field.ordinal != 0) {
        EXPECT_EQ(field.ordinal, found->ordinal);
      }
      // Must come before the cast back to FieldKind, because -1 stands for no kind to compare
      // with. For isFile or keepForever the id, the name and the ordinal are still checked, and
      // only the kind is left free.
      if (field.kind != kAnyKind) {
        EXPECT_EQ(static_cast<FieldKind>(field.kind), found->kind) << FieldKindName(found->kind);
      }
    }
  }
}

}  // namespace
