// Import jobs file every mailbox and folder item with the job's GUID
// repair, which runs at the job's commit; a PST mailbox (mailbox property
// type 8) also files its owner's identity, for the commit's PST mailbox
// report, and a fake folder above its items, which the repair injects into
// the index. PST-ingestion jobs name the PST file in every document.

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"

namespace I2 {

namespace {

constexpr int32_t kPstMailboxType = 8;
constexpr int32_t kFakeFolderFurtherValue = 3;
constexpr int32_t kFakeFolderItemState = 1;

using ExchangeItem::Integer;
using ExchangeItem::Text;

int32_t MailboxPropertyType(Indexing::IdxItem* item) {
  // The one place the type is read; the result is compared with kPstMailboxType to choose the PST
  // handling.
  return static_cast<int32_t>(Integer(ExchangeItem::ExchangeProperties(item),
                                      IdxMetadata::ExchangeProperties::kMailboxPropertyType));
}

// The owner's identity as a PST mailbox item names it.
MailboxInfo PstMailboxInfo(Indexing::IdxItem* item) {
  const LxMessageBase* owner = ExchangeItem::Child(ExchangeItem::ExchangeProperties(item),
                                                   IdxMetadata::ExchangeProperties::kOwnerAddress);
  MailboxInfo info;
  info.isSet = true;
  info.mailboxGUID = Text(owner, IdxMetadata::AddressInfo::kOwnerText);
  info.displayName = Text(owner, IdxMetadata::AddressInfo::kDisplayNames);
  info.smtpAddress = Text(owner, IdxMetadata::AddressInfo::kSmtpAddresses);
  // The caller has already matched the item's type to this number, so it is not read again.
  info.mailboxType = kPstMailboxType;
  return info;
}

}  // namespace

void IdxExchangeApp::fileForGUIDRepair(uint64_t jobId, DocumentInfo& record) {
  IdxGUIDReparationWrapper::Instance()->addToCache(jobId, record);
}

// Leaves the document alone, hence the unnamed parameter; the result is one record for the repair,
// or two for an item of a PST mailbox whose path yields a fake folder.
CUrError IdxExchangeApp::populateImportJobDocs(KwDocumentInterface*, Indexing::IdxItem* item) {
  if (!isImportJob()) return CUrError::Success();
  const std::string itemPath = Text(ExchangeItem::FsItem(item), Indexing::FSItem::kPath);
  const auto kind = static_cast<IdxMetadata::ExchMigrated>(Integer(
      ExchangeItem::ExchangeProperties(item), IdxMetadata::ExchangeProperties::kMigrationKind));
  DocumentInfo record(getMailboxGUID(), itemPath, getObjectGUID(item), getParentGUID(item), kind);
  record.mbxObject.jobId = currentJobId();
  const bool pstMailbox = MailboxPropertyType(item) == kPstMailboxType;
  // Both conditions are needed: the type selects the PST case, and isMailbox keeps the owner's
  // identity off the folders and messages inside it.
  if (pstMailbox && isMailbox(item)) record.mailboxInfo = PstMailboxInfo(item);
  // Filed before the fake folder is tried, so an error from fileFakeFolder still leaves the item's
  // own record with the repair.
  fileForGUIDRepair(currentJobId(), record);
  if (!pstMailbox) return CUrError::Success();
  return fileFakeFolder(item, itemPath);
}

CUrError IdxExchangeApp::fileFakeFolder(Indexing::IdxItem* item, const std::string& itemPath) {
  std::string lnks;
  IdxGUIDReparation::getFakeFolderLnks(itemPath, lnks);
  // No links for this path means there is no folder to inject, which counts as success.
  if (lnks.empty()) return CUrError::Success();

  const std::string mailboxGUID = getMailboxGUID();
  // The links text takes the place of the item path and is also the source of the folder's object
  // GUID. The parent is the mailbox itself, its GUID passed through the same getDecoratedGUID as
  // the folder's own.
  DocumentInfo fakeFolder(mailboxGUID, lnks,
                          getDecoratedGUID(IdxGUIDReparation::GetExMbObjectGUID(lnks)),
                          getDecoratedGUID(mailboxGUID), IdxMetadata::PstFakeFolderInjection);
  const AppInfo app = getAppInfo();
  // A reference, so the assignments below land in fakeFolder; a copy would leave the filed record
  // without them.
  MbxObject& facts = fakeFolder.mbxObject;
  facts.backupStartTime = static_cast<int32_t>(currentJobStartTime());
  facts.backupEndTime = static_cast<int32_t>(currentJobEndTime());
  facts.jobId = currentJobId();
  facts.appId = static_cast<int32_t>(app.subclient.id);
  facts.appGUID = app.subclient.guid;
  facts.appType = static_cast<int32_t>(app.appType);
  facts.clientId = static_cast<int32_t>(app.client.id);
  facts.plexaNumber = static_cast<int32_t>(app.plexaNumber);
  facts.documentType = getObjectType(item);
  facts.further = kFakeFolderFurtherValue;
  facts.itemState = kFakeFolderItemState;

  std::string ownerKey = mailboxGUID;
  Triplet owner;
  // A failed owner lookup returns here, before the filing below, so a fake folder is never filed
  // without this step having succeeded.
  IDX_RETURN_ON_ERROR(getTripletInfoFromMap(ownerKey, owner));
  facts.ownerDisplayName = getKwOwnerDispName(owner);
  // Kept last, once the job, application and owner facts are all in the record.
  fileForGUIDRepair(currentJobId(), fakeFolder);
  return CUrError::Success();
}

CUrError IdxExchangeApp::populatePSTIngestionProps(KwDocumentInterface* doc,
                                                   Indexing::IdxItem* item) {
  if (!isPSTIngestionJob()) return CUrError::Success();
  const LxMessageBase* pst = ExchangeItem::Child(ExchangeItem::ExchangeProperties(item),
                                                 IdxMetadata::ExchangeProperties::kPst);
  // An item without PST details is accepted as it is, and its document gets neither field.
  if (pst == nullptr) return CUrError::Success();
  // Tests presence, not content: an absent name writes nothing, while a present but empty one is
  // still written as an empty value.
  if (pst->Has(IdxMetadata::PstInfo::kName)) {
    IDX_RETURN_ON_ERROR(
        AddTextElement(doc, IDX_EX_PSTNAME, pst->GetStringView(IdxMetadata::PstInfo::kName), true));
  }
  // Tested apart from the name, so either can appear alone. If writing the name failed, the method
  // has already returned and the GUID is not attempted.
  if (pst->Has(IdxMetadata::PstInfo::kGuid)) {
    IDX_RETURN_ON_ERROR(
        AddTextElement(doc, IDX_EX_PSTGUID, pst->GetStringView(IdxMetadata::PstInfo::kGuid), true));
  }
  return CUrError::Success();
}

}  // namespace I2
