// The deployment kind of an Exchange database's Solr index.
#pragma once

#include <cstdint>

namespace I2 {

enum SolrType : int32_t {
  SOLR_TYPE_UNKNOWN = 0,  // not known yet
  SOLR_STANDALONE = 1,    // fixed cores: usermbx0..usermbx7 and journalmbx
  SOLR_CLOUD = 2,         // a collection per database
  SOLR_MULTI_NODE = 3,    // a collection per database
};

}  // namespace I2
