// The texts and small rules of the GUID repair: query escaping, core
// names, folder names, parent lnks and routing decoration.

#include <gtest/gtest.h>

#include <string>

#include "exchange/repair/guid_reparation_caches.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_text.h"

namespace I2 {
namespace {

// Pins the string rules from which the GUID repair builds its queries, ids, folder names and
// choice of core. Tables of input and expected output drive the larger tests, and no Solr client
// is involved: where a SolrInfo is needed its engine is null, and the results vary with its type
// alone. Some functions rewrite their argument in place, so those tests pass a copy and compare
// the copy afterwards.
TEST(RepairTextTest, SolrEscapingBackslashesOperatorsAndDoubledAmpersandsAndBars) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a+b", "a\\+b"},
      {"a/b", "a\\/b"},
      {"a:b", "a\\:b"},
      {"a\\b", "a\\\\b"},
      {"+-!(){}[]^\"~*?:/", "\\+\\-\\!\\(\\)\\{\\}\\[\\]\\^\\\"\\~\\*\\?\\:\\/"},
      {"a&&b", "a\\&&b"},
      {"a&&&b", "a\\&&&b"},
      {"a||", "a\\||"},
      {"a&b", "a&b"},
      {"a|b", "a|b"},
      {"a b", "a b"},
      {"", ""},
  };
  // Ampersands and bars are taken in pairs from the left, with one backslash for the pair. In
  // "a&&&b" the first two form the pair and the third is left alone, which gives "a\&&&b"; a
  // single "&" or "|" is unchanged.
  for (const auto& c : cases) EXPECT_EQ(c.escaped, solrEscaping(c.text)) << c.text;
}

TEST(RepairTextTest, DecoratedValuesAreEncodedForTheXmlUpdateOrForTheUrl) {
  SolrInfo solr(nullptr, SOLR_STANDALONE, "");
  const struct {
    std::string value;
    bool urlEncode;
    std::string decorated;
  } cases[] = {
      {"", false, "\"\""},
      {"Inbox", false, "\"Inbox\""},
      {"a&b", false, "\"a&amp;b\""},
      {"a\"b", false, "\"a\\\"b\""},
      {"a<b>", false, "\"a&lt;b&gt;\""},
      {"x\\y z", false, "\"x\\\\y z\""},
      {"a b", true, "%22a%20b%22"},
      // A select's URL carries the value itself, never its XML text.
      {"\\R\\x&y", true, "%22%5C%5CR%5C%5Cx%26y%22"},
      {"a<b>", true, "%22a%3Cb%3E%22"},
  };
  // Backslashes and quotes are escaped for the query first, then the whole is encoded for its
  // carrier. With urlEncode, \R\x&y has its backslashes doubled to %5C%5C and its ampersand turned
  // into %26, inside quotes sent as %22.
  for (const auto& c : cases) {
    std::string value = c.value;
    EXPECT_FALSE(decorateForStringMatch(solr, value, c.urlEncode).IsError());
    EXPECT_EQ(c.decorated, value) << c.value;
  }
}

TEST(RepairTextTest, AValueHoldingANulIsRefusedWhole) {
  SolrInfo solr(nullptr, SOLR_STANDALONE, "");
  for (bool urlEncode : {false, true}) {
    // The length of 11 (6 + 1 + 4 bytes) is needed, because building from the literal alone would
    // stop at the NUL and test only "victim".
    std::string value("victim\0tail", 11);
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(decorateForStringMatch(solr, value, urlEncode)));
    EXPECT_EQ(std::string("victim\0tail", 11), value);
  }
}

// Collections store the owner in lower case while a standalone core keeps it as given, so a query
// in the wrong case would miss the stored value.
TEST(RepairTextTest, TheOwnerIsMatchedAsPlaybackStoresIt) {
  const struct {
    SolrType type;
    std::string owner;
  } cases[] = {
      {SOLR_STANDALONE, "BBBB-00aa"}, {SOLR_CLOUD, "bbbb-00aa"}, {SOLR_MULTI_NODE, "bbbb-00aa"}};
  for (const auto& c : cases) {
    SolrInfo solr(nullptr, c.type, "c");
    EXPECT_EQ(c.owner, ownerAsStored(solr, "BBBB-00aa")) << c.type;
  }
}

TEST(RepairTextTest, CoreNamesAndLowerCaseGUIDs) {
  EXPECT_EQ("usermbx3", getCoreName(3));
  EXPECT_EQ("usermbx-5", getCoreName(-5));
  const std::string guid = "AB12-CD34-ef";
  EXPECT_EQ("ab12-cd34-ef", getMbxGUIDLowerCase(guid));
  EXPECT_EQ("AB12-CD34-ef", guid);
}

