/*
 * Sorts the documents a job files into its two caches by migration kind, and holds the string
 * rules for lnks, fake folder paths and GUIDs. Filing only collects and touches no index. The
 * first cache error ends the filing and is returned.
 */
#include "exchange/repair/idx_guid_reparation.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "exchange/solr_engine_info.h"
#include "platform/base/kwc_sha256.h"

namespace I2 {

CUrError IdxGUIDReparation::addToCache(const DocumentInfo& document) {
  CUrError err = CUrError::Success();
  switch (document.migrated) {
    case IdxMetadata::MigratedWithEntryIdBasedObjectGUID:
      err = m_objectGUIDCache.addToCache(document);
      break;
    case IdxMetadata::ParentGUIDCorrection:
    case IdxMetadata::ObjectGUIDCorrection:
    case IdxMetadata::ParentGUID_ObjectGUIDCorrection:
      err = m_objectGUIDCache.addToCache(document);
      // Runs only after the object GUID cache took the document, so a failure there files no
      // repair entry. A failure here does not take the first filing back.
      if (!err.IsError()) err = m_reparationCache.addToCache(document);
      break;
    case IdxMetadata::KwOwnerDispCorrection:
      err = m_reparationCache.addToCache(document);
      break;
    case IdxMetadata::PstFakeFolderInjection:
      // A record already held under this lnks stays as it is; the repair entry is filed either
      // way.
      if (!m_objectGUIDCache.isLnksExists(document.mailboxGUID, document.lnks)) {
        err = m_objectGUIDCache.addToCache(document);
      }
      if (!err.IsError()) err = m_reparationCache.addToCache(document);
      break;
    default:
      if (document.parentGUID == kMailboxParentGUID) err = m_objectGUIDCache.addToCache(document);
      break;
  }
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxGUIDReparation::getFakeFolderLnks(const std::string& path, std::string& lnks) {
  lnks.clear();
  // "\A\B\C\D" has four backslashes and gives "\A\B\C"; "\A\B\C" has three and gives an empty
  // lnks. The check also guarantees the four parts indexed below.
  if (std::count(path.begin(), path.end(), '\\') <= 3) return CUrError::Success();
  std::vector<std::string> parts;
  std::istringstream in(path);
  std::string part;
  while (parts.size() < 4 && std::getline(in, part, '\\')) parts.push_back(part);
  lnks = "\\" + parts[1] + "\\" + parts[2] + "\\" + parts[3];
  return CUrError::Success();
}

CUrError IdxGUIDReparation::getCoreId(const std::string& mailboxGUID, int& coreId) {
  return SolrEngineInfo::getCoreId(mailboxGUID, coreId);
}

std::string IdxGUIDReparation::getParentLnks(const std::string& lnks) {
  const size_t last = lnks.rfind('\\');
  return last == std::string::npos ? lnks : lnks.substr(0, last);
}

std::string IdxGUIDReparation::GetExMbObjectGUID(const std::string& text) {
  return KwcSHA256::HexDigestOf(text);
}

}  // namespace I2
