/*
 * Cuts the folder path out of a lnks and sets up the Solr state of a run.
 */
#include "exchange/repair/repair_records.h"

#include "exchange/idx_exchange_field_mapping.h"

namespace I2 {

CUrError ObjectParentReparationGUID::getFolderName(std::string& folderName) const {
  constexpr int kSkippedPieces = 3;  // before, mailbox, root
  size_t start = 0;
  for (int piece = 0; piece < kSkippedPieces; ++piece) {
    const size_t slash = lnks.find('\\', start);
    if (slash == std::string::npos) return CUrError::Success();
    start = slash + 1;
  }
  // "\M\R\F\G" gives "F\G". Without a line feed, find returns npos and the length still reaches
  // past the end, so the whole rest is taken.
  folderName = lnks.substr(start, lnks.find('\n', start) - start);
  return CUrError::Success();
}

SolrInfo::SolrInfo(SolrEngine* engine, SolrType type, std::string collectionName)
    : m_engine(engine),
      m_type(type),
      m_collectionName(std::move(collectionName)),
      m_schema(IdxExchangeFieldMapping::Instance(type)) {}

}  // namespace I2
