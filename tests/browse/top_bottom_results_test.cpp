// Top and bottom results from the size-distribution reply: the first
// "SIZEINKB" statistics, one result per group item below the browsed
// folder, folders told apart through the folder-size map, browse-view link
// placement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "browse_test_app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/idx_metadata.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {
namespace {

using databrowse::BrowseData;
using databrowse::BrowseItemFlags;
using DM2ContentIndexing::KWSearchResp;
using testing::BrowseTestApp;

struct Item {
  std::string name;
  double sum;
};

// Appends a statistics entry whose one group holds items.
void AddStats(KWSearchResp& response, const std::string& field, const std::vector<Item>& items) {
  // Adds a new entry on every call, even for a field already present, so a test controls the order
  // in which the converter meets the statistics.
  LxMessageBase& stats =
      response.GetMessage(KWSearchResp::kFacetResults).AddToList(databrowse::FacetResults::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, field);
  LxMessageBase& group = stats.AddToList(databrowse::StatsInfo::kGroups);
  for (const Item& item : items) {
    LxMessageBase& entry = group.AddToList(databrowse::StatsGroup::kGroupItems);
    entry.SetString(databrowse::GroupItem::kName, item.name);
    entry.GetMessage(databrowse::GroupItem::kStatsValue)
        .SetDouble(databrowse::StatsValue::kSum, item.sum);
  }
}

// One result as (path, name, size, folder?, folder size).
struct Result {
  std::string path;
  std::string name;
  int64_t size;
  bool folder;
  // Holds -1 when the result has no item metadata, which keeps "no folder size" distinct from a
  // folder of size 0.
  int64_t folderSize;
  bool operator==(const Result& o) const {
    return path == o.path && name == o.name && size == o.size && folder == o.folder &&
           folderSize == o.folderSize;
  }
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << r.path << " " << r.name << " " << r.size << (r.folder ? " folder " : " file ")
             << r.folderSize;
}

// Fixture for one conversion at a time. A test sets sizes, linkKey and targets first, since
// Convert passes them to a new converter, and then compares the flattened results.
class TopBottomTest : public ::testing::Test {
 protected:
  // Adds the root to the request's paths without clearing earlier ones, so a test that converts
  // for a second root must reset the request first.
  std::vector<Result> Convert(const std::string& root, char delimiter, KWSearchResp& response) {
    if (!root.empty()) {
      request.AddToList(databrowse::BrowseRequest::kPaths)
          .SetString(databrowse::BrowsePath::kPath, root);
    }
    // The app and the converter are members because the converter is given a plain pointer to the
    // app and is used again after this call.
    app = std::make_unique<BrowseTestApp>(1, delimiter);
    converter = std::make_unique<GResultItem2BrowseDataConverter>(nullptr, &request, app.get());
    converter->setFolderSizeMap(sizes);
    converter->SetQBrowseViewLink(linkKey);
    converter->SetBrowseViewTargetMap(targets);
    converter->ConvertToTopBottomResults(request, response);
    return Results();
  }
  // Returns everything the converter has gathered so far, not just the results of the last call,
  // and checks on the way that the display fields equal the plain ones.
  std::vector<Result> Results() {
    std::vector<Result> out;
    for (BrowseData& data : converter->GetTopBottomResults()) {
      EXPECT_EQ(data.GetString(BrowseData::kDisplayPath), data.GetString(BrowseData::kPath));
      EXPECT_EQ(data.GetString(BrowseData::kDisplayName), data.GetString(BrowseData::kName));
      const LxMessageBase& flags = data.GetMessage(BrowseData::kFlags);
      const bool folder = flags.GetInt64(BrowseItemFlags::kIsFolder) == 1;
      // Exactly one of the two flags must be set: a result marked as both or as neither fails
      // here.
      EXPECT_NE(folder, flags.GetInt64(BrowseItemFlags::kIsFile) == 1);
      const LxMessageBase* meta = data.GetMessage(databrowse::BrowseData::kAdvancedData)
                                      .GetMessage(databrowse::BrowseAdvancedData::kMetadata)
                                      .FindMessage(IdxMetadata::IdxMetaData::kItemMeta);
      out.push_back({data.GetString(BrowseData::kPath), data.GetString(BrowseData::kName),
                     data.GetInt64(BrowseData::kSize), folder,
                     meta != nullptr ? meta->GetInt64(IdxMetadata::ItemMeta::kFolderSize) : -1});
    }
    return out;
  }

