// The recipient fields of a document: sender, To, Cc and Bcc (user
// mailboxes) or compliance Bcc (every other mailbox), each as display
// names, SMTP addresses and, with recipient GUIDs switched on, the
// directory GUIDs of the recipients; journal and Troveway documents then
// get their journal header.

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <list>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"
#include "exchange/recipient_text.h"

namespace I2 {

namespace {

using IdxMetadata::AddressInfo;
using IdxMetadata::ExchangeProperties;

// Stands between the GUIDs or names that share one field value: GUIDs A and B become "A ; B".
const char kJoin[] = " ; ";

bool Has(const LxMessageBase& recipient, uint32_t id) { return recipient.Has(id); }

// The fields of one kind of recipient.
struct RecipientKind {
  uint32_t object;  // in the Exchange properties
  IDX_EXCHANGE_FIELD names;
  IDX_EXCHANGE_FIELD addresses;
  IDX_EXCHANGE_FIELD guids;
};

const RecipientKind kTo{ExchangeProperties::kTo, IDX_EX_TODISP, IDX_EX_TOSMTP, IDX_EX_TOGUID};
const RecipientKind kCc{ExchangeProperties::kCc, IDX_EX_CCDISP, IDX_EX_CCSMTP, IDX_EX_CCGUID};
// Used for user mailboxes only. The compliance Bcc has no entry of this kind because its names are
// matched to the addresses in populateComplianceBcc instead of being copied from the item.
const RecipientKind kBcc{ExchangeProperties::kBcc, IDX_EX_BCCDISP, IDX_EX_BCCSMTP,
                         IDX_EX_BCCGUID};

}  // namespace

CUrError IdxExchangeApp::populateRecipients(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  const LxMessageBase* props = ExchangeItem::ExchangeProperties(item);
  // An item without Exchange properties is no failure: it gets no recipient fields, and the
  // journal header is skipped with them.
  if (props == nullptr) return CUrError::Success();

  if (const LxMessageBase* sender = ExchangeItem::Child(props, ExchangeProperties::kFrom)) {
    IDX_RETURN_ON_ERROR(populateSender(doc, *sender));
  }
  // To and Cc differ only in their object and field ids, so one loop serves both; a kind the item
  // does not carry is passed over.
  for (const RecipientKind& kind : {kTo, kCc}) {
    if (const LxMessageBase* recipients = ExchangeItem::Child(props, kind.object)) {
      IDX_RETURN_ON_ERROR(populateRecipientKind(doc, *recipients, kind.names, kind.addresses,
                                                kind.guids));
    }
  }
  // The two Bcc objects exclude each other: a user mailbox ignores a compliance Bcc on the item,
  // and any other mailbox ignores a plain Bcc.
  if (isUserMbx()) {
    if (const LxMessageBase* bcc = ExchangeItem::Child(props, kBcc.object)) {
      IDX_RETURN_ON_ERROR(populateRecipientKind(doc, *bcc, kBcc.names, kBcc.addresses, kBcc.guids));
    }
  } else if (const LxMessageBase* bcc =
                 ExchangeItem::Child(props, ExchangeProperties::kComplianceBcc)) {
    IDX_RETURN_ON_ERROR(populateComplianceBcc(doc, *bcc));
  }
  // Comes last, so a failure in one of the recipient fields above leaves the document without its
  // journal header.
  if (isJournalType()) IDX_RETURN_ON_ERROR(populateJournalHeader(doc, item));
  return CUrError::Success();
}

// Outside import jobs the sender is handled like To and Cc, with its GUID looked up by address. In
// an import job the display name is the lookup key, and both address and GUID come from the table.
CUrError IdxExchangeApp::populateSender(KwDocumentInterface* doc, const LxMessageBase& sender) {
  if (!isImportJob()) {
    return populateRecipientKind(doc, sender, IDX_EX_FROMDISP, IDX_EX_FROMSMTP, IDX_EX_FROMGUID);
  }
  // Imported mail names its sender by display name only.
  if (!Has(sender, AddressInfo::kDisplayNames)) return CUrError::Success();
  const std::string names = sender.GetString(AddressInfo::kDisplayNames);
  IDX_RETURN_ON_ERROR(AddRecipient(doc, IDX_EX_FROMDISP, names, true));
  IDX_RETURN_ON_ERROR(populateFromRecipientForImportJob(doc, names));
  return CUrError::Success();
}

// Writes names and addresses independently, so either may be missing. The GUIDs are looked up from
// the addresses, so a kind that has display names alone gets no GUID field.
CUrError IdxExchangeApp::populateRecipientKind(KwDocumentInterface* doc,
                                               const LxMessageBase& recipients,
                                               IDX_EXCHANGE_FIELD namesField,
                                               IDX_EXCHANGE_FIELD addressesField,
                                               IDX_EXCHANGE_FIELD guidsField) {
  if (Has(recipients, AddressInfo::kDisplayNames)) {
    IDX_RETURN_ON_ERROR(
        AddRecipient(doc, namesField, recipients.GetString(AddressInfo::kDisplayNames), true));
  }
  if (Has(recipients, AddressInfo::kSmtpAddresses)) {
    const std::string addresses = recipients.GetString(AddressInfo::kSmtpAddresses);
    IDX_RETURN_ON_ERROR(AddRecipient(doc, addressesField, addresses, true));
    // The empty names tell expandRecipients not to match by position. Names found by the lookup
    // are not written for these fields, since the display names were already copied from the item.
    IDX_RETURN_ON_ERROR(populateRecipientGUIDs(doc, guidsField, addresses, ""));
  }
  return CUrError::Success();
}

// The compliance Bcc names come only from the expanded recipients: the
// item's names are matched to the addresses by position.
CUrError IdxExchangeApp::populateComplianceBcc(KwDocumentInterface* doc,
                                               const LxMessageBase& bcc) {
  // The addresses lead here: without them the names have nothing to be matched to, so nothing is
  // written even when display names are present.
  if (!Has(bcc, AddressInfo::kSmtpAddresses)) return CUrError::Success();
  const std::string addresses = bcc.GetString(AddressInfo::kSmtpAddresses);
  // With no names on the item, expandRecipients keeps the name the lookup gave, or the address
  // when the lookup failed.
  const std::string names =
      Has(bcc, AddressInfo::kDisplayNames) ? bcc.GetString(AddressInfo::kDisplayNames) : "";
  IDX_RETURN_ON_ERROR(AddRecipient(doc, IDX_EX_BCCSMTP_ADMIN, addresses, true));
  IDX_RETURN_ON_ERROR(populateRecipientGUIDs(doc, IDX_EX_BCCGUID_ADMIN, addresses, names));
  return CUrError::Success();
}

// Expands the addresses into recipients, then writes their GUIDs, and for the compliance Bcc also
// their names, as separate values or as one joined text. With GUIDs switched off the expansion
// yields no recipients, so nothing is written, compliance Bcc names included.
CUrError IdxExchangeApp::populateRecipientGUIDs(KwDocumentInterface* doc,
                                                IDX_EXCHANGE_FIELD guidField,
                                                std::string addresses,
                                                std::string displayNames) {
  // The sender's GUIDs are one value on every deployment kind.
  const bool perRecipient = guidField != IDX_EX_FROMGUID && isSolrCloudOrMultiNode();
  const bool withNames = guidField == IDX_EX_BCCGUID_ADMIN;
  std::list<Triplet> recipients;
  expandRecipients(addresses, recipients, displayNames);

  std::list<std::string> guids;
  std::list<std::string> names;
  // Empty GUIDs and names are left out separately, so the lists can differ in length: three named
  // recipients, one of them without a GUID, give two GUIDs and three names. A position in one list
  // therefore does not identify the recipient in the other.
  for (const Triplet& recipient : recipients) {
    if (!recipient.guid.empty()) guids.push_back(recipient.guid);
    if (!recipient.displayName.empty()) names.push_back(recipient.displayName);
  }
  if (perRecipient) {
    if (!guids.empty()) IDX_RETURN_ON_ERROR(AddStringElementMultiValued(doc, guidField, guids, true));
    if (withNames && !names.empty()) {
      IDX_RETURN_ON_ERROR(AddStringElementMultiValued(doc, IDX_EX_BCCDISP_ADMIN, names, true));
    }
    return CUrError::Success();
  }
  // An empty list joins to an empty text, which the test below keeps out of the document.
  const std::string joinedGuids = boost::algorithm::join(guids, kJoin);
  if (!joinedGuids.empty()) IDX_RETURN_ON_ERROR(AddTextElement(doc, guidField, joinedGuids, true));
  const std::string joinedNames = boost::algorithm::join(names, kJoin);
  if (withNames && !joinedNames.empty()) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_BCCDISP_ADMIN, joinedNames, true));
  }
  return CUrError::Success();
}

