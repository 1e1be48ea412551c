// The restore-result cache of one restore request.
//
// The cache is a directory: the items of the restore are appended to its
// results file, one message per line in the framework's one-line XML form,
// with the browse-view link key and the kind of each; Finalize writes the
// completion marker. A directory that holds the marker is a finished cache:
// Initialize reports it as cached and leaves it as it is. Items reach the
// cache only between a successful Initialize of an unfinished cache and
// Finalize: at any other time (never initialised, a finished cache, after
// Finalize) every item is refused with error 22, logged. The processor also
// keeps the records of what it received, in order, for its callers' checks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/files/ur_file.h"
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
  static const char kResultsFile[];
  static const char kCompleteMarker[];

  struct Record {
    enum Kind { kResultItem, kBrowseData } kind;
    std::string linkKey;   // the browse-view link in force
    char delimiter;        // result items: the path delimiter given
    std::shared_ptr<const LxMessageBase> message;
  };

  RestoreResultProcessor();
  virtual ~RestoreResultProcessor();
  RestoreResultProcessor(const RestoreResultProcessor&) = delete;
  RestoreResultProcessor& operator=(const RestoreResultProcessor&) = delete;

  // Takes one converted browse item into the cache.
  virtual CUrError ProcessBrowseData(databrowse::BrowseData& data);
  // Takes one restore item into the cache; an error stops the restore.
  virtual CUrError ProcessResultItem(DM2ContentIndexing::GResultItem& item, char delimiter);

  // Prepares the cache in `directory` (made when missing); `cached` tells
  // whether it already holds the finished results of this restore.
  CUrError Initialize(databrowse::BrowseRequest& request, BrowseResponseHandler* handler,
                      IndexingJobInfo* jobInfo, const std::string& directory, bool& cached);
  // Answers the restore from a finished cache; error 22 when there is none.
  CUrError SendRestoreResultCacheInfo(BrowseResponseHandler* handler);
  void SetQBrowseViewLink(const std::string& key) { m_linkKey = key; }
  std::string GetRstResultCacheDir() const { return m_directory; }
  // Closes the results and marks the cache finished.
  CUrError Finalize();

  const std::vector<Record>& Records() const { return m_records; }
  const std::map<uint32_t, RestoreAfileInfo>& AfileInfos() const { return m_afiles; }
  unsigned CacheAnswers() const { return m_cacheAnswers; }

  // For tests: every processor refuses its n-th item (counting from 1)
  // with error 22; 0 refuses none.
  static void RefuseItemAt(size_t n);

 private:
  CUrError Take(Record::Kind kind, const LxMessageBase& message, char delimiter);
  // Error 22 for an item that arrives while the results are not open.
  CUrError Refuse(Record::Kind kind);

  std::string m_directory;
  std::string m_linkKey;
  CUrFile m_results;
  bool m_cached = false;
  bool m_finalized = false;
  unsigned m_cacheAnswers = 0;
  std::map<uint32_t, RestoreAfileInfo> m_afiles;
  std::vector<Record> m_records;
  Utils::DbgLogger m_logger;
};

}  // namespace I2

#pragma GCC visibility pop
