// The bulk of an Exchange document: the mailbox owner, size and folder
// chain, the message properties the backup recorded, retention tags, the
// kind of object with its mailbox or folder fields, migration fields, item
// state, received time and PST fields.

#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"
#include "platform/base/byte_checks.h"

namespace I2 {

namespace {

using IdxMetadata::ExchangeProperties;

// The one error number forgiveMissingOwner can turn into success; an error with another number
// goes back to the caller unchanged.
constexpr int kOwnerNotFound = 1011;
using ExchangeItem::kObjectFolder;
using ExchangeItem::kObjectMailbox;
constexpr int kItemStateVisible = 1;
// Longer conversation indexes are not kept.
constexpr size_t kMaxConversationIndexBytes = 30000;

// Gives TextList something to refer to when there is no list: it returns a reference, so the empty
// list has to outlive the call.
const std::vector<std::string> kNoTexts;

// A null message or an absent field yields the shared empty list, so callers can loop over the
// result without testing for either.
const std::vector<std::string>& TextList(const LxMessageBase* message, uint32_t id) {
  return message != nullptr && message->Has(id) ? message->GetTextList(id) : kNoTexts;
}

// Narrows to the 32-bit type the integer fields are written with; a value outside that range does
// not survive the cast.
int32_t IntegerOr0(const LxMessageBase* message, uint32_t id) {
  return static_cast<int32_t>(ExchangeItem::Integer(message, id));
}

}  // namespace

// Decides by job type whether a document may go on without its owner. An import job succeeds after
// filing a correction, a data copy job succeeds with nothing filed, and other jobs get the
// original error back.
CUrError IdxExchangeApp::forgiveMissingOwner(const CUrError& err,
                                             const std::string& mailboxGUID) {
  if (FXErrorUtil::GetErrNo(err) != kOwnerNotFound) return err;
  if (isImportJob()) {
    EV_LOG(m_logger, 2, "Mailbox display name is mssing. Continuing without updating it.");
    // The GUID repair puts the owner's display text in once the job knows it.
    DocumentInfo correction(mailboxGUID, "", mailboxGUID, "", IdxMetadata::KwOwnerDispCorrection);
    // The job id has to be in the correction before it is handed over on the next line.
    correction.mbxObject.jobId = currentJobId();
    fileForGUIDRepair(currentJobId(), correction);
    return CUrError::Success();
  }
  if (isDataCopyJob()) return CUrError::Success();
  return err;
}

// Fills the document in a fixed order and returns at the first step that fails; elements added
// before the failure are not taken back here, so a caller must not treat the document as complete
// after an error.
CUrError IdxExchangeApp::populateMessageProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  std::string mailboxGUID;
  std::string folderPath;
  Triplet fetched;
  // Stays null unless fetchOwner sets it, and addOwnerFields accepts null. The Triplet above lives
  // in this scope, so owner remains usable until then should it point there.
  Triplet* owner = nullptr;
  CUrError err = fetchOwner(item, mailboxGUID, fetched, folderPath, owner);
  // A forgiven error becomes success here, so the next test stops only for those that were not
  // forgiven.
  if (err.IsError()) err = forgiveMissingOwner(err, mailboxGUID);
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "populateTriplet() failed. Error[%s]", err.AsString().c_str());
    return err;
  }

  const LxMessageBase* fsItem = ExchangeItem::FsItem(item);
  IDX_RETURN_ON_ERROR(AddSignedInt64Element(
      doc, IDX_EX_SIZE, ExchangeItem::Integer(fsItem, Indexing::FSItem::kSize), SKIP_NEVER));
  IDX_RETURN_ON_ERROR(AddTextElement(
      doc, IDX_EX_LNKS, ExchangeItem::TextView(fsItem, Indexing::FSItem::kPath), true));
  IDX_RETURN_ON_ERROR(addOwnerFields(doc, mailboxGUID, owner));

  // This test is required: populateExchangeMessageFields uses the properties without checking them
  // for null.
  if (ExchangeItem::ExchangeProperties(item) != nullptr) {
    err = populateExchangeMessageFields(doc, item);
    if (err.IsError()) return err;
  }

  const LxMessageBase* tags = ExchangeItem::Child(ExchangeItem::Child(item, Indexing::IdxItem::kMetadata),
                                                  IdxMetadata::IdxMetaData::kRetentionTags);
  // Adds one element per tag under the same field. An item without retention tags runs the loop
  // zero times.
  for (const std::string& tag : TextList(tags, IdxMetadata::RetentionTagInfo::kTags)) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_RETENTIONTAGS, tag, true));
  }
  // Without recorded object flags the kind is not worked out, so the document gets neither a data
  // type nor the mailbox or folder fields that depend on it.
  if (fsItem != nullptr && fsItem->Has(Indexing::FSItem::kObjectFlags)) {
    IDX_RETURN_ON_ERROR(populateKindAndLocation(doc, item));
  }
  // Stands outside the Exchange properties test above because a folder without those properties
  // can still need its migrated flag.
  IDX_RETURN_ON_ERROR(populateMigratedProps(doc, item));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_ITEMSTATE, kItemStateVisible));
  IDX_RETURN_ON_ERROR(AddSignedInt64Element(
      doc, IDX_EX_RECEIVEDTIME, ExchangeItem::Integer(fsItem, Indexing::FSItem::kReceivedTime),
      SKIP_NEVER));
  IDX_RETURN_ON_ERROR(populatePSTIngestionProps(doc, item));
  return CUrError::Success();
}

