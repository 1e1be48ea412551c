// The result converters: turn one search result item into one browse data
// item for the requester.
//
//   GResultItem2BrowseDataConverter converter(jobInfo, &request, app);
//   converter.setToTime(browseTime);
//   databrowse::BrowseData data;            // always a fresh one
//   CUrError err = converter.Convert(item, data);
//
// The browse request processor builds one converter per browse request,
// chosen by application type, and keeps it for the whole request; the
// converter carries the request-wide state a conversion needs: the
// browse-view link targets and the link key of the prepared request being
// run, the application's path delimiter (read once), the browse time, the
// folder-size map and the top and bottom results.
//
// Convert fills, in this order: the browse path (the fixed url; on a
// backslash application without its leading backslash), the name (fileName,
// else the base name of the path), display name, times, size, the version's
// archive location and subclient, the index metadata from the custom fields
// ("METADATA" parsed, "IdxFlags" as the flag word, "KW_OBJECT_GUID"), the
// browse-view link placement, the kind (folder or file; a folder's size from
// the folder-size map when one is attached), the link target (device or
// symbolic link, added to the name as " -> target"), the deleted flag (only
// when deleted before the browse time), the attributes from the flag word
// (bit 0: 4, bit 14: 0x10, bit 3: 8, deleted: 0x200) and the deployment id.
//
// A folder-link target covers an item path only at a path boundary: the
// path equals the target path or continues with the delimiter after it.
//
// Failures: a "METADATA" value that cannot be parsed is error 1001, and an
// error of the link-target properties (flag word bit 4) is passed on; in
// both cases `data` keeps what was written before and the caller sends it.
// Nothing else fails: absent fields read as empty or 0.
//
// A converter belongs to one request on one thread and takes no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

namespace I2 {

class IdxLuceneFSApp;
class IndexingJobInfo;
class SolrBrowseFolderSizeMap;

// The target of one browse-view link.
struct browseViewTarget_t {
  enum Type : int32_t { kNone = 0, kFolderLink = 1, kWhereClause = 2 };

  int32_t type = kNone;
  std::string target;  // folder link: the folder's path; where clause: its XML text
  std::string reserved1;
  std::string reserved2;
  std::vector<std::string> names;  // where clause: base names of the paths below the link
};

// Link key -> target, in byte-wise key order.
typedef std::map<std::string, browseViewTarget_t> BrowseViewTargetMap;

// Bits of the "IdxFlags" custom field that conversion reads.
constexpr unsigned kIdxFlagAttribute4 = 0;      // attribute 4
constexpr unsigned kIdxFlagLinkPath = 3;        // attribute 8; path copied to linkPath
constexpr unsigned kIdxFlagBrowseViewLink = 4;  // properties from the link's target
constexpr unsigned kIdxFlagAttribute0x10 = 14;  // attribute 0x10

// Writes where the item's version lies into a browse data's advanced data:
// its backup job, archive file and offset, subclient and deployment number.
// Shared by the converters that show versions.
void FillVersionLocation(const DM2ContentIndexing::GResultItem& item, LxMessageBase& advanced);

class GResultItem2BrowseDataConverter {
 public:
  // Stores the three pointers (none owned) and reads the application's
  // delimiter once ('\\' when there is no application).
  GResultItem2BrowseDataConverter(IndexingJobInfo* jobInfo, databrowse::BrowseRequest* request,
                                  IdxLuceneFSApp* app);
  virtual ~GResultItem2BrowseDataConverter();
  GResultItem2BrowseDataConverter(const GResultItem2BrowseDataConverter&) = delete;
  GResultItem2BrowseDataConverter& operator=(const GResultItem2BrowseDataConverter&) = delete;

  // Fills data, a fresh browse data item, from item.
  virtual CUrError Convert(DM2ContentIndexing::GResultItem& item, databrowse::BrowseData& data);

  // Replaces the browse-view targets with a copy of targets.
  void SetBrowseViewTargetMap(const BrowseViewTargetMap& targets) { m_targets = targets; }
  const BrowseViewTargetMap& GetBrowseViewTargetMap() const { return m_targets; }
  // The link key of the prepared request about to run; empty for none.
  void SetQBrowseViewLink(const std::string& link) { m_linkKey = link; }
  // The browse time: items deleted at or after it are not shown as deleted.
  void setToTime(unsigned int time) { m_toTime = time; }
  void setFolderSizeMap(SolrBrowseFolderSizeMap* map) { m_folderSizes = map; }
  SolrBrowseFolderSizeMap* GetFolderSizeMap() const { return m_folderSizes; }
  std::vector<databrowse::BrowseData>& GetTopBottomResults() { return m_topBottom; }
  // Appends one top-or-bottom result per group item of the first "SIZEINKB"
  // statistics of a size-distribution response: the child below the
  // request's first path (the root without one) with its summed size,
  // placed under the browse-view link as Convert places items, and a
  // folder when the folder-size map records it. Held for the request's
  // replies.
  virtual void ConvertToTopBottomResults(databrowse::BrowseRequest& request,
                                         DM2ContentIndexing::KWSearchResp& response);

  char GetDelimiterInUse() const { return m_delimiter; }
  const std::string& GetQBrowseViewLink() const { return m_linkKey; }
  unsigned int GetToTime() const { return m_toTime; }
  IndexingJobInfo* GetJobInfo() const { return m_jobInfo; }

 protected:
  // The browse path of an item placed under a folder link (link key empty):
  // the first folder-link target, in key order, that covers path maps it
  // back under its key, and the metadata records the real path. True when
  // one did.
  bool MapFolderLink(std::string& path, LxMessageBase& metadata) const;
  // One top-or-bottom result of a statistics group item below root.
  void AddTopBottomResult(const std::string& root, const LxMessageBase& entry);

  BrowseViewTargetMap m_targets;
  std::string m_linkKey;
  char m_delimiter;
  unsigned int m_toTime = 0;
  IndexingJobInfo* m_jobInfo;
  SolrBrowseFolderSizeMap* m_folderSizes = nullptr;
  std::vector<databrowse::BrowseData> m_topBottom;
  IdxLuceneFSApp* m_app;
  databrowse::BrowseRequest* m_request;
};

}  // namespace I2
