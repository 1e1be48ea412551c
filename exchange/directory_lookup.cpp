// Addresses, legacy DNs and display names resolved through the directory
// client of the process (directory_client.h).

#include <map>

#include "exchange/directory_client.h"
#include "exchange/idx_exchange_app.h"
#include "platform/base/ev_event.h"

namespace I2 {

namespace {

// Directory record types.
constexpr int kDisplayNameRecord = 1;
constexpr int kProxySmtpRecord = 2;
constexpr int kDomainAliasRecord = 4;
constexpr int kPrimarySmtpRecord = 8;
constexpr int kLegacyDNRecord = 16;

// Defined before the client that keeps its address: objects of one source file are destroyed in
// reverse order, so the event outlives the client.
EvEvent event;                        // handed to the directory client
DirectoryClient directoryClient(&event);

using Records = std::multimap<int, SGuidRecord>;

// The value of the first record of a type, when there is one.
bool FirstOf(const Records& records, int type, std::string& value) {
  // lower_bound gives the first key not below the type, hence the second test: with records of
  // types 1 and 8, asking for 2 lands on 8 and yields false. On false the value keeps what it
  // held.
  const auto found = records.lower_bound(type);
  if (found == records.end() || found->first != type) return false;
  value = found->second.getValue();
  return true;
}

// Takes off one pair, and only when both ends match: "{ab}" gives "ab", "{ab" stays as it is.
std::string WithoutBracePair(const std::string& guid) {
  if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') {
    return guid.substr(1, guid.size() - 2);
  }
  return guid;
}

// The last common name of a legacy DN ("CN=..." or "cn=..."), preferring
// the upper-case form; empty when it has none.
std::string LastCommonName(const std::string& legacyDN) {
  // The +1 below skips only the slash: "/O=X/CN=Recipients/CN=jdoe" gives "CN=jdoe", with its
  // "CN=" kept.
  size_t at = legacyDN.rfind("/CN=");
  if (at == std::string::npos) at = legacyDN.rfind("/cn=");
  return at == std::string::npos ? std::string() : legacyDN.substr(at + 1);
}

}  // namespace

// Fills the triplet from the records found for the key. A miss is error 1001 even when a fallback
// address was put into the triplet, and a field without a record keeps its earlier value.
CUrError IdxExchangeApp::lookupFromGUIDTable(std::string& key, Triplet& triplet, bool isGUID) {
  // A copy, because the key is a reference that could be one of the triplet's own strings, which
  // are overwritten below while the logs still need the key.
  const std::string lookupKey = key;
  if (key.find('@') != std::string::npos) {
    triplet.smtpAddress = key;
  } else if (key.find("/CN=") != std::string::npos || key.find("/cn=") != std::string::npos) {
    triplet.legacyDN = key;
  }

  Records records;
  bool found = false;
  CUrError err = directoryClient.Lookup(lookupKey, isGUID, records, found);
  if (err.IsError()) return err;
  if (!found || records.empty()) {
    // Reads the DN from the triplet, so one the caller had already filled in serves as well as one
    // taken from the key.
    const std::string commonName = LastCommonName(triplet.legacyDN);
    if (!commonName.empty()) {
      triplet.smtpAddress = commonName;
      EV_LOG(m_logger, 4, "No valid SMTP Address is found for lookup key[%s]. Using the user name[%s]",
             lookupKey.c_str(), triplet.smtpAddress.c_str());
    }
    return FXERR(1001, "Unable to find the GUID/SmtpAddress[%s] in the GUIDTable",
                 lookupKey.c_str());
  }

  // A GUID already present wins. Otherwise it comes from the record of the lowest type, since the
  // multimap is ordered by type.
  if (triplet.guid.empty()) triplet.guid = WithoutBracePair(records.begin()->second.getGuid());
  // The primary address goes before a proxy one. With neither, a key holding '@' remains the
  // address, as set above.
  if (!FirstOf(records, kPrimarySmtpRecord, triplet.smtpAddress)) {
    EV_LOG(m_logger, 5,
           "Could not find primary smtp address for [%s] lookup key, going with proxy addresses..",
           lookupKey.c_str());
    if (!FirstOf(records, kProxySmtpRecord, triplet.smtpAddress)) {
      EV_LOG(m_logger, 5, "Could not find proxy smtp address for [%s] lookup key.",
             lookupKey.c_str());
    }
  }
  if (!FirstOf(records, kDisplayNameRecord, triplet.displayName)) {
    EV_LOG(m_logger, 5, "Could not find display name for [%s] lookup key.", lookupKey.c_str());
  }
  if (!FirstOf(records, kDomainAliasRecord, triplet.domainAlias)) {
    EV_LOG(m_logger, 5, "Could not find domain alias for [%s] lookup key.", lookupKey.c_str());
  }
  if (!FirstOf(records, kLegacyDNRecord, triplet.legacyDN)) {
    EV_LOG(m_logger, 5, "Could not find legacyDN for [%s] lookup key.", lookupKey.c_str());
  }
  return CUrError::Success();
}

}  // namespace I2
