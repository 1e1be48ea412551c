/*
 * Corrects Exchange Online items one by one as a job plays them.
 * autoCorrectDocumentForExchangeOnline reads an item's GUIDs, lnks and type into an
 * AutoCorrectDoc; folders are handed to the folder GUID cache, and messages take their parent's
 * lnks from it when their own has to be rebuilt. A folder thus has to come through before the
 * messages below it, in the same job and stream. Corrections are written straight into the item.
 * autoCorrectDocumentNotifyDone closes the job and releases its cached folders.
 */
#include "exchange/repair/idx_exchange_online_correction.h"

#include <atomic>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>

#include "core/setting_reader.h"
#include "exchange/item_fields.h"
#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "platform/base/config_keys.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"

namespace I2 {

namespace {

// The error code for a document that is left out rather than corrected.
constexpr int kDocumentSkipped = 8001;
constexpr int64_t kFolderMode = 0x4000;
// The whole mode of a re-typed item: a message, no folder bit.
constexpr int64_t kMessageMode = 0x8000;
// An item whose parent has this GUID is taken for a mailbox, whatever its mode says.
constexpr char kMailboxRootGUID[] = "00000000000000000000000000000001";
constexpr databrowse::ObjectType kMessage = static_cast<databrowse::ObjectType>(2);
constexpr databrowse::ObjectType kFolder = static_cast<databrowse::ObjectType>(4);
constexpr databrowse::ObjectType kMailbox = static_cast<databrowse::ObjectType>(5);

// A switch read while its cached value is negative (the -1 it starts with
// is also the preset of an absent key): on unless 0. Every read is logged.
bool ReadSwitch(std::atomic<int>& cached, const char* key, const char* name,
                Utils::DbgLogger& log) {
  // Noted before the read below, which may replace the negative value. Later calls find the cached
  // value and log nothing, unless it is still negative.
  const bool unread = cached.load() < 0;
  const int value = ReadSettingWhileNegative(cached, key);
  if (unread) EV_LOG(log, 0, "%s:[%s]", name, value != 0 ? "TRUE" : "FALSE");
  return value != 0;
}

// Returns a reference into the item, so setting a field through it changes the item itself.
LxMessageBase& FsItemOf(Indexing::IdxItem& item) {
  return item.GetMessage(Indexing::IdxItem::kFsItem);
}

}  // namespace

// ---- Reading the item ----------------------------------------------------------

std::string IdxExchangeOnlineCorrection::getLnks(Indexing::IdxItem* item) {
  return ExchangeItem::Text(ExchangeItem::FsItem(item), Indexing::FSItem::kPath);
}

std::string IdxExchangeOnlineCorrection::getObjectGUID(Indexing::IdxItem* item) {
  return ExchangeItem::ObjectGuid(item);
}

std::string IdxExchangeOnlineCorrection::getParentGUID(Indexing::IdxItem* item) {
  return ExchangeItem::ParentGuid(item);
}

std::string IdxExchangeOnlineCorrection::getMbxGUID(Indexing::IdxItem* item) {
  // "\<root>\{<mailbox GUID>}\...": the text before the first backslash
  // counts as the first part.
  const std::string lnks = getLnks(item);
  std::vector<std::string> parts;
  // Adjacent backslashes are not merged, so "\root\{ab12}\Inbox" splits into "", "root", "{ab12}"
  // and "Inbox", and the third part yields AB12.
  boost::algorithm::split(parts, lnks, [](char c) { return c == '\\'; });
  // The length test keeps size() - 2 from wrapping below zero. The first and last characters are
  // cut off without a check that they are braces.
  if (parts.size() < 3 || parts[2].size() < 2) return std::string();
  // Upper case makes GUIDs that differ only in case name the same mailbox in the cache.
  return boost::algorithm::to_upper_copy(parts[2].substr(1, parts[2].size() - 2));
}

databrowse::ObjectType IdxExchangeOnlineCorrection::getObjectType(Indexing::IdxItem* item) {
  // Has to come before the mode test, or a mailbox with the folder bit set would be taken for a
  // folder.
  if (getParentGUID(item) == kMailboxRootGUID) return kMailbox;
  const int64_t mode =
      ExchangeItem::Integer(ExchangeItem::FsItem(item), Indexing::FSItem::kObjectFlags);
  // Only the one bit decides: 0x41ED has it and is a folder, 0x8000 lacks it and is a message.
  return (mode & kFolderMode) != 0 ? kFolder : kMessage;
}

// ---- Switches and tests ----------------------------------------------------------

bool IdxExchangeOnlineCorrection::isAutoCorrectDocsEnabled2() {
  // A function-local static, so one cached value serves all objects of the class.
  static std::atomic<int> autoCorrectDocuments2(-1);
  return ReadSwitch(autoCorrectDocuments2,
                    CONFIGID_INDEXSERVER_EXCH_MESSAGE_WITH_FOLDER_PROP_CORRECTION,
                    "autoCorrectDocuments2", m_log);
}

bool IdxExchangeOnlineCorrection::isAutoCorrectDocsEnabled3() {
  static std::atomic<int> autoCorrectDocuments3(-1);
  return ReadSwitch(autoCorrectDocuments3,
                    CONFIGID_INDEXSERVER_EXCH_FOLDER_WITH_MESSAGE_PROP_CORRECTION,
                    "autoCorrectDocuments3", m_log);
}

bool IdxExchangeOnlineCorrection::isMessageWithFolderProperties(Indexing::IdxItem* item) {
  // The switch is asked first, so with the correction off the item is not read at all. The
  // mismatch is a message class on an item whose mode says folder.
  return isAutoCorrectDocsEnabled2() &&
         !ExchangeItem::Text(ExchangeItem::ExchangeProperties(item),
                             IdxMetadata::ExchangeProperties::kMessageClass)
              .empty() &&
         getObjectType(item) == kFolder;
}

bool IdxExchangeOnlineCorrection::isFolderWithMessageProperties(Indexing::IdxItem* item) {
  // The reverse mismatch: the mode says message, but there is no message class. Missing Exchange
  // properties count as no class.
  if (!isAutoCorrectDocsEnabled3() || getObjectType(item) != kMessage) return false;
  const LxMessageBase* properties = ExchangeItem::ExchangeProperties(item);
  return properties == nullptr || !properties->Has(IdxMetadata::ExchangeProperties::kMessageClass);
}

// ---- The correction --------------------------------------------------------------

CUrError IdxExchangeOnlineCorrection::autoCorrectDocumentForExchangeOnline(Indexing::IdxItem* item,
                                                                           uint64_t jobId,
                                                                           std::string& streamId) {
  if (item == nullptr) {
    return FXERR(22, "No item to correct for job [%llu]", static_cast<unsigned long long>(jobId));
  }
  // A snapshot of the item before any correction: objectType and lnks keep the values it came
  // with. That is why the outcome of a re-type is carried in the separate isMessage and isFolder
  // flags.
  AutoCorrectDoc doc(getMbxGUID(item), getObjectGUID(item), getParentGUID(item), getLnks(item),
                     getObjectType(item), jobId, streamId);
  bool fixLnks = false;
  bool isMessage = doc.objectType == kMessage;
  bool isFolder = doc.objectType == kFolder;
  // Has to be worked out before the mode is reset below, since the test reads that mode from the
  // item.
  const bool retype = isMessageWithFolderProperties(item);
  if (isFolderWithMessageProperties(item)) {
    return FXERR(kDocumentSkipped, "Folder with the message property for lnks[%s]",
                 doc.lnks.c_str());
  }
  if (retype) {
    FsItemOf(*item).SetInt64(Indexing::FSItem::kObjectFlags, kMessageMode);
    EV_LOG(m_log, 0, "Exchange Online Correction: Resetting the mode for objectGUID[%s] as message",
           doc.objectGUID.c_str());
    // Forces the lnks to be rebuilt even when it shows no sign of damage, as it was recorded for
    // an item typed as a folder.
    fixLnks = true;
    isMessage = true;
    isFolder = false;
  }
  // A mailbox is neither message nor folder here, so it passes through unchanged and is not
  // cached.
  if (isMessage) {
    CUrError err = isIncorrectLnks(jobId, streamId, doc, fixLnks);
    if (err.IsError()) return FXPUSH(err);
    if (fixLnks) {
      FsItemOf(*item).SetString(Indexing::FSItem::kPath, doc.correctedLnks);
      EV_LOG(m_log, 0, "Exchange Online Correction: Correcting the lnks from:[%s] to:[%s]",
             doc.lnks.c_str(), doc.correctedLnks.c_str());
    }
  } else if (isFolder) {
    IdxExchangeFolderGUIDCache::Instance()->addToCache(doc);  // the item is right either way
  }
  return CUrError::Success();
}

// fixLnks works both ways: set on entry, it demands a rebuild; set on return, it tells the caller
// to write correctedLnks into the item.
CUrError IdxExchangeOnlineCorrection::isIncorrectLnks(uint64_t jobId, const std::string& streamId,
                                                      AutoCorrectDoc& doc, bool& fixLnks) {
  // The literal is two backslashes, which mark an empty folder name in the path. A message without
  // them and not re-typed is left alone, with no cache lookup.
  if (!fixLnks && doc.lnks.find("\\\\") == std::string::npos) return CUrError::Success();
  std::string parentLnks;
  CUrError err = IdxExchangeFolderGUIDCache::Instance()->getParentLnks(
      jobId, streamId, doc.mbxGUID, doc.parentGUID, parentLnks);
  if (err.IsError()) {
    EV_LOG(m_log, -1, "getParentLnks() returned error:[%s] for Lnks[%s]", err.AsString().c_str(),
           doc.lnks.c_str());
    return FXPUSH(err);
  }
  doc.parentLnks = parentLnks;
  // With the lnks "\root\{G}\\M1", a parent lnks of "\root\{G}\Inbox" and the object GUID M1, the
  // result is "\root\{G}\Inbox\M1".
  doc.correctedLnks = parentLnks + "\\" + doc.objectGUID;
  // An equal result leaves fixLnks as it came, so a re-typed item still has its path written, with
  // the same text.
  if (doc.correctedLnks != doc.lnks) {
    EV_LOG(m_log, -1, "Prepared lnks doesn't match with the meta data lnks.");
    fixLnks = true;
  }
  return CUrError::Success();
}

CUrError IdxExchangeOnlineCorrection::autoCorrectDocumentNotifyDone(uint64_t jobId) {
  // Has to be called once a job's playback ends; otherwise its folders stay in memory until the
  // cache is destroyed.
  return IdxExchangeFolderGUIDCache::Instance()->jobPlaybackDone(jobId);
}

}  // namespace I2