// Appends one recipient per non-empty address, in the order of the text and with duplicates kept.
// Does nothing when GUIDs are switched off.
CUrError IdxExchangeApp::expandRecipients(std::string& addresses, std::list<Triplet>& recipients,
                                          std::string displayNames) {
  if (!isPopulateGUIDs()) return CUrError::Success();
  std::vector<std::string> names;
  if (!displayNames.empty()) {
    std::list<std::string> entries;
    getRecipientList(displayNames, entries, true);
    names.assign(entries.begin(), entries.end());
  }
  // Only non-empty addresses take a position among the names.
  int32_t position = 0;
  // With the addresses "a; ;b" and the names Ann and Bob, the blank entry is skipped without
  // raising the position, so a takes Ann (0) and b takes Bob (1).
  for (const std::string& entry : RecipientEntries(addresses)) {
    std::string address = boost::algorithm::trim_copy(entry);
    if (address.empty()) continue;
    Triplet recipient;
    // An address the table does not know is no failure: the recipient still joins the list, with
    // its address as the display name.
    if (lookupFromGUIDTable(address, recipient, false).IsError()) {
      EV_LOG(m_logger, 4, "Failed to lookup tripletinfo for SmtpAddress[%s].", address.c_str());
      recipient.displayName = address;
    }
    // When names were given, this replaces whatever the lookup put into displayName, either by the
    // name at this position or by the address.
    if (!displayNames.empty()) getDisplayName(names, address, position, recipient.displayName);
    recipients.push_back(recipient);
    ++position;
  }
  return CUrError::Success();
}

