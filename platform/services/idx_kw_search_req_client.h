// The export downloader: has the web server export the whole result of one
// search as a stream into a local staging file, then reads the staged
// documents back a page at a time.
//
//   auto client = std::make_shared<IdxKwSearchReqClient>(search, jobId);
//   client->setWebServerURL(base + "/stream/ExportSearchResults?writer=1");
//   client->setStagingFile(CUrPath::Append(cacheDir, "exportresults.csv"));
//   auto param = std::make_shared<IdxKwSearchDownloadResultsParam_t>(client);
//   pool->doWork(&IdxKwSearchReqClient::DownloadResultsStatic,
//                I2::Downloads::NewDownloadItem(param));
//   ... wait for param->IsDone(), then check param->GetResult() ...
//   client->fetchDocuments(1000, page, more, read, total);
//
// Wire form: the search request's XML is POSTed to the export URL; a 2xx
// answer's body is the export stream, one result item
// (DM2ContentIndexing::GResultItem) per line in the message framework's
// one-line XML form. The lines have no end marker, so only the answer's
// framing tells a whole export from a cut one: the answer must be framed
// by its length or by chunks (as an HTTP/1.1 server streams), and one that
// ends only with its connection is refused, whole or not. The body is
// written to disk as it arrives, so memory holds one network buffer
// whatever the export's size; there is no size cap but the disk's and no
// total time-out, but a stream below the rate floor of the settings fails
// (PostXmlToSink). The stream goes to "<staging file>.part", renamed to the
// staging file only once complete: any other answer, none, or one cut off
// leaves no staging file at all.
//
// Staging file: the same lines. Blank lines are skipped; a line that is not
// a result item fails the read-back (error 22, naming the document number),
// never a silently shorter result.
//
// Threads: the download runs on a worker of its own; the record publishes
// its result and then its done flag under one lock, so whoever sees the
// flag set sees the result. The client itself is used by one thread at a
// time: the download first, the read-back after the flag was seen.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/ur_error.h"
#include "platform/messages/dm2_content_indexing.h"

#pragma GCC visibility push(default)

class IdxKwSearchReqClient {
 public:
  // Keeps a copy of the search request, so the caller's may go away while
  // the download runs.
  IdxKwSearchReqClient(const DM2ContentIndexing::KWSearchReq& request, uint64_t jobId);
  ~IdxKwSearchReqClient();
  IdxKwSearchReqClient(const IdxKwSearchReqClient&) = delete;
  IdxKwSearchReqClient& operator=(const IdxKwSearchReqClient&) = delete;

  void setWebServerURL(const std::string& url) { m_url = url; }
  void setStagingFile(const std::string& path) { m_stagingFile = path; }
  const std::string& getWebServerURL() const { return m_url; }
  const std::string& getStagingFile() const { return m_stagingFile; }
  uint64_t getJobId() const { return m_jobId; }

  // Downloads the export stream into the staging file (replacing it).
  // Error 22 without a URL or staging file, or when no whole 2xx answer
  // came; the file's own error when it cannot be written.
  CUrError DownloadResults();

  // Thread body of a download work item: takes an item made by
  // NewDownloadItem, runs DownloadResults of the record's client, publishes
  // the result and deletes the item. Returns null.
  static void* DownloadResultsStatic(void* item);

  // Reads up to `pageSize` staged documents into the result set of `page`
  // (appended to its items). `more` is cleared once no document is left.
  // `pageCount` receives the documents of this page, `totalCount` those
  // read so far. Error 22 when the staging file cannot be opened or a line
  // is not a result item (or is longer than 16 MiB, more than any item
  // takes); the documents of the page read before stay.
  CUrError fetchDocuments(unsigned pageSize, DM2ContentIndexing::KWSearchResp& page, bool& more,
                          uint64_t& pageCount, uint64_t& totalCount);

 private:
  DM2ContentIndexing::KWSearchReq m_request;
  uint64_t m_jobId;
  std::string m_url;
  std::string m_stagingFile;
  std::ifstream m_staged;  // open from the first fetch on
  uint64_t m_documentsRead = 0;
};

// The record a download shares with the operation that waits for it.
class IdxKwSearchDownloadResultsParam_t {
 public:
  explicit IdxKwSearchDownloadResultsParam_t(std::shared_ptr<IdxKwSearchReqClient> client)
      : m_client(std::move(client)) {}
  IdxKwSearchDownloadResultsParam_t(const IdxKwSearchDownloadResultsParam_t&) = delete;
  IdxKwSearchDownloadResultsParam_t& operator=(const IdxKwSearchDownloadResultsParam_t&) = delete;

  const std::shared_ptr<IdxKwSearchReqClient>& client() const { return m_client; }

  // Sets the result, then the done flag.
  void Finish(const CUrError& result);
  bool IsDone() const;
  // The download's result; meaningful once IsDone() was seen true.
  CUrError GetResult() const;

 private:
  const std::shared_ptr<IdxKwSearchReqClient> m_client;
  mutable std::mutex m_mutex;
  bool m_done = false;
  CUrError m_result = CUrError::Success();
};

namespace I2 {
namespace Downloads {

// A work item for DownloadResultsStatic that shares `param`; it belongs to
// the pool once queued, to the caller when the pool refuses it (then free
// it with DeleteDownloadItem).
void* NewDownloadItem(const std::shared_ptr<IdxKwSearchDownloadResultsParam_t>& param);
void DeleteDownloadItem(void* item);

}  // namespace Downloads
}  // namespace I2

#pragma GCC visibility pop
