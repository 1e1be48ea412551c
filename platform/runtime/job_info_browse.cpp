#include "platform/runtime/job_info_browse.h"

#include <utility>
#include <vector>

#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

namespace I2 {

namespace Utils {

void BitMappedValue::Set(uint32_t bit) {
  if (bit >= m_bits.size()) m_bits.resize(static_cast<size_t>(bit) + 1, false);
  m_bits[bit] = true;
}

bool BitMappedValue::Test(uint32_t bit) const { return bit < m_bits.size() && m_bits[bit]; }

}  // namespace Utils

VersionFilters_t::VersionFilters_t(bool flag) : useFilters(flag) {}

// --- Folder sizes ----------------------------------------------------------------

namespace {

constexpr const char* kFolderSizeStatsField = "SIZEINKB";

// The browse path without a trailing delimiter, as the populated paths are
// kept; the root stays as it is.
std::string PopulatedKey(const std::string& path, char delimiter) {
  std::string key = path;
  while (key.size() > 1 && key.back() == delimiter) key.pop_back();
  return key;
}

// Sizes are recorded and looked up in the form browse replies carry the
// path: a request may write "\\C:\\dir" where the reply says "C:\\dir".
std::string SizeKey(const std::string& path, char delimiter) {
  return Utils::BrowseReplyPath(path, delimiter);
}

std::string ChildPath(const std::string& parent, const std::string& name, char delimiter) {
  if (parent.size() == 1 && parent[0] == delimiter) return parent + name;
  return parent + delimiter + name;
}

// Sizes are whole numbers of the statistics' unit; a negative or absent sum
// counts as 0.
uint64_t SizeOf(const LxMessageBase& item) {
  const LxMessageBase* value = item.FindMessage(databrowse::GroupItem::kStatsValue);
  if (value == nullptr) return 0;
  const double sum = value->GetDouble(databrowse::StatsValue::kSum);
  return sum > 0 ? static_cast<uint64_t>(sum) : 0;
}

}  // namespace

CUrError SolrBrowseFolderSizeMap::Populate(const std::string& path,
                                           DM2ContentIndexing::KWSearchResp& response,
                                           char delimiter) {
  if (path.empty()) return FXERR(22, "Empty browse path for folder sizes");
  const std::string parent = Utils::FixPath(path, delimiter);
  // Read the response first; the map is locked only to take the sizes in.
  std::vector<std::pair<std::string, uint64_t>> found;
  const LxMessageBase* facets = response.FindMessage(DM2ContentIndexing::KWSearchResp::kFacetResults);
  if (facets != nullptr) {
    const size_t statsCount = facets->ListSize(databrowse::FacetResults::kStats);
    for (size_t s = 0; s < statsCount; ++s) {
      const LxMessageBase& stats = facets->ListAt(databrowse::FacetResults::kStats, s);
      if (stats.GetString(databrowse::StatsInfo::kStatsField) != kFolderSizeStatsField) continue;
      const size_t groups = stats.ListSize(databrowse::StatsInfo::kGroups);
      for (size_t g = 0; g < groups; ++g) {
        const LxMessageBase& group = stats.ListAt(databrowse::StatsInfo::kGroups, g);
        const size_t items = group.ListSize(databrowse::StatsGroup::kGroupItems);
        for (size_t i = 0; i < items; ++i) {
          const LxMessageBase& item = group.ListAt(databrowse::StatsGroup::kGroupItems, i);
          const std::string name = item.GetString(databrowse::GroupItem::kName);
          if (name.empty()) continue;
          found.emplace_back(SizeKey(ChildPath(parent, name, delimiter), delimiter),
                             SizeOf(item));
        }
      }
      break;  // only the first folder-size statistics count
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : found) {
    m_sizes[entry.first] = entry.second;
    m_totalSize += entry.second;
  }
  m_populated.insert(PopulatedKey(path, delimiter));
  return CUrError::Success();
}

bool SolrBrowseFolderSizeMap::IsPopulated(const std::string& path) const {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The delimiter is not known here: try the path as given and without one
  // trailing character that is a common delimiter.
  if (m_populated.count(path) != 0) return true;
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
    return m_populated.count(path.substr(0, path.size() - 1)) != 0;
  }
  return false;
}

uint64_t SolrBrowseFolderSizeMap::GetSize(const std::string& path, char delimiter) const {
  const std::string key = SizeKey(path, delimiter);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_sizes.find(key);
  return found == m_sizes.end() ? 0 : found->second;
}

bool SolrBrowseFolderSizeMap::Exists(const std::string& path, char delimiter) const {
  const std::string key = SizeKey(path, delimiter);
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sizes.count(key) != 0;
}

uint64_t SolrBrowseFolderSizeMap::GetTotalSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_totalSize;
}

// --- Browse job information ----------------------------------------------------------

BrowseJobInfo::BrowseJobInfo(const std::string& identifier, const std::string& dbGroup,
                             const std::string& dbName, IndexingJobType type)
    : IndexingJobInfo(type, identifier, dbGroup, dbName), m_versionFilters(false) {}

BrowseJobInfo::~BrowseJobInfo() = default;

VersionFilters_t BrowseJobInfo::CopyGeneralVersionFilters() const {
  std::unique_lock<std::mutex> lock = LockFilters();
  return m_versionFilters;
}

SolrBrowseJobInfo::SolrBrowseJobInfo(const std::string& identifier, const std::string& dbGroup,
                                     const std::string& dbName, IndexingJobType type)
    : BrowseJobInfo(identifier, dbGroup, dbName, type) {}

SolrBrowseJobInfo::~SolrBrowseJobInfo() = default;

std::list<AfileInfo> SolrBrowseJobInfo::CopyVersionFilters() const {
  std::unique_lock<std::mutex> lock = LockFilters();
  return m_solrVersionFilters.afiles;
}

void SolrBrowseJobInfo::SetVersionFilters(std::list<AfileInfo> afiles) {
  std::unique_lock<std::mutex> lock = LockFilters();
  m_solrVersionFilters.afiles.swap(afiles);
}

}  // namespace I2
