// Object GUIDs of paths, versions paths and GUID texts back to bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/files/path_utils.h"

namespace {

// Uses EXPECT_FALSE because gtest's ASSERT macros need a void function. A failed call is therefore
// recorded with its path, and the caller still gets whatever text guid holds.
std::string ObjectGuid(const std::string& path, bool ignoreCase, char delimiter) {
  std::string guid;
  EXPECT_FALSE(GetObjectGuid(path, ignoreCase, delimiter, guid).IsError()) << path;
  return guid;
}

TEST(GetObjectGuidTest, SameItemSameGuid) {
  // Pairs that name the same item under the given case rule and delimiter.
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    char delimiter;
    // Whether the two GUIDs must match. Rows with false matter as much, since they show that case
    // or a foreign delimiter still tells items apart.
    bool same;
  } cases[] = {
      {"\\Data\\File.txt", "\\data\\file.txt", true, '\\', true},
      {"\\Data\\File.txt", "\\data\\file.txt", false, '\\', false},
      {"/home/A", "/home/a", true, '/', true},
      {"/home/A", "/home/a", false, '/', false},
      {"\\a\\\\b\\", "\\a\\b", false, '\\', true},  // normal form first
      {"/a//b/", "/a/b", false, '/', true},
      {"/a//b", "/a/b", false, '\\', false},  // '/' is no delimiter here
      {"\\a\\b", "/a/b", false, '/', false},
      {"\\", "\\", true, '\\', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const std::string a = ObjectGuid(c.a, c.ignoreCase, c.delimiter);
    const std::string b = ObjectGuid(c.b, c.ignoreCase, c.delimiter);
    EXPECT_EQ(c.same, a == b);
    // 32 hex digits plus four hyphens. Without this check, two empty results would compare equal
    // and pass.
    EXPECT_EQ(36u, a.size());
  }
}

TEST(GetObjectGuidTest, IsTheGuidOfTheNormalFormText) {
  std::string expected;
  // The 7-character normal form of "\Data\X\" with case ignored: letters lowered, trailing
  // delimiter dropped. Hashing it directly must give the same GUID as the path.
  const std::string text = "\\data\\x";
  ASSERT_FALSE(GetGUID(text.data(), static_cast<int>(text.size()), expected).IsError());
  EXPECT_EQ(expected, ObjectGuid("\\Data\\X\\", true, '\\'));
}

TEST(IsVersionsPathTest, RecognisesTheMarkerAndReadsTheNumbers) {
  struct Case {
    // The marker matches in any case and with either slash before it, or at the very start of the
    // text. It must begin the last component, so "x|versions|4" fails.
    const char* path;
    bool versions;
    std::vector<uint64_t> numbers;
  } cases[] = {
      {"\\a\\b.txt\\|versions|3", true, {3}},
      {"/a/b.txt/|VERSIONS|2,7,11", true, {2, 7, 11}},
      {"|Versions|1", true, {1}},
      {"\\a\\b.txt", false, {}},
      {"\\a\\|versions|", false, {}},   // no number
      {"\\a\\|versions|0", false, {}},  // versions count from 1
      {"\\a\\|versions|1,,2", false, {}},
      {"\\a\\|versions|1,", false, {}},
      {"\\a\\|versions|1 2", false, {}},
      {"\\a\\|versions|x", false, {}},
      {"\\a\\|versions|99999999999999999999", false, {}},  // beyond 64 bits
      {"\\|versions|4\\b.txt", false, {}},                 // only the last component counts
      {"\\a\\x|versions|4", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The leading 9 stands for earlier content. Rejected paths must leave exactly {9}, so "1,,2"
    // may not leave its valid 1 behind, while "2,7,11" must give {9, 2, 7, 11}.
    std::vector<uint64_t> numbers{9};
    EXPECT_EQ(c.versions, I2::isVersionsPath(c.path, &numbers));
    std::vector<uint64_t> expected{9};
    expected.insert(expected.end(), c.numbers.begin(), c.numbers.end());
    EXPECT_EQ(expected, numbers) << "numbers are appended, never replaced";
  }
  // A null path is simply no versions path, and the list is optional even when the path matches.
  EXPECT_FALSE(I2::isVersionsPath(nullptr, nullptr));
  EXPECT_TRUE(I2::isVersionsPath("\\a\\|versions|5", nullptr));
}

TEST(Md5StrToBytesTest, GuidTextToItsBytes) {
  std::string guid;
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  ASSERT_FALSE(GetGUID(fox.data(), static_cast<int>(fox.size()), guid).IsError());
  // The bytes follow the text from left to right: "9e107d9d" becomes 9e 10 7d 9d, with no byte
  // swapping inside the groups.
  const unsigned char expected[16] = {0x9e, 0x10, 0x7d, 0x9d, 0x37, 0x2b, 0xb6, 0x82,
                                      0x6b, 0xd8, 0x1d, 0x35, 0x42, 0xa4, 0x19, 0xd6};
  // Three accepted spellings: hyphenated as GetGUID returns it, braced in upper case, and 32 bare
  // digits.
  const std::string forms[] = {guid, "{9E107D9D-372B-B682-6BD8-1D3542A419D6}",
                               "9e107d9d372bb6826bd81d3542a419d6"};
  for (const std::string& form : forms) {
    unsigned char out[16];
    ASSERT_FALSE(I2::Utils::md5_str_to_bytes(form, out).IsError()) << form;
    EXPECT_EQ(0, std::memcmp(expected, out, 16)) << form;
  }
  // In order: empty, too short, two digits too many, a non-hex last character, and an opening
  // brace without its partner.
  const char* bad[] = {"", "9e107d9d", "9e107d9d-372b-b682-6bd8-1d3542a419d6ff",
                       "9e107d9d-372b-b682-6bd8-1d3542a419dg", "{9e107d9d372bb6826bd81d3542a419d6"};
  for (const char* text : bad) {
    unsigned char out[16];
    // Filled with a non-zero pattern so that the zeros checked below can only come from the call,
    // which must clear the output even when it fails.
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(I2::Utils::md5_str_to_bytes(text, out))) << text;
    for (unsigned char b : out) EXPECT_EQ(0, b);
  }
}

}  // namespace

namespace {

// Splitting at backslashes makes the text before the leading one an empty first piece, so
// "\A\{ab-12}\Inbox" has "{ab-12}" third. Paths with fewer pieces, such as "\A", give an empty
// string.
TEST(MailboxGuidFromLnksTest, TheThirdPieceWithoutBracesInUpperCase) {
  const struct {
    const char* path;
    const char* guid;
  } cases[] = {
      {"\\A\\{ab-12}\\Inbox\\m1", "AB-12"},
      {"\\A\\{AB-12}", "AB-12"},
      {"\\A\\ab12\\Inbox", "AB12"},  // no braces to take off
      {"\\A\\{}\\Inbox", ""},
      {"\\A\\{ab", "{AB"},           // an unclosed brace stays
      {"\\A", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.guid, I2::Utils::getMailboxGUIDFromLnks(c.path)) << c.path;
  }
}

}  // namespace
