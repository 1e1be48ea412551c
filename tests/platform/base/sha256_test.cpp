/*
 * Checks the SHA-256 class against known digests, then checks that feeding a text in pieces gives
 * the same digest as hashing it whole.
 */
#include "platform/base/kwc_sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KwcSHA256Test, MatchesPublishedDigests) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hex, KwcSHA256::HexDigestOf(c.text)) << c.text;
}

TEST(KwcSHA256Test, PiecesGiveTheDigestOfTheWholeAndADigestStartsAnew) {
  KwcSHA256 sha;
  sha.Update("a", 1);
  sha.Update("", 0);
  sha.Update("bc", 2);
  EXPECT_EQ(KwcSHA256::HexDigestOf("abc"), sha.HexDigest());
  // HexDigest has ended the first message, so this must hash as a new abc, not as abcabc. With no
  // update after it, the last call gives the digest of no bytes.
  sha.Update("abc", 3);
  EXPECT_EQ(KwcSHA256::HexDigestOf("abc"), sha.HexDigest());
  EXPECT_EQ(KwcSHA256::HexDigestOf(""), sha.HexDigest());
}

}  // namespace
