// The Exchange Online correction: mends the metadata of an Exchange Online
// item before it is validated and indexed.
//
//  - A message-typed item without any message class field is skipped:
//    error 8001 "Folder with the message property for lnks[<lnks>]", the
//    item unchanged (switch INDEXSERVER_EXCH_FOLDER_WITH_MESSAGE_PROP_CORRECTION).
//  - A folder-typed item with a message class is re-typed as a message:
//    mode 0x8000, and its lnks rebuilt from its parent's
//    (switch INDEXSERVER_EXCH_MESSAGE_WITH_FOLDER_PROP_CORRECTION).
//  - A message whose lnks has an empty component ("\\") gets its parent
//    folder's lnks, "\" and its own object GUID; the parent is looked up in
//    the folder GUID cache, where every folder the correction sees is
//    recorded. A failed lookup fails the item with 1001 (a re-typed item
//    keeps its new mode and old lnks).
//  - An item whose parent is the mailbox root (type 5) passes untouched.
//
// Each switch is read while its value is negative (absent keys count as
// on and are read again at every call); 0 or more is kept for the process.
// The object holds nothing but a logger; all state is in the cache.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/repair/folder_guid_records.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/object_type.h"

namespace Indexing {
class IdxItem;
}  // namespace Indexing

namespace I2 {

class IdxExchangeOnlineCorrection {
 public:
  // Corrects the item of the job's stream in place (mode and lnks); 8001:
  // the item is to be skipped.
  CUrError autoCorrectDocumentForExchangeOnline(Indexing::IdxItem* item, uint64_t jobId,
                                                std::string& streamId);
  // The job has been committed: its folder records go. Always success.
  CUrError autoCorrectDocumentNotifyDone(uint64_t jobId);

  // What the correction reads of an item; an absent field reads empty.
  // The mailbox GUID: the third backslash-separated part of the lnks
  // without its first and last character, upper case (empty when shorter).
  std::string getMbxGUID(Indexing::IdxItem* item);
  std::string getObjectGUID(Indexing::IdxItem* item);
  std::string getParentGUID(Indexing::IdxItem* item);
  std::string getLnks(Indexing::IdxItem* item);
  // 5 under the mailbox root, else 4 with the folder bit 0x4000, else 2.
  databrowse::ObjectType getObjectType(Indexing::IdxItem* item);

  // Switch 2 on, a message class that is not empty, and a folder.
  bool isMessageWithFolderProperties(Indexing::IdxItem* item);
  // Switch 3 on, a message, and no message class field at all.
  bool isFolderWithMessageProperties(Indexing::IdxItem* item);
  bool isAutoCorrectDocsEnabled2();
  bool isAutoCorrectDocsEnabled3();

  // Looks the parent up when the lnks has an empty component or fixLnks
  // is set already: fills the document's parentLnks and correctedLnks and
  // sets fixLnks when the lnks must be replaced. The lookup's 1001 on a
  // miss.
  CUrError isIncorrectLnks(uint64_t jobId, const std::string& streamId, AutoCorrectDoc& doc,
                           bool& fixLnks);

 private:
  Utils::DbgLogger m_log;
};

}  // namespace I2
