// The application layer of the field writers: the scalar and text writes
// through the object's field-name table, and the multi-valued writes of
// attachment names and recipients, whose form depends on the deployment
// kind.

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/idx_exchange_field_mapping.h"
#include "platform/base/utf8_cut.h"

namespace I2 {

namespace {

// Limits of the multi-valued attachment-name field.
constexpr size_t kMaxAttachmentNames = 100;
// Counted in bytes and applied to each name on its own: 100 names of 5120 bytes each all pass.
constexpr size_t kMaxAttachmentNameBytes = 5120;
const char kAttachmentSeparator[] = "\x12";
const char kRecipientSeparator[] = ";";
// Contains the recipient separator itself, so a joined text can be cut and joined again without
// changing.
const char kRecipientJoin[] = " ; ";

// The pieces of a text cut at every byte of `separators`: adjacent
// separators give empty pieces, and a text without one gives one piece.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separators) {
  std::vector<std::string> pieces;
  // An empty text still gives one piece, the empty string, so the result is never empty; what
  // happens to empty pieces is left to the callers.
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(separators));
  return pieces;
}

bool IsSenderField(IDX_EXCHANGE_FIELD field) {
  return field == IDX_EX_FROMDISP || field == IDX_EX_FROMSMTP;
}

}  // namespace

// The scalar and text writers ask this before they use m_fieldMapping, which initializeSolrEngine
// sets for add and delete commands; a write that comes earlier ends in error 1001 instead of going
// through a null pointer.
CUrError IdxExchangeApp::requireFieldTable() const {
  if (m_fieldMapping != nullptr) return CUrError::Success();
  return FXERR(1001, "Field-name table is not set.");
}

CUrError IdxExchangeApp::AddIntegerElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                           int value) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddIntegerElement(doc, field, value);
}

CUrError IdxExchangeApp::AddIntegerElement(SolrXmlDocument* doc, IDX_EXCHANGE_FIELD field,
                                           int value, SKIPCONDITION skip) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddIntegerElement(doc, field, value, skip);
}

CUrError IdxExchangeApp::AddInt64StringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                               unsigned long long value, SKIPCONDITION skip) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddInt64StringElement(doc, field, value, skip);
}

CUrError IdxExchangeApp::AddSignedInt64Element(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                               int64_t value, SKIPCONDITION skip) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddSignedInt64Element(doc, field, value, skip);
}

CUrError IdxExchangeApp::AddDateTimeElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                            int value) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddDateTimeElement(doc, field, value);
}

CUrError IdxExchangeApp::AddStringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                          std::string value, bool trim) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddStringElement(doc, field, std::move(value), trim);
}

CUrError IdxExchangeApp::AddTextElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                        std::string_view value, bool trim) {
  CUrError err = requireFieldTable();
  return err.IsError() ? err : m_fieldMapping->AddTextElement(doc, field, value, trim);
}

// Writes each value as an element of its own under the same field. The list is a copy, so
// shortening it leaves the caller's untouched. An empty list writes nothing and succeeds; an error
// stops the loop, and nothing here takes back the values already written.
CUrError IdxExchangeApp::AddStringElementMultiValued(KwDocumentInterface* doc,
                                                     IDX_EXCHANGE_FIELD field,
                                                     std::list<std::string> values, bool trim) {
  const bool attachments = field == IDX_EX_ATTACHMENT;
  // Names past the limit are dropped from the end: of 130 names the first 100 are kept, and the
  // log shows 130 and 100. Other fields have no limit here.
  if (attachments && values.size() > kMaxAttachmentNames) {
    const size_t before = values.size();
    values.resize(kMaxAttachmentNames);
    EV_LOG(m_logger, 0, "Attachment name size before:[%d], after[%d]", static_cast<int>(before),
           static_cast<int>(values.size()));
  }
  for (std::string& value : values) {
    // Only shortening is wanted: resize would pad with zero bytes if the length exceeded the
    // name's own, so the helper has to return at most value.size().
    if (attachments) value.resize(Utils::Utf8CutLength(value, kMaxAttachmentNameBytes));
    CUrError err = AddTextElement(doc, field, value, trim);
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

CUrError IdxExchangeApp::AddStringElementMultiValued(KwDocumentInterface* doc,
                                                     IDX_EXCHANGE_FIELD field, std::string value,
                                                     std::string separators, bool trim) {
  const std::vector<std::string> pieces = SplitAt(value, separators);
  return AddStringElementMultiValued(doc, field,
                                     std::list<std::string>(pieces.begin(), pieces.end()), trim);
}

// The field argument is ignored: the value goes to IDX_EX_ATTACHMENT whatever the caller passes.
// Outside SolrCloud or multi-node the names stay one text with their separators in it, and neither
// the count nor the byte limit applies.
CUrError IdxExchangeApp::AddAttachmentName(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD,
                                           std::string value, bool trim) {
  if (!isSolrCloudOrMultiNode()) return AddStringElement(doc, IDX_EX_ATTACHMENT, value, trim);
  return AddStringElementMultiValued(doc, IDX_EX_ATTACHMENT, value, kAttachmentSeparator, trim);
}

CUrError IdxExchangeApp::AddRecipient(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                      std::string value, bool trim) {
  if (isSolrCloudOrMultiNode() && !IsSenderField(field)) {
    std::list<std::string> entries;
    // Empty entries are left out, so "a; ;b" writes two values, and a text of separators and
    // blanks alone writes none and still succeeds.
    CUrError err = getRecipientList(value, entries, false);
    if (err.IsError()) return FXPUSH(err);
    err = AddStringElementMultiValued(doc, field, entries, trim);
    if (err.IsError()) return FXPUSH(err);
    return CUrError::Success();
  }
  // Standalone fields and the sender fields hold one joined value; the
  // joined path trims whatever the caller asks.
  return AddStringElement(doc, field, addRecipientTokenizer(value), true);
}

std::string IdxExchangeApp::addRecipientTokenizer(std::string& text) {
  std::string joined;
  for (const std::string& entry : SplitAt(text, kRecipientSeparator)) {
    // The test looks at the text so far, not at the position: empty entries at the front vanish,
    // while later ones keep their join, so ";a;;b" becomes "a ;  ; b".
    if (!joined.empty()) joined += kRecipientJoin;
    joined += boost::algorithm::trim_copy(entry);
  }
  text = joined;
  return joined;
}

// Appends to `entries` without clearing it, so a caller that wants only this text's recipients
// passes an empty list. Unlike addRecipientTokenizer it leaves `text` as it was.
CUrError IdxExchangeApp::getRecipientList(std::string& text, std::list<std::string>& entries,
                                          bool keepEmpty) {
  for (const std::string& entry : SplitAt(text, kRecipientSeparator)) {
    std::string trimmed = boost::algorithm::trim_copy(entry);
    if (!trimmed.empty() || keepEmpty) entries.push_back(std::move(trimmed));
  }
  return CUrError::Success();
}

}  // namespace I2
