// The result converter of the OneDrive application (type 200118).
//
// Converts as the base converter does, then adds what a cloud drive item
// has besides a file's facts, into the metadata's cloudInfo: the owner's
// name (from the item's owner) and address (from its user address), and
// the object type from the "ObjectType" custom fields (only 3, 4 and 5 are
// object types; the last such entry wins). The item's parent GUID is
// copied to itemMeta as the base does.
//
// Convert always succeeds: a failed base conversion (an unreadable
// "METADATA" value, a failed link target) still yields the owner and object
// type, and the browse data keeps what the base wrote before it stopped.
#pragma once

#include "browse/idx_gresult_item2_data_browse_converter.h"

namespace I2 {

class GResultItem2OneDriveBrowseDataConverter : public GResultItem2BrowseDataConverter {
 public:
  using GResultItem2BrowseDataConverter::GResultItem2BrowseDataConverter;

  CUrError Convert(DM2ContentIndexing::GResultItem& item, databrowse::BrowseData& data) override;
};

}  // namespace I2
