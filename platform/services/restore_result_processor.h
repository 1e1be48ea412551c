// The restore-result cache of one restore request.
//
// The cache is a directory: the items of the restore are appended to its
// results file, one message per line in the framework's one-line XML form,
// with the browse-view link key and the kind of each. Finalize writes the
// completion marker (a databrowse::RestoreResultMarker), which holds the
// cache's summary (a databrowse::RestoreResultInfo: the directory, the
// number of items and what it holds of each archive file) and a SHA-256
// digest of the request the cache answers (all of it but the fields that
// route the answer or start the job), and sends that summary to the
// requester as the restore's answer. A directory whose marker reads whole
// and holds the digest of the request at hand is its finished cache:
// Initialize reports it as cached and leaves it as it is, and
// SendRestoreResultCacheInfo sends the same answer from it. Any other
// marker (unreadable, without a digest, another request's: another
// database, other paths or filters) counts as none: the cache is built
// again for this request.
//
// The files of the cache are made anew (by rename, or after removing what
// had their name), so a link placed in the directory is never followed.
//
// Items reach the cache only between a successful Initialize of an
// unfinished cache and Finalize: at any other time (never initialised, a
// finished cache, after Finalize) every item is refused with error 22,
// logged. Memory does not grow with the items: the processor keeps only
// the per-archive-file summary.
//
// One restore at a time per directory: from Initialize to Finalize (or
// destruction) the processor holds the directory's lock (DirectoryLock),
// the one restore-vector builds take, so a second restore of the same
// directory waits for the first and then finds its finished cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/files/directory_lock.h"
#include "platform/files/buffered_file_writer.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/ur_file.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

#pragma GCC visibility push(default)

namespace I2 {

class BrowseResponseHandler;
class IndexingJobInfo;

// What the cache knows of one archive file of the restore.
struct RestoreAfileInfo {
  uint32_t afileId = 0;
  uint64_t items = 0;
  std::string firstPath;  // the first item seen in the archive file
};

class RestoreResultProcessor {
 public:
  static constexpr const char* kResultsFile = RestoreDirNames::kResults;
  static constexpr const char* kCompleteMarker = RestoreDirNames::kResultsComplete;

  RestoreResultProcessor();
  virtual ~RestoreResultProcessor();
  RestoreResultProcessor(const RestoreResultProcessor&) = delete;
  RestoreResultProcessor& operator=(const RestoreResultProcessor&) = delete;

  // Takes one converted browse item into the cache.
  virtual CUrError ProcessBrowseData(databrowse::BrowseData& data);
  // Takes one restore item into the cache; an error stops the restore.
  virtual CUrError ProcessResultItem(DM2ContentIndexing::GResultItem& item, char delimiter);

  // Prepares the cache in `directory` (made when missing), waiting for a
  // restore of the same directory that runs (error 1003 when the service
  // shuts down meanwhile); `cached` tells whether it already holds the
  // finished results of this very request. handler (may be null) gets the
  // answer at Finalize.
  CUrError Initialize(databrowse::BrowseRequest& request, BrowseResponseHandler* handler,
                      IndexingJobInfo* jobInfo, const std::string& directory, bool& cached);
  // Answers the restore from a finished cache through handler (null: sends
  // nothing); error 22 when there is none, else the sender's result.
  CUrError SendRestoreResultCacheInfo(BrowseResponseHandler* handler);
  void SetQBrowseViewLink(const std::string& key) { m_linkKey = key; }
  const std::string& GetQBrowseViewLink() const { return m_linkKey; }
  std::string GetRstResultCacheDir() const { return m_directory; }
  // Closes the results, marks the cache finished and sends its summary to
  // the handler given to Initialize; the lock is released either way.
  CUrError Finalize();

  // Removes the results and the marker of the cache in directory and
  // nothing else there (the directory may be a job's, holding its restore
  // vector and the directories of named restores). The caller holds the
  // directory's lock.
  static CUrError DiscardResults(const std::string& directory);

  const std::map<uint32_t, RestoreAfileInfo>& AfileInfos() const { return m_afiles; }
  uint64_t ItemCount() const { return m_items; }

 private:
  CUrError Take(const char* kind, const LxMessageBase& message);
  // Error 22 for an item that arrives while the results are not open.
  CUrError Refuse(const char* kind);
  // Whether the marker at path is the finished cache of this request; its
  // summary is then the cached answer.
  bool ReadMarker(const std::string& path);
  CUrError WriteMarker(const databrowse::RestoreResultInfo& info);
  databrowse::RestoreResultInfo Summary() const;

  std::string m_directory;
  std::string m_linkKey;
  std::string m_requestDigest;  // of the request given to Initialize
  BrowseResponseHandler* m_handler = nullptr;
  DirectoryLock m_lock;
  // A line per item: gathered, so an item does not cost a system call.
  BufferedFileWriter m_results;
  bool m_cached = false;
  bool m_finalized = false;
  uint64_t m_items = 0;
  databrowse::RestoreResultInfo m_cachedInfo;
  std::map<uint32_t, RestoreAfileInfo> m_afiles;
  Utils::DbgLogger m_logger;
};

}  // namespace I2

#pragma GCC visibility pop
