/*
 * Forwards a key to a directory client made on demand, and keeps two failures apart: a failed
 * initialisation returns its error, an unanswered lookup returns success with the flag down.
 */
#include "exchange/directory_client.h"

namespace I2 {

namespace {

// The arguments the index server initialises its directory client with.
constexpr int kLookupScope = 0;
constexpr int kLookupSource = 1;

}  // namespace

CUrError DirectoryClient::Lookup(const std::string& key, bool isGUID,
                                 std::multimap<int, SGuidRecord>& records, bool& found) {
  found = false;
  KwCriticalSectionLock lock(&guidLookupCS);
  if (!guidLookup) {
    std::unique_ptr<CKWGuidLookups> client(new CKWGuidLookups);
    CUrError err = client->Initialize(kLookupScope, kLookupSource, true, true, m_event);
    if (err.IsError()) return err;
    // Stored only after initialisation succeeded, so a non-null pointer stands for a usable
    // client.
    guidLookup = std::move(client);
  }
  found = guidLookup->Lookup(key, records, isGUID);
  return CUrError::Success();
}

}  // namespace I2
