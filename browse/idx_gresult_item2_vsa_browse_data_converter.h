// The result converter of the virtual-server application (type 106).
//
// Items of a virtual-server index are files inside virtual machines; each
// carries its machine in the custom fields "VM_UUID" and "VM_NAME". The
// browse path of an item is the application's delimiter D, the machine's
// UUID and the item's url; the display path uses the machine's name
// instead:
//
//   root browse (the list of machines): path D<uuid>, name <uuid>, display
//       name <name>, display path D<name>;
//   url "/" (a machine's root folder): name "\", display name "/", path
//       "\<uuid>\\", display path "/<name>//";
//   any other url: path D<uuid> + url (a url written with "/" gets D in
//       the path), display path "/" or D, <name>, then the url as written.
//
// The backup time shown is the creation time of the version's archive file,
// asked of the archive manager once per archive file and deployment for the
// life of the converter (one browse request); when the archive manager
// cannot answer, the time of the item that asked is kept for that archive
// file. An item deleted in the index is flagged deleted whatever the browse
// time.
//
// Unlike the base, this conversion reads no "METADATA", "IdxFlags" or
// "KW_OBJECT_GUID" field and does no browse-view link placement, folder
// sizing, link targets, attributes or deployment entity. Convert always
// succeeds. One converter per request, on one thread; the cache takes no
// lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "browse/idx_gresult_item2_data_browse_converter.h"

namespace I2 {

class GResultItem2VSABrowseDataConverter : public GResultItem2BrowseDataConverter {
 public:
  using GResultItem2BrowseDataConverter::GResultItem2BrowseDataConverter;

  CUrError Convert(DM2ContentIndexing::GResultItem& item, databrowse::BrowseData& data) override;

  // Set by the application's browse before the search runs when the request
  // browses the list of virtual machines.
  void SetIsRootBrowse(bool rootBrowse) { m_isRootBrowse = rootBrowse; }
  bool GetIsRootBrowse() const { return m_isRootBrowse; }

 private:
  // (archive file id, deployment id) -> the time shown as backup time.
  typedef std::map<std::pair<uint64_t, uint64_t>, uint64_t> AfileTimeCache;

  // The backup time of an archive file of a deployment, from the cache or
  // the archive manager; fallback is kept when the archive manager fails.
  uint64_t AfileTime(uint64_t afileId, uint64_t deploymentId, uint64_t fallback);

  bool m_isRootBrowse = false;
  AfileTimeCache m_afileTimes;
};

}  // namespace I2
