// The result converter of the cloud-database application (type 200115).
//
// A cloud-database item is a backup of a database service, not a file: its
// browse data carries only the cloud-database record (cloudPaaSData). The
// record gets the item's backup times, job, archive file and size, each
// only when the item has it, and the backup's properties from the custom
// fields (AddCustomProperties). No path, name, flags or advanced data are
// written, and the base conversion does not run.
//
// Neither Convert nor AddCustomProperties fails; the converter keeps no
// state between conversions.
#pragma once

#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

namespace I2 {

class GResultItem2CloudPaaSBrowseDataConverter : public GResultItem2BrowseDataConverter {
 public:
  using GResultItem2BrowseDataConverter::GResultItem2BrowseDataConverter;

  CUrError Convert(DM2ContentIndexing::GResultItem& item, databrowse::BrowseData& data) override;

  // Stores the custom fields the record knows into it, in list order (a
  // later entry of a name wins); other names are ignored. Numbers are read
  // as decimal text after leading blanks, anything else as 0; the flags
  // ("KeepForever", "IsExternal", "LocalCopy") are true for a non-zero
  // number only, so the word "true" stores false. Always success.
  CUrError AddCustomProperties(std::vector<DM2ContentIndexing::NameValueMap>& fields,
                               databrowse::BrowseCloudPaaSData& record);
};

}  // namespace I2
