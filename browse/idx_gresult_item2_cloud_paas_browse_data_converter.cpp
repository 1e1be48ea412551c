/*
 * Converts a cloud-database search result into one record in two passes. Convert first copies the
 * item's typed fields that are set, then unpacks the custom name/value list for
 * AddCustomProperties, which looks each name up in a table. The matching row tells Store how to
 * read the text and which record field receives it, so another property of an existing kind needs
 * just a table row. The record is filled locally and attached to the browse data at the end.
 */
#include "browse/idx_gresult_item2_cloud_paas_browse_data_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace I2 {

namespace {

using databrowse::BrowseCloudPaaSData;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::NameValueMap;
using DM2ContentIndexing::NameValueMaps;

// Selects both how the text is read and which setter Store calls, so a row's kind has to agree
// with the type of its record field.
enum class Kind { kInt64, kInt32, kFlag, kText };

struct Property {
  // Compared whole and case-sensitively: "region" does not match "Region".
  const char* name;
  Kind kind;
  uint32_t field;
};

// The custom fields a cloud-database backup carries, and where each goes.
constexpr Property kProperties[] = {
    {"IdxFlags", Kind::kInt64, BrowseCloudPaaSData::kFlags},
    {"BackupStatus", Kind::kInt32, BrowseCloudPaaSData::kBackupStatus},
    {"KeepForever", Kind::kFlag, BrowseCloudPaaSData::kKeepForever},
    {"IsExternal", Kind::kFlag, BrowseCloudPaaSData::kIsExternal},
    {"LocalCopy", Kind::kFlag, BrowseCloudPaaSData::kLocalCopy},
    {"IdxMetadata", Kind::kText, BrowseCloudPaaSData::kIdxMetadata},
    {"BackupTag", Kind::kText, BrowseCloudPaaSData::kBackupTag},
    {"BackupTagOCID", Kind::kText, BrowseCloudPaaSData::kBackupTagOCID},
    {"CompartmentName", Kind::kText, BrowseCloudPaaSData::kCompartmentName},
    {"CompartmentOCID", Kind::kText, BrowseCloudPaaSData::kCompartmentOCID},
    {"CreatedBy", Kind::kText, BrowseCloudPaaSData::kCreatedBy},
    {"DBHomeName", Kind::kText, BrowseCloudPaaSData::kDbHomeName},
    {"DBHomeOCID", Kind::kText, BrowseCloudPaaSData::kDbHomeOCID},
    {"DBNodeName", Kind::kText, BrowseCloudPaaSData::kDbNodeName},
    {"DBNodeOCID", Kind::kText, BrowseCloudPaaSData::kDbNodeOCID},
    {"DBSystemName", Kind::kText, BrowseCloudPaaSData::kDbSystemName},
    {"DBSystemOCID", Kind::kText, BrowseCloudPaaSData::kDbSystemOCID},
    {"IdentityDomain", Kind::kText, BrowseCloudPaaSData::kIdentityDomain},
    {"Region", Kind::kText, BrowseCloudPaaSData::kRegion},
    {"ServiceName", Kind::kText, BrowseCloudPaaSData::kServiceName},
    {"ServiceOCID", Kind::kText, BrowseCloudPaaSData::kServiceOCID},
};

// A signed decimal number after leading blanks; trailing text is ignored,
// text without digits gives 0, and values beyond the range stop at its
// ends.
int64_t ParseNumber(const std::string& text, int64_t lowest, int64_t highest) {
  // strtoll already stops at the 64-bit ends, so the clamp matters for the 32-bit range:
  // "3000000000" becomes 2147483647, where a bare cast would wrap to -1294967296. The template
  // argument is spelled out because int64_t need not be long long.
  return std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), lowest, highest);
}

void Store(const Property& property, const std::string& value, BrowseCloudPaaSData& record) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
  switch (property.kind) {
    case Kind::kInt64:
      record.SetInt64(property.field, ParseNumber(value, kMin64, kMax64));
      break;
    case Kind::kInt32:
      record.SetInt32(property.field, static_cast<int32_t>(ParseNumber(value, kMin32, kMax32)));
      break;
    case Kind::kFlag:
      // Tested at full 64-bit width: "4294967296" is true although its low 32 bits are 0. A
      // negative number is true as well.
      record.SetBool(property.field, ParseNumber(value, kMin64, kMax64) != 0);
      break;
    case Kind::kText:
      record.SetString(property.field, value);
      break;
  }
}

}  // namespace

CUrError GResultItem2CloudPaaSBrowseDataConverter::Convert(GResultItem& item,
                                                           databrowse::BrowseData& data) {
  BrowseCloudPaaSData record;
  // The isSet guards here and below keep a field the item lacks apart from one that holds 0.
  if (item.isSet(GResultItem::kBackupTime)) {
    record.SetInt32(BrowseCloudPaaSData::kBackupTime, item.GetInt32(GResultItem::kBackupTime));
  }
  if (item.isSet(GResultItem::kBackupEndTime)) {
    record.SetInt32(BrowseCloudPaaSData::kBackupEndTime,
                    item.GetInt32(GResultItem::kBackupEndTime));
  }
  if (item.isSet(GResultItem::kJobId)) {
    record.SetInt64(BrowseCloudPaaSData::kBackupJobId, item.GetInt64(GResultItem::kJobId));
  }
  if (item.isSet(GResultItem::kAfileId)) {
    record.SetInt64(BrowseCloudPaaSData::kArchiveFileId, item.GetInt64(GResultItem::kAfileId));
  }
  if (item.isSet(GResultItem::kSize)) {
    record.SetInt64(BrowseCloudPaaSData::kBackupSize, item.GetInt64(GResultItem::kSize));
  }

  const LxMessageBase* custom = item.FindMessage(GResultItem::kCustomFields);
  if (custom != nullptr && custom->isSet(NameValueMaps::kNameValues)) {
    // ListAt yields entries as the base message type while AddCustomProperties takes NameValueMap,
    // so the vector is sized with empty entries and each is then filled through its base part.
    std::vector<NameValueMap> fields(custom->ListSize(NameValueMaps::kNameValues));
    for (size_t i = 0; i < fields.size(); ++i) {
      static_cast<LxMessageBase&>(fields[i]) = custom->ListAt(NameValueMaps::kNameValues, i);
    }
    AddCustomProperties(fields, record);
  }

  // Attached even when the item had none of the fields, so the browse data still carries a
  // cloud-database record.
  data.SetMessage(databrowse::BrowseData::kCloudPaaSData, record);
  return CUrError::Success();
}

CUrError GResultItem2CloudPaaSBrowseDataConverter::AddCustomProperties(
    std::vector<NameValueMap>& fields, BrowseCloudPaaSData& record) {
  for (const NameValueMap& entry : fields) {
    const std::string name = entry.GetString(NameValueMap::kName);
    for (const Property& property : kProperties) {
      if (name != property.name) continue;
      Store(property, entry.GetString(NameValueMap::kValue), record);
      // Leaves the table scan, not the field loop: a name has one row, and a later entry with the
      // same name still gets its turn to overwrite the value.
      break;
    }
  }
  return CUrError::Success();
}

}  // namespace I2
