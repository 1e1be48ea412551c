// The Solr names of the Exchange document fields, and the writers that put
// one field into a document by its IDX_EXCHANGE_FIELD value.
//
// Two process-wide tables exist, one per naming scheme: standalone cores
// use short, mostly lower-case names ("pxn", "conv"), SolrCloud and
// multi-node collections long mixed-case ones ("PlexaNumber", "Subject").
// Each is made on its first Instance call (safely, when several threads ask
// first at once), never changes afterwards and lives until the process
// ends, so any thread may read it without a lock.
//
//   IdxExchangeFieldMapping* table = IdxExchangeFieldMapping::Instance(SOLR_CLOUD);
//   table->AddStringElement(doc, IDX_EX_SUBJECT, subject, true);
//
// Writers: a field without a name in the table is success and writes
// nothing. A write the document refuses is error 1001 "Failed to add <name>
// to element.". Text values are cleaned first: carriage returns and line
// feeds are always removed; with the trim flag the code points U+FFFE and
// U+FFFF are dropped and every "]]>" is split as "]]]]><![CDATA[>", so the
// value stays intact inside an XML CDATA section.
#pragma once

#include <cstdint>
#include <array>
#include <string>
#include <string_view>

#include "exchange/idx_exchange_field.h"
#include "exchange/solr_type.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/services/solr_document.h"

namespace I2 {

class IdxExchangeFieldMapping {
 public:
  // The standalone table for type 1, the cloud table for every other value
  // (2 SolrCloud, 3 multi-node, and values outside the enumeration). Never
  // null.
  static IdxExchangeFieldMapping* Instance(SolrType type);

  IdxExchangeFieldMapping(const IdxExchangeFieldMapping&) = delete;
  IdxExchangeFieldMapping& operator=(const IdxExchangeFieldMapping&) = delete;

  // A copy of the field's Solr name; empty for a value not in the table.
  std::string getFieldName(IDX_EXCHANGE_FIELD field) const;

  // ---- Writers ----------------------------------------------------------

  CUrError AddIntegerElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field, int value);
  CUrError AddIntegerElement(SolrXmlDocument* doc, IDX_EXCHANGE_FIELD field, int value,
                             SKIPCONDITION skip);
  CUrError AddInt64StringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                 unsigned long long value, SKIPCONDITION skip);
  // A value of the item that is signed: written with its sign.
  CUrError AddSignedInt64Element(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                 int64_t value, SKIPCONDITION skip);
  // Seconds since 1970.
  CUrError AddDateTimeElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field, int value);
  // The cleaned value, written even when cleaning left it empty. A failed
  // trim is error 1001 "Failed to trim special utf8 chars for field[<name>]."
  // and writes nothing.
  CUrError AddStringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                            std::string value, bool trim);
  // The same for a text read in place: copied only when the clean-up
  // changes it, which nearly no text needs.
  CUrError AddTextElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                          std::string_view value, bool trim);

  // ---- Text clean-up (in place; always success) -------------------------

  // Removes every carriage return and line feed byte.
  CUrError removeNewLineCharacter(std::string& value);
  // Drops U+FFFE and U+FFFF and splits "]]>" (see above). The text passes
  // through the platform's UTF-8 conversion.
  CUrError trimSpecialUTF8Characters(std::string& value);

  // The tables behind Instance, null until made; only Instance writes them.
  static IdxExchangeFieldMapping* standAloneMapping;
  static IdxExchangeFieldMapping* solrCloudMapping;

 protected:
  IdxExchangeFieldMapping() = default;
  ~IdxExchangeFieldMapping() = default;

  // By field value: every write looks its name up, checked once here for
  // the markup it goes into.
  std::array<I2::Solr::CheckedFieldName, kIdxExchangeFieldCount> m_names;
  Utils::DbgLogger m_logger;  // the clean-up messages

 private:
  // Error 1001 for a write the document refused.
  static CUrError AddResult(bool added, const std::string& name);
  // The field's name in the table, or null: the writers run for every
  // field of every document and need no copy of it.
  const I2::Solr::CheckedFieldName* FindName(IDX_EXCHANGE_FIELD field) const;
  // trimSpecialUTF8Characters once it is known whether the value holds a
  // byte above 0x7F and a '>'.
  CUrError trimSpecial(std::string& value, bool nonAscii, bool closer);
  // Whether that trim leaves the value as it is, known without a copy.
  static bool TrimKeeps(std::string_view value, bool nonAscii, bool closer);
};

// The names of standalone cores.
class IdxExchangeSolrStandAlone : public IdxExchangeFieldMapping {
 public:
  IdxExchangeSolrStandAlone();
};

// The names of SolrCloud and multi-node collections.
class IdxExchangeSolrCloud : public IdxExchangeFieldMapping {
 public:
  IdxExchangeSolrCloud();
};

}  // namespace I2
