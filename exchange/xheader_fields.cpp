// The x-header text of a message and the six values of its header-value
// object, each in a field of its own, copied as the item carries them.

#include <utility>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"

namespace I2 {

namespace {

using IdxMetadata::XHeaderValues;

// Header values and their fields, in writing order.
const std::pair<uint32_t, IDX_EXCHANGE_FIELD> kHeaderValueFields[] = {
    {XHeaderValues::kValue1, IDX_EX_TM_NETWORK},
    {XHeaderValues::kValue2, IDX_EX_TM_ARCHIVESOURCE},
    {XHeaderValues::kValue3, IDX_EX_TM_THREADID},
    {XHeaderValues::kValue4, IDX_EX_TM_MESSAGETYPE},
    {XHeaderValues::kValue5, IDX_EX_TM_ARCHIVEMESSAGEID},
    {XHeaderValues::kValue6, IDX_EX_TM_ORIGINALARRIVALTIME},
};

}  // namespace

CUrError IdxExchangeApp::populatexHeaderProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  const LxMessageBase* header = ExchangeItem::Child(ExchangeItem::ExchangeProperties(item),
                                                    IdxMetadata::ExchangeProperties::kXHeader);
  if (header == nullptr) return CUrError::Success();
  if (header->Has(IdxMetadata::XHeaderInfo::kName)) {
    IDX_RETURN_ON_ERROR(AddTextElement(
        doc, IDX_EX_XHEADER, header->GetStringView(IdxMetadata::XHeaderInfo::kName), true));
  }
  const LxMessageBase* values = header->FindMessage(IdxMetadata::XHeaderInfo::kValues);
  if (values == nullptr) return CUrError::Success();
  for (const auto& valueField : kHeaderValueFields) {
    if (!values->Has(valueField.first)) continue;
    IDX_RETURN_ON_ERROR(
        AddTextElement(doc, valueField.second, values->GetStringView(valueField.first), true));
  }
  return CUrError::Success();
}

}  // namespace I2