  databrowse::BrowseRequest request;
  std::unique_ptr<BrowseTestApp> app;
  std::unique_ptr<GResultItem2BrowseDataConverter> converter;
  SolrBrowseFolderSizeMap* sizes = nullptr;
  std::string linkKey;
  BrowseViewTargetMap targets;
};

TEST_F(TopBottomTest, ItemPathsBelowTheRootAndSizesTruncated) {
  // The cases vary how the root ends. "/home/" must not give a doubled delimiter, "\c\d" must get
  // one added, and a request without paths counts as the top.
  struct Case {
    const char* root;  // "" : a request without paths
    char delimiter;
    std::vector<Result> expected;
  } cases[] = {
      {"/", '/', {{"/docs", "docs", 1536, false, -1}, {"/b", "b", 0, false, -1}}},
      {"/home/", '/', {{"/home/docs", "docs", 1536, false, -1}, {"/home/b", "b", 0, false, -1}}},
      {"", '/', {{"/docs", "docs", 1536, false, -1}, {"/b", "b", 0, false, -1}}},
      {"\\c\\d",
       '\\',
       {{"\\c\\d\\docs", "docs", 1536, false, -1}, {"\\c\\d\\b", "b", 0, false, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    request = databrowse::BrowseRequest();
    KWSearchResp response;
    // The sums test the conversion to whole numbers: 1536.9 loses its fraction and becomes 1536,
    // and -3 becomes 0.
    AddStats(response, "SIZEINKB", {{"docs", 1536.9}, {"b", -3}});
    EXPECT_EQ(Convert(c.root, c.delimiter, response), c.expected);
  }
}

TEST_F(TopBottomTest, OnlyTheFirstSizeStatisticsCountAndCallsAppend) {
  KWSearchResp response;
  // The entry for another field comes first, to show that the converter looks for the field name
  // and does not simply take the first entry.
  AddStats(response, "Size", {{"skipped", 1}});
  AddStats(response, "SIZEINKB", {{"x", 10}});
  AddStats(response, "SIZEINKB", {{"ignored", 2}});
  EXPECT_EQ(Convert("/a", '/', response), (std::vector<Result>{{"/a/x", "x", 10, false, -1}}));
  // Converting the same response again adds x a second time, so there are two results; nothing is
  // cleared or merged between calls.
  converter->ConvertToTopBottomResults(request, response);
  EXPECT_EQ(Results().size(), 2u);

  // A reply without the wanted field adds nothing and leaves the two earlier results in place.
  KWSearchResp none;
  AddStats(none, "Size", {{"y", 1}});
  converter->ConvertToTopBottomResults(request, none);
  EXPECT_EQ(Results().size(), 2u);
}

TEST_F(TopBottomTest, FoldersKnownToTheFolderSizeMap) {
  SolrBrowseFolderSizeMap map;
  KWSearchResp folders;
  AddStats(folders, "SIZEINKB", {{"sub", 4096}});
  // The map is filled for the same root that is browsed later, so "/a/sub" is known as a folder
  // while "/a/file.txt" is not.
  ASSERT_FALSE(map.Populate("/a", folders, '/').IsError());
  sizes = &map;
  KWSearchResp response;
  // The size differs from the map's 4096 on purpose. The folder size expected is 5000, so the map
  // decides what is a folder and the reply supplies the number.
  AddStats(response, "SIZEINKB", {{"sub", 5000}, {"file.txt", 70}});
  EXPECT_EQ(Convert("/a", '/', response),
            (std::vector<Result>{{"/a/sub", "sub", 5000, true, 5000},
                                 {"/a/file.txt", "file.txt", 70, false, -1}}));
}

TEST_F(TopBottomTest, BrowseViewLinkPlacement) {
  KWSearchResp response;
  AddStats(response, "SIZEINKB", {{"c", 1}});
  // With a link key set, the key takes the place of the whole browsed path: c below "/a/b" becomes
  // "K/c".
  linkKey = "K";
  EXPECT_EQ(Convert("/a/b", '/', response), (std::vector<Result>{{"K/c", "c", 1, false, -1}}));

  request = databrowse::BrowseRequest();
  // The key is cleared so that the target map decides the placement. L stands for "/a", so only
  // that part of "/a/b/c" is replaced, which gives "L/b/c".
  linkKey.clear();
  targets["L"].type = browseViewTarget_t::kFolderLink;
  targets["L"].target = "/a";
  EXPECT_EQ(Convert("/a/b", '/', response), (std::vector<Result>{{"L/b/c", "c", 1, false, -1}}));
  // The path shown now begins with the link, so the real path must still be available from the
  // link's metadata.
  const LxMessageBase& metadata = converter->GetTopBottomResults()[0]
                                      .GetMessage(BrowseData::kAdvancedData)
                                      .GetMessage(databrowse::BrowseAdvancedData::kMetadata);
  EXPECT_EQ(metadata.FindMessage(IdxMetadata::IdxMetaData::kBrowseViewLink)
                ->GetString(IdxMetadata::BrowseViewLink::kTargetPath),
            "/a/b/c");
}

}  // namespace
}  // namespace I2