// Writes from the stored values, not from the live owner, so that addOwnerFields can use the same
// writer both to make its run and to add it to a document.
CUrError IdxExchangeApp::writeOwnerFields(KwDocumentInterface* doc,
                                          const OwnerFieldValues& values) {
  if (!values.mailboxGUID.empty()) {
    IDX_RETURN_ON_ERROR(AddStringElement(
        doc, IDX_EX_OWNER,
        values.lowerCaseGuids ? Bytes::Lower(values.mailboxGUID) : values.mailboxGUID, true));
  }
  // The display name decides: an owner with only an SMTP address gets no owner display field.
  if (values.hasOwner && !values.displayName.empty()) {
    // Just these two members are filled in. If getKwOwnerDispName is to use another one, that
    // member must also join OwnerFieldValues and the comparison in addOwnerFields, or a stale
    // display name could be reused.
    Triplet owner;
    owner.displayName = values.displayName;
    owner.smtpAddress = values.smtpAddress;
    IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_OWNERDISP, getKwOwnerDispName(owner), true));
  }
  return CUrError::Success();
}

// Keeps the owner fields of the last item, since neighbouring items often share a mailbox. With a
// filled run, items of mailboxes A, A, B call Make for the first and third, while AddTo is called
// for all three.
CUrError IdxExchangeApp::addOwnerFields(KwDocumentInterface* doc, const std::string& mailboxGUID,
                                        const Triplet* owner) {
  // Static, so that the two references below can be bound to it without copying a string when
  // there is no owner.
  static const std::string kNone;
  const std::string& displayName = owner != nullptr ? owner->displayName : kNone;
  const std::string& smtpAddress = owner != nullptr ? owner->smtpAddress : kNone;
  OwnerFieldValues& kept = m_ownerFieldsOf;
  const bool lowerCaseGuids = isSolrCloudOrMultiNode();
  // Every value that shapes the output is compared, including the field mapping and the GUID case.
  // Leaving one out would let fields made under other conditions reach this document.
  const bool same = !m_ownerFieldsRun.empty() && kept.table == m_fieldMapping &&
                    kept.lowerCaseGuids == lowerCaseGuids && kept.mailboxGUID == mailboxGUID &&
                    kept.hasOwner == (owner != nullptr) && kept.displayName == displayName &&
                    kept.smtpAddress == smtpAddress;
  // Captures the kept values by reference, so it writes what they hold when it is called, not what
  // they held when it was created.
  const auto write = [this, &kept](KwDocumentInterface* into) {
    return writeOwnerFields(into, kept);
  };
  if (!same) {
    // Must come before Make, which is given a writer that reads these values.
    kept = OwnerFieldValues{m_fieldMapping, lowerCaseGuids, mailboxGUID, owner != nullptr,
                            displayName, smtpAddress};
    m_ownerFieldsRun.Make(write);
  }
  return m_ownerFieldsRun.AddTo(doc, write);
}

