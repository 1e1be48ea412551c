// Job information of browse sessions and the version filters and folder
// sizes it keeps for the requests of one session.
//
// The database manager makes one SolrBrowseJobInfo per browse session id
// (kind 3). The requests of one session can run at the same time on
// different threads, even on both pools (no-op and synthetic-full requests
// run on the database pool), so everything here is shared: the folder-size
// map locks itself, and the version filters are used under the filter lock
// (LockFilters) or through the accessors that copy under it. The quit flag,
// which a stop request raises from another thread, is atomic in the base.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/job_info.h"
#include "platform/runtime/job_records.h"

#pragma GCC visibility push(default)

namespace DM2ContentIndexing {
class KWSearchResp;
}

namespace I2 {

namespace Utils {

// A growable vector of bits, empty when made.
class BitMappedValue {
 public:
  void Set(uint32_t bit);
  bool Test(uint32_t bit) const;
  void Clear() { m_bits.clear(); }
  bool Empty() const { return m_bits.empty(); }

 private:
  std::vector<bool> m_bits;
};

}  // namespace Utils

struct SnapAfileInfo {
  uint32_t afileId = 0;
  uint32_t snapJobId = 0;
  uint64_t offset = 0;
};

typedef std::string BinGuidStr_t;  // a GUID as its 16 raw bytes

struct AfileFilter {
  Utils::BitMappedValue afiles;
  std::map<uint32_t, SnapAfileInfo> snapAfiles;
  std::map<uint32_t, std::list<uint32_t>> afilesByJob;
};

struct ImageFilter {
  Utils::BitMappedValue images;
  Utils::BitMappedValue deletedImages;
  std::map<uint32_t, BinGuidStr_t> guidsByIndex;
  std::map<BinGuidStr_t, JobInfo_t> jobsByGuid;
  Utils::BitMappedValue validImages;
};

// General version filters every browse job information carries; nothing
// fills them after construction.
struct VersionFilters_t {
  explicit VersionFilters_t(bool flag);
  ~VersionFilters_t() = default;

  AfileFilter afileFilter;
  ImageFilter imageFilter;
  bool useFilters;
  bool afilesLoaded = false;
  bool imagesLoaded = false;
  bool includeDeleted = false;
  bool latestOnly = false;
  bool pointInTime = false;
  uint32_t copyPrecedence = 0;
  bool validated = false;
  bool synthFull = false;
  bool includeRunningJobs = true;
  bool snapBrowse = false;
  std::list<uint32_t> jobIds;
  bool loaded = false;
};

// Version filters of a Solr browse job: the valid archive files, in the
// order appended.
struct SolrVersionFilters_t {
  std::list<AfileInfo> afiles;
};

// Folder sizes of one browse job, filled once per browse path and read for
// every folder item converted afterwards.
//
// Folder sizes are recorded and looked up in the form browse replies carry
// paths (Utils::BrowseReplyPath), so a browse path written "\\C:\\dir" sizes
// the folder a reply calls "C:\\dir\\sub". Populated browse paths are
// compared as the caller gives them, without a trailing delimiter (the root,
// a single delimiter, stays as it is). Every member may be called from any
// thread.
class SolrBrowseFolderSizeMap {
 public:
  SolrBrowseFolderSizeMap() = default;
  ~SolrBrowseFolderSizeMap() = default;

  // Records the sizes of the folders below path from a folder-size search
  // response: the "SIZEINKB" statistics, one group item per child folder
  // (its name and the sum), added to the total; marks path populated.
  // Error 22 for an empty path.
  CUrError Populate(const std::string& path, DM2ContentIndexing::KWSearchResp& response,
                    char delimiter);
  bool IsPopulated(const std::string& path) const;
  // The recorded size of a folder; 0 when none is recorded.
  uint64_t GetSize(const std::string& path, char delimiter) const;
  bool Exists(const std::string& path, char delimiter) const;
  uint64_t GetTotalSize() const;

 private:
  std::map<std::string, uint64_t> m_sizes;
  uint64_t m_totalSize = 0;
  std::set<std::string> m_populated;
  mutable std::mutex m_mutex;  // guards the three above
};

class BrowseJobInfo : public IndexingJobInfo {
 public:
  // type: 3 for a browse session; the database manager also keeps live
  // updates (7) in this kind, since their browse work reads it.
  BrowseJobInfo(const std::string& identifier, const std::string& dbGroup,
                const std::string& dbName, IndexingJobType type = kJobTypeBrowseSession);
  ~BrowseJobInfo() override;

  // The filter lock: hold it while using a reference to the filters of the
  // object (GetGeneralVersionFilters, SolrBrowseJobInfo::GetVersionFilters).
  std::unique_lock<std::mutex> LockFilters() const {
    return std::unique_lock<std::mutex>(m_filtersMutex);
  }

  // Under LockFilters.
  VersionFilters_t& GetGeneralVersionFilters() { return m_versionFilters; }
  // A copy, taken under the filter lock.
  VersionFilters_t CopyGeneralVersionFilters() const;

 private:
  mutable std::mutex m_filtersMutex;
  VersionFilters_t m_versionFilters;
};

class SolrBrowseJobInfo : public BrowseJobInfo {
 public:
  SolrBrowseJobInfo(const std::string& identifier, const std::string& dbGroup,
                    const std::string& dbName, IndexingJobType type = kJobTypeBrowseSession);
  ~SolrBrowseJobInfo() override;

  // The valid archive files of the session; filled by FillVersionFilters.
  // Under LockFilters.
  std::list<AfileInfo>& GetVersionFilters() { return m_solrVersionFilters.afiles; }
  // The same list copied, or replaced, under the filter lock.
  std::list<AfileInfo> CopyVersionFilters() const;
  void SetVersionFilters(std::list<AfileInfo> afiles);
  // The session's own map (never null; it locks itself); sizes accumulate
  // across requests.
  SolrBrowseFolderSizeMap* GetFolderSizeMap() { return &m_folderSizeMap; }

 private:
  SolrVersionFilters_t m_solrVersionFilters;
  SolrBrowseFolderSizeMap m_folderSizeMap;
};

}  // namespace I2

#pragma GCC visibility pop
