// The GUID repair of one import job: the documents the job filed, kept
// until its commit, and the fake-folder helpers of document population.
#pragma once

#include <string>

#include "exchange/repair/guid_reparation_caches.h"
#include "exchange/repair/repair_records.h"
#include "platform/base/ur_error.h"

namespace I2 {

class IdxGUIDReparation {
 public:
  // Files a document by its migration kind:
  //   128               object GUID cache
  //   2, 4, 32          object GUID cache, then reparation cache
  //   8                 reparation cache
  //   16                object GUID cache unless it holds the lnks already,
  //                     then reparation cache
  //   any other         object GUID cache when the document is the mailbox
  //                     itself (parent GUID kMailboxParentGUID), else nowhere
  CUrError addToCache(const DocumentInfo& document);

  IdxObjectGUIDCache& objectGUIDCache() { return m_objectGUIDCache; }
  IdxGUIDReparationCache& reparationCache() { return m_reparationCache; }

  // The lnks of the fake folder above an item of a PST mailbox: "\" and the
  // second, third and fourth '\'-separated parts of the item path, joined
  // by '\', when the path holds more than three backslashes; else empty.
  // Always success.
  static CUrError getFakeFolderLnks(const std::string& path, std::string& lnks);
  // The object GUID of a fake folder: the lower-case hexadecimal SHA-256 of
  // the text.
  static std::string GetExMbObjectGUID(const std::string& text);

 private:
  IdxObjectGUIDCache m_objectGUIDCache;
  IdxGUIDReparationCache m_reparationCache;
};

}  // namespace I2
