// Settings of the service clients (Solr, web server, index gateway), read
// through the configuration reader at each use, so a change applies to the
// next call. Every value is clamped to a sane range: no wait of a client is
// unbounded, whatever the settings say.
#pragma once

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace Services {

// Base URL of the web server, e.g. "http://host:81/SearchSvc".
extern const char kWebServerUrlKey[];
// Base URL of this machine's index gateway; empty: none installed.
extern const char kLocalGatewayUrlKey[];
// How long an HTTP call may wait for its connection (TLS handshake
// included), milliseconds (default 10000); the total time-out bounds that
// wait too when it is the shorter.
extern const char kConnectTimeoutKey[];
// How long the server may keep an HTTP call waiting, milliseconds (default
// 300000): a call waited for, its whole exchange; a request started
// without waiting (a Solr batch in flight while the next is written), the
// time a thread waits on the server for it, reading an answer that keeps
// coming included, not the time before its caller collects the answer
// (see StartedRequest).
extern const char kTotalTimeoutKey[];
// A file download (an export stream) has no total time-out: a large
// export takes as long as it takes while it moves at a usable rate, a floor
// of kDownloadMinRateKey bytes a second (default 1024, at least 1) judged
// over windows of kDownloadWindowKey seconds (default 300). Its answer may
// take one window to begin; from its first byte on, each window must bring
// the floor's bytes a second on average, or the download fails, within
// about a second of the window's end. A real export moves megabytes a
// second; a peer that drips, or bursts a little now and then, fails.
extern const char kDownloadWindowKey[];
extern const char kDownloadMinRateKey[];
// Interval between two status polls, milliseconds (default 5000).
extern const char kPollIntervalKey[];
// Longest time a status poll goes on, seconds (default 86400).
extern const char kPollLimitKey[];
// Result items asked for per search page (default 1000, at most
// kMaxSearchPageSize).
extern const char kSearchPageSizeKey[];
constexpr unsigned kMaxSearchPageSize = 100000;
// Ids asked for per Solr select page when resolving a query (default 1000).
extern const char kSolrSelectRowsKey[];
// Documents one change by query may change (default 10,000,000; at most
// the 2,147,483,519 one index holds): a select that counts more fails the
// change before any document is changed, so that a count no index holds
// cannot keep a change paging for years.
extern const char kSolrQueryUpdateMaxDocsKey[];

struct HttpTimeouts {
  long connectMs;
  long totalMs;
};

HttpTimeouts ReadHttpTimeouts();
long ReadDownloadWindowSeconds();
long ReadDownloadMinBytesPerSecond();
unsigned ReadPollIntervalMs();
long long ReadPollLimitSeconds();
unsigned ReadSearchPageSize();
unsigned ReadSolrSelectRows();
uint64_t ReadSolrQueryUpdateMaxDocs();
std::string ReadWebServerUrl();
std::string ReadLocalGatewayUrl();

}  // namespace Services
}  // namespace I2

#pragma GCC visibility pop