// Steps that need the Exchange properties. A failed modified-time write is
// returned as it is, after its own log line.
CUrError IdxExchangeApp::populateExchangeMessageFields(KwDocumentInterface* doc,
                                                       Indexing::IdxItem* item) {
  const LxMessageBase* props = ExchangeItem::ExchangeProperties(item);
  auto has = [props](uint32_t id) { return props->Has(id); };
  // Read in place: the writers copy a text only to clean it.
  auto text = [props](uint32_t id) { return props->GetStringView(id); };

  // The entry id must be present and not empty; the other text fields here are handed on as soon
  // as they are present.
  if (has(ExchangeProperties::kEntryId) && !props->GetStringView(ExchangeProperties::kEntryId).empty()) {
    IDX_RETURN_ON_ERROR(
        AddTextElement(doc, IDX_EX_OBJECTENTRYID, text(ExchangeProperties::kEntryId), true));
  }
  if (has(ExchangeProperties::kExchangeId)) {
    IDX_RETURN_ON_ERROR(
        AddTextElement(doc, IDX_EX_EXCHANGEID, text(ExchangeProperties::kExchangeId), true));
  }
  if (has(ExchangeProperties::kSubject)) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_SUBJECT, text(ExchangeProperties::kSubject), true));
  }
  // An index over the limit is left out whole, not cut: 30000 bytes are written, 30001 are not.
  if (has(ExchangeProperties::kConversationIndex) &&
      props->GetStringView(ExchangeProperties::kConversationIndex).size() <= kMaxConversationIndexBytes) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_CONVINDEX,
                                       text(ExchangeProperties::kConversationIndex), true));
  }
  if (has(ExchangeProperties::kConversationTopic)) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_CONVTOPIC,
                                       text(ExchangeProperties::kConversationTopic), true));
  }
  if (isMessage(item)) IDX_RETURN_ON_ERROR(populateMessageOnlyFields(doc, item));

  if (has(ExchangeProperties::kAttachmentNames)) {
    IDX_RETURN_ON_ERROR(AddAttachmentName(doc, IDX_EX_ATTACHMENT,
                                          std::string(text(ExchangeProperties::kAttachmentNames)),
                                          true));
  }
  // The property only decides whether the field is written; the value comes from getMsgClass, not
  // from the raw text.
  if (has(ExchangeProperties::kMessageClass)) {
    IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_MSGCLASS, getMsgClass(item), true));
  }
  if (has(ExchangeProperties::kImportance)) {
    IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_IMPORTANCE,
                                          IntegerOr0(props, ExchangeProperties::kImportance)));
  }
  if (has(ExchangeProperties::kCategory)) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_CATEGORY, text(ExchangeProperties::kCategory), true));
  }
  // Called without a presence test here, for messages and other kinds alike.
  CUrError err = populateMsgModifiedTime(doc, item);
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "populateMsgModifiedTime() failed for DocId[%p] ErrorStr[%s]",
           static_cast<void*>(doc), err.AsString().c_str());
    return err;
  }

  if (has(ExchangeProperties::kEDiscoveryType)) {
    IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_EDISCOVERYTYPE,
                                          IntegerOr0(props, ExchangeProperties::kEDiscoveryType)));
  }
  for (const std::string& tag : TextList(props, ExchangeProperties::kAzureRetentionTags)) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_AZURERETENTIONTAGS, tag, true));
  }
  return CUrError::Success();
}

// The two attachment flags are written without a presence test and before the stub test, so stubs
// carry them too. What follows is for full messages only.
CUrError IdxExchangeApp::populateMessageOnlyFields(KwDocumentInterface* doc,
                                                   Indexing::IdxItem* item) {
  const LxMessageBase* props = ExchangeItem::ExchangeProperties(item);
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_HASATTACH,
                                        IntegerOr0(props, ExchangeProperties::kHasAttachment)));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_HASANYATTACH,
                                        IntegerOr0(props, ExchangeProperties::kHasAnyAttachment)));
  if (isStub(item)) return CUrError::Success();
  if (isImportJob()) {
    IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_DATAGUID, getDataGUID(item), true));
  }
  // Stubs have already returned, so 0 is the only value this method writes to the stub field.
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_STUB, 0));
  IDX_RETURN_ON_ERROR(populatexHeaderProps(doc, item));
  return CUrError::Success();
}

// Writes the kind for each object, then takes exactly one branch: mailbox fields, folder fields,
// or the containing folder's path for any other kind.
CUrError IdxExchangeApp::populateKindAndLocation(KwDocumentInterface* doc,
                                                 Indexing::IdxItem* item) {
  const int kind = getObjectType(item);
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_DATATYPE, kind));
  if (kind == kObjectMailbox) return populateMbxProps(doc, item);
  if (kind == kObjectFolder) return populateFolderProps(doc, item);
  std::string folderPath;
  std::string ownName;
  // Fills both strings, but the document takes only the path.
  IDX_RETURN_ON_ERROR(getFolderName(item, folderPath, ownName));
  IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_FOLDER, folderPath, true));
  return CUrError::Success();
}

// The recorded kind goes unchanged into the import status, while the migrated flag reduces it to 1
// or 0 and is for user mailboxes only. Kind 512 gives status 512 and flag 1; kind 0 or below gives
// flag 0.
CUrError IdxExchangeApp::populateMigratedProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  const LxMessageBase* props = ExchangeItem::ExchangeProperties(item);
  if (props != nullptr && props->Has(ExchangeProperties::kMigrationKind)) {
    const auto kind = static_cast<int32_t>(props->GetInt64(ExchangeProperties::kMigrationKind));
    if (isUserMbx()) IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_MIGRATED, kind > 0 ? 1 : 0));
    IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_IMPORTSTATUS, kind));
    return CUrError::Success();
  }
  // With no recorded kind, a folder outside an import job gets an explicit 0; other items get
  // neither field.
  if (isFolder(item) && !isImportJob()) IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_MIGRATED, 0));
  return CUrError::Success();
}

}  // namespace I2
