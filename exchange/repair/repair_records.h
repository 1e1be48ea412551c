// The records that the Exchange application hands to the GUID repair of
// imported mail, and those the repair keeps per job.
//
// Plain records: every copy copies every member.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "exchange/solr_type.h"
#include "platform/base/ur_error.h"

class SolrEngine;

namespace IdxMetadata {

// The repair an Exchange item needs, as its Exchange properties carry it.
// Values are compared as whole numbers, never as bit masks.
enum ExchMigrated : int32_t {
  NotMigrated = 0,
  MigratedWithPathBasedObjectGUID = 1,
  ParentGUIDCorrection = 2,
  ObjectGUIDCorrection = 4,
  KwOwnerDispCorrection = 8,
  PstFakeFolderInjection = 16,
  ParentGUID_ObjectGUIDCorrection = 32,
  MigratedWithEntryIdBasedObjectGUID = 128,
};

}  // namespace IdxMetadata

namespace I2 {

// The parent GUID of a mailbox's own document.
constexpr char kMailboxParentGUID[] = "00000000000000000000000000000001";

class IdxExchangeFieldMapping;

// The Solr handler the repair posts to.
enum ATOMIC_UPDATE_TYPE : int32_t {
  ATOMIC_UPDATE_NONE = 0,     // none chosen yet
  ATOMIC_UPDATE_HANDLER = 1,  // atomic updates of existing documents
  PLAIN_UPDATE_HANDLER = 3,   // whole documents
};

// Which messages of a folder a child correction selects.
enum ChildDocCorrection : int32_t {
  ChildDocsByJobId = 0,       // written by the entry's job
  ChildDocsByParentGUID = 1,  // whose parent GUID is the entry's object GUID
};

// The state of one repair entry.
enum ReparationGUIDStatus : int32_t {
  ToReparte = 1,  // filed, not decided yet
  Reparated = 2,
  NoReparation = 3,
};

// The backup facts a document injected by the repair (a fake folder)
// carries; of other documents only the job id is set.
struct MbxObject {
  int32_t backupStartTime = 0;  // seconds since 1970
  int32_t backupEndTime = 0;
  uint64_t jobId = 0;
  int32_t appId = 0;  // subclient id
  std::string appGUID;
  int32_t appType = 0;
  int32_t clientId = 0;
  int32_t plexaNumber = 0;  // deployment number
  int32_t documentType = 0;  // object kind of the item
  int32_t further = 0;       // 3 in fake folders; written nowhere
  int32_t itemState = 0;
  std::string ownerDisplayName;
};

// One mailbox as the item describing it gives it; mailbox type 8 is a PST
// mailbox. Filed only when `isSet`.
struct MailboxInfo {
  bool isSet = false;
  std::string mailboxGUID;
  std::string displayName;
  std::string smtpAddress;
  int32_t mailboxType = 0;
};

// What document population hands to the repair for every item of an
// import job (and every fake folder it adds).
struct DocumentInfo {
  DocumentInfo(std::string mailboxGUID, std::string lnks, std::string objectGUID,
               std::string parentGUID, IdxMetadata::ExchMigrated kind)
      : mailboxGUID(std::move(mailboxGUID)),
        lnks(std::move(lnks)),
        objectGUID(std::move(objectGUID)),
        parentGUID(std::move(parentGUID)),
        migrated(kind) {}

  std::string mailboxGUID;  // the key of every repair cache
  std::string lnks;         // folder GUIDs from the mailbox root, '\'-separated
  std::string objectGUID;
  std::string parentGUID;
  IdxMetadata::ExchMigrated migrated;
  MbxObject mbxObject;
  MailboxInfo mailboxInfo;
};

// The GUIDs of one folder or item, kept by lnks.
struct ObjectParentGUID {
  ObjectParentGUID() = default;
  ObjectParentGUID(std::string objectGUID, std::string parentGUID)
      : objectGUID(std::move(objectGUID)), parentGUID(std::move(parentGUID)) {}
  bool isDocFromIndex() const { return fromIndex; }

  std::string objectGUID;
  std::string parentGUID;
  std::string lnks;  // set only for documents read from the index
  bool fromIndex = false;
};

// One entry of the reparation cache: a lnks to repair and what the repair
// decides for it. A new entry keeps its parent GUID and object GUID.
struct ObjectParentReparationGUID {
  ObjectParentReparationGUID(std::string lnks, std::string objectGUID, std::string oldParentGUID,
                             std::string newParentGUID, IdxMetadata::ExchMigrated kind)
      : lnks(std::move(lnks)),
        objectGUID(std::move(objectGUID)),
        indexObjectGUID(this->objectGUID),
        oldParentGUID(std::move(oldParentGUID)),
        newParentGUID(std::move(newParentGUID)),
        migrated(kind) {}

  // The folder path below the mailbox root: the lnks after its first three
  // backslash-ended pieces, up to a line feed. `folderName` keeps what it
  // held when the lnks has fewer than three backslashes. Always success.
  CUrError getFolderName(std::string& folderName) const;

  std::string lnks;
  std::string objectGUID;
  std::string indexObjectGUID;  // under which the index holds the lnks
  std::string oldParentGUID;
  std::string newParentGUID;
  ReparationGUIDStatus status = ToReparte;
  IdxMetadata::ExchMigrated migrated;
  std::string ownerDisplayName;
  MbxObject mbxObject;
  bool fromIndex = false;
};

// One mailbox of the object GUID cache.
struct MbxLnksGUIDs {
  MailboxInfo mailboxInfo;
  std::map<std::string, ObjectParentGUID> byLnks;
};

// The Solr state of one reparation run: the job's client (not owned), its
// deployment kind, its collection and the field names of that kind, with
// the routing state the run keeps current. Made by the caller for the run.
class SolrInfo {
 public:
  SolrInfo(SolrEngine* engine, SolrType type, std::string collectionName);
  SolrInfo(const SolrInfo&) = delete;
  SolrInfo& operator=(const SolrInfo&) = delete;

  SolrEngine* getSolrEngine() const { return m_engine; }
  const SolrType& getSolrType() const { return m_type; }
  std::string getCollectionName() const { return m_collectionName; }
  // The process-wide field-name table of the deployment kind; never null.
  IdxExchangeFieldMapping* getSolrSchema() const { return m_schema; }

  int32_t coreId = -1;               // the user-mailbox core being sent to
  bool pendingDocuments = false;     // documents may wait in the client
  ATOMIC_UPDATE_TYPE updateHandlerType = ATOMIC_UPDATE_NONE;  // the handler in force
  // The run's first failed flush: the run's result, though the run goes on
  // with its later documents and cores.
  CUrError failedFlush = CUrError::Success();

 private:
  SolrEngine* m_engine;
  SolrType m_type;
  std::string m_collectionName;
  IdxExchangeFieldMapping* m_schema;
};

}  // namespace I2