// Falls back when the position lies outside the names or the name there is empty: with two names,
// position 2 yields the fallback.
CUrError IdxExchangeApp::getDisplayName(const std::vector<std::string>& names,
                                        const std::string& fallback, int32_t position,
                                        std::string& displayName) {
  const bool named = position >= 0 && static_cast<size_t>(position) < names.size() &&
                     !names[static_cast<size_t>(position)].empty();
  displayName = named ? names[static_cast<size_t>(position)] : fallback;
  return CUrError::Success();
}

CUrError IdxExchangeApp::populateFromRecipientForImportJob(KwDocumentInterface* doc,
                                                           std::string senderDisplayNames) {
  // The whole text is one key: imported senders are not split.
  Triplet sender;
  // A sender missing from the table ends as success, so the steps after it still run; the document
  // keeps the display name already written and gets no address or GUID here.
  if (lookupFromGUIDTable(senderDisplayNames, sender, false).IsError()) {
    EV_LOG(m_logger, 4, "Failed to lookup tripletinfo for the from displayName[%s].",
           senderDisplayNames.c_str());
    return CUrError::Success();
  }
  IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_FROMSMTP, sender.smtpAddress, true));
  IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_FROMGUID, sender.guid, true));
  return CUrError::Success();
}

}  // namespace I2
