/*
 * Wraps one OpenSSL digest context; a failed step clears m_ok, so later updates are skipped until
 * HexDigest returns the empty text and restarts.
 */
#include "platform/base/kwc_sha256.h"

#include <openssl/evp.h>

void KwcSHA256::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

KwcSHA256::KwcSHA256() : m_context(EVP_MD_CTX_new()) { m_ok = Restart(); }

KwcSHA256::~KwcSHA256() = default;

bool KwcSHA256::Restart() {
  return m_context != nullptr && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
}

void KwcSHA256::Update(const void* data, size_t size) {
  if (!m_ok || size == 0) return;
  m_ok = EVP_DigestUpdate(m_context.get(), data, size) == 1;
}

std::string KwcSHA256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool done = m_ok && EVP_DigestFinal_ex(m_context.get(), digest, &size) == 1;
  // Runs after a failure too, so the next digest gets a fresh start; done is taken first because
  // this overwrites m_ok.
  m_ok = Restart();
  if (!done) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0x3A becomes "3a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string KwcSHA256::HexDigestOf(const std::string& text) {
  KwcSHA256 sha;
  sha.Update(text.data(), text.size());
  return sha.HexDigest();
}
