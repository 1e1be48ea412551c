/*
 * Turns configuration properties into typed client settings. Numeric readers pass their key,
 * preset and bounds to ReadClamped and narrow the result, while the URL readers go through
 * ReadText. Nothing is cached here: each call builds a ConfigLoader and asks it again.
 */
#include "platform/services/service_settings.h"

#include "platform/base/config_loader.h"

namespace I2 {
namespace Services {

const char kWebServerUrlKey[] = "INDEXSERVER_WEBSERVER_URL";
const char kLocalGatewayUrlKey[] = "INDEXSERVER_LOCAL_INDEX_GATEWAY_URL";
const char kConnectTimeoutKey[] = "INDEXSERVER_SERVICE_CONNECT_TIMEOUT_MS";
const char kTotalTimeoutKey[] = "INDEXSERVER_SERVICE_TIMEOUT_MS";
const char kDownloadWindowKey[] = "INDEXSERVER_DOWNLOAD_STALL_SECS";
const char kDownloadMinRateKey[] = "INDEXSERVER_DOWNLOAD_MIN_BYTES_PER_SEC";
const char kPollIntervalKey[] = "INDEXSERVER_SERVICE_POLL_INTERVAL_MS";
const char kPollLimitKey[] = "INDEXSERVER_SERVICE_POLL_LIMIT_SECS";
const char kSearchPageSizeKey[] = "INDEXSERVER_SEARCH_PAGE_SIZE";
const char kSolrSelectRowsKey[] = "INDEXSERVER_SOLR_SELECT_ROWS";
const char kSolrQueryUpdateMaxDocsKey[] = "INDEXSERVER_SOLR_QUERY_UPDATE_MAX_DOCS";

namespace {

// Out-of-range values are moved to the nearer bound rather than replaced by the preset: a poll
// interval of 3 gives 10, and 90000 gives 60000.
long long ReadClamped(const char* key, long long preset, long long low, long long high) {
  long long value = preset;  // kept for an absent or unreadable setting
  Utils::ConfigLoader().TryGetProperty(key, value);
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// An absent setting gives an empty string. Trailing slashes are dropped so that a path can be
// appended with its own: "a/b//" becomes "a/b", and a lone "/" becomes empty.
std::string ReadText(const char* key) {
  std::string text;
  Utils::ConfigLoader().GetProperty(key, "", text);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

HttpTimeouts ReadHttpTimeouts() {
  HttpTimeouts t;
  t.connectMs = static_cast<long>(ReadClamped(kConnectTimeoutKey, 10000, 100, 600000));
  // The upper bound is one day, 86,400,000 ms, which still fits a 32-bit long.
  t.totalMs = static_cast<long>(ReadClamped(kTotalTimeoutKey, 300000, 100, 24LL * 3600 * 1000));
  return t;
}

long ReadDownloadWindowSeconds() {
  return static_cast<long>(ReadClamped(kDownloadWindowKey, 300, 1, 24 * 3600));
}

long ReadDownloadMinBytesPerSecond() {
  return static_cast<long>(ReadClamped(kDownloadMinRateKey, 1024, 1, 1LL << 30));
}

unsigned ReadPollIntervalMs() {
  return static_cast<unsigned>(ReadClamped(kPollIntervalKey, 5000, 10, 60000));
}

// Zero does not switch the limit off: it is raised to 1 second. The longest limit is a week,
// 604,800 seconds.
long long ReadPollLimitSeconds() { return ReadClamped(kPollLimitKey, 86400, 1, 7 * 86400); }

unsigned ReadSearchPageSize() {
  return static_cast<unsigned>(ReadClamped(kSearchPageSizeKey, 1000, 1, kMaxSearchPageSize));
}

unsigned ReadSolrSelectRows() {
  return static_cast<unsigned>(ReadClamped(kSolrSelectRowsKey, 1000, 1, 100000));
}

uint64_t ReadSolrQueryUpdateMaxDocs() {
  // The most documents one Lucene index holds.
  constexpr long long kIndexMaxDocs = 2147483519LL;
  // The lower bound of 1 also keeps the unsigned cast from wrapping: a setting of -5 gives 1, not
  // a huge count.
  return static_cast<uint64_t>(ReadClamped(kSolrQueryUpdateMaxDocsKey, 10000000, 1, kIndexMaxDocs));
}

std::string ReadWebServerUrl() { return ReadText(kWebServerUrlKey); }

std::string ReadLocalGatewayUrl() { return ReadText(kLocalGatewayUrlKey); }

}  // namespace Services
}  // namespace I2
