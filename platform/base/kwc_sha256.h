// SHA-256 digests.
//
//   KwcSHA256 sha;
//   sha.Update(text.data(), text.size());
//   std::string hex = sha.HexDigest();  // 64 lower-case hexadecimal digits
//
// HexDigest ends a digest: the object then starts a new one over the bytes
// given after it. An empty text is the answer only when the digest could not
// be made at all (the crypto library failed).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

struct evp_md_ctx_st;

class KwcSHA256 {
 public:
  KwcSHA256();
  ~KwcSHA256();
  KwcSHA256(const KwcSHA256&) = delete;
  KwcSHA256& operator=(const KwcSHA256&) = delete;

  void Update(const void* data, size_t size);
  std::string HexDigest();

  // The digest of one text.
  static std::string HexDigestOf(const std::string& text);

 private:
  bool Restart();

  struct FreeContext {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> m_context;
  bool m_ok = false;
};

#pragma GCC visibility pop