TEST(RepairTextTest, FolderNameIsTheLnksBelowTheMailboxRoot) {
  const struct {
    std::string lnks;
    std::string folder;  // the preset "kept" when unchanged
  } cases[] = {
      {"\\MBX\\ROOT\\A", "A"},
      {"\\MBX\\ROOT\\A\\B", "A\\B"},
      {"\\MBX\\ROOT\\", ""},
      {"\\MBX\\ROOT", "kept"},
      {"\\MBX\\ROOT\\A\nrest", "A"},
      {"", "kept"},
  };
  // The name starts after the third backslash and ends at a line break. Without a third backslash
  // the output is not touched and the call still succeeds, so a caller has to preset it.
  for (const auto& c : cases) {
    ObjectParentReparationGUID entry(c.lnks, "o", "p", "p", IdxMetadata::ObjectGUIDCorrection);
    std::string folder = "kept";
    EXPECT_FALSE(entry.getFolderName(folder).IsError());
    EXPECT_EQ(c.folder, folder) << c.lnks;
  }
}

TEST(RepairTextTest, StatusAndKindNames) {
  EXPECT_EQ("ToReparte", IdxGUIDReparationCache::getStatusName(ToReparte));
  EXPECT_EQ("NoReparation", IdxGUIDReparationCache::getStatusName(NoReparation));
  EXPECT_EQ("NONE", IdxGUIDReparationCache::getStatusName(static_cast<ReparationGUIDStatus>(0)));
  EXPECT_EQ("ParentGUID_ObjectGUIDCorrection",
            IdxGUIDReparationCache::getMigratedName(IdxMetadata::ParentGUID_ObjectGUIDCorrection));
  EXPECT_EQ("Migrated with entryId based objectGUID",
            IdxGUIDReparationCache::getMigratedName(IdxMetadata::MigratedWithEntryIdBasedObjectGUID));
  // Values that match no named kind fall back to "NONE" instead of failing.
  for (int kind : {3, 64}) {
    EXPECT_EQ("NONE",
              IdxGUIDReparationCache::getMigratedName(static_cast<IdxMetadata::ExchMigrated>(kind)));
  }
}

TEST(RepairTextTest, CoreIdIsTheByteSumModuloEight) {
  const struct {
    std::string guid;
    int core;
  } cases[] = {{"a", 1}, {"", 0}, {"ab", (97 + 98) % 8}, {"\xFF", 255 % 8}};
  // Bytes count as unsigned: 0xFF adds 255, and 255 % 8 is 7, where a signed char would add -1.
  // For "ab" the sum is 195, which gives core 3.
  for (const auto& c : cases) {
    int core = -1;
    EXPECT_FALSE(IdxGUIDReparation::getCoreId(c.guid, core).IsError());
    EXPECT_EQ(c.core, core) << c.guid;
  }
}

TEST(RepairTextTest, ParentLnksIsTheLnksBeforeItsLastBackslash) {
  EXPECT_EQ("", IdxGUIDReparation::getParentLnks("\\A"));
  EXPECT_EQ("\\A", IdxGUIDReparation::getParentLnks("\\A\\B"));
  EXPECT_EQ("\\A\\B", IdxGUIDReparation::getParentLnks("\\A\\B\\C"));
  // With no backslash to cut at, the text comes back whole and not empty.
  EXPECT_EQ("plain", IdxGUIDReparation::getParentLnks("plain"));
}

TEST(RepairTextTest, GUIDsAreDecoratedOnSolrCloudOnly) {
  const struct {
    SolrType type;
    std::string guid;
    std::string decorated;
  } cases[] = {
      {SOLR_CLOUD, "OBJ-ABC", "mbx-1!obj-abc"},
      {SOLR_CLOUD, "route!OBJ", "route!OBJ"},
      {SOLR_STANDALONE, "OBJ-ABC", "OBJ-ABC"},
      {SOLR_MULTI_NODE, "OBJ-ABC", "OBJ-ABC"},
  };
  IdxGUIDReparation job;
  // On SolrCloud the lower-case mailbox GUID and "!" go in front of the lower-case object GUID. A
  // GUID that already holds a "!" counts as decorated and keeps its case, so decorating twice adds
  // no second prefix.
  for (const auto& c : cases) {
    SolrInfo solr(nullptr, c.type, "c");
    std::string guid = c.guid;
    EXPECT_EQ(c.decorated, job.getDecoratedGUID(solr, guid, "MBX-1")) << c.guid;
    // The argument is rewritten as well as returned, so a caller that needs the plain GUID later
    // must keep its own copy.
    EXPECT_EQ(c.decorated, guid) << c.guid;
  }
}

}  // namespace
}  // namespace I2
