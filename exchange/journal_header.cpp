// The journal header of journal and Troveway documents: the recipients the
// item's journal header names, as the plain address list or, with
// recipient GUIDs switched on, with each recipient's directory display
// name and GUID.

#include <boost/algorithm/string/trim.hpp>
#include <list>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"
#include "exchange/recipient_text.h"

namespace I2 {

Triplet IdxExchangeApp::lookupJournalRecipient(const std::string& address) {
  Triplet triplet;
  std::string key = address;
  if (lookupFromGUIDTable(key, triplet, false).IsError()) {
    // The entry keeps its address; its name and GUID stay unknown.
    EV_LOG(m_logger, 2, "Failed to lookup tripletinfo for SmtpAddress[%s].", address.c_str());
  }
  return triplet;
}

CUrError IdxExchangeApp::populateJournalHeader(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  std::string text = ExchangeItem::Text(ExchangeItem::ExchangeProperties(item),
                                        IdxMetadata::ExchangeProperties::kJournalRecipients);
  if (text.empty()) return CUrError::Success();
  const bool expand = isPopulateGUIDs();

  if (!isSolrCloudOrMultiNode()) {
    std::string value;
    if (!expand) {
      value = addRecipientTokenizer(text);
    } else {
      for (const std::string& entry : RecipientEntries(text)) {
        const std::string address = boost::algorithm::trim_copy(entry);
        const Triplet recipient = lookupJournalRecipient(address);
        if (!value.empty()) value += " ; ";
        value += recipient.displayName + " | " + address + " | " + recipient.guid;
      }
    }
    if (!value.empty()) IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_JOURNALHEADER, value, true));
    return CUrError::Success();
  }

  std::list<std::string> values;
  for (const std::string& entry : RecipientEntries(text)) {
    if (!expand) {
      values.push_back(entry);
      continue;
    }
    const std::string address = boost::algorithm::trim_copy(entry);
    const Triplet recipient = lookupJournalRecipient(address);
    if (!recipient.displayName.empty()) values.push_back(recipient.displayName);
    values.push_back(address);
    if (!recipient.guid.empty()) values.push_back(recipient.guid);
  }
  if (!values.empty()) {
    IDX_RETURN_ON_ERROR(AddStringElementMultiValued(doc, IDX_EX_JOURNALHEADER, values, true));
  }
  return CUrError::Success();
}

}  // namespace I2
