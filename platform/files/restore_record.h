// One restore record: a fixed 128-byte block that names one item version to
// copy (where it lies in which archive file, and what it is). The block is
// what the record file holds, byte for byte, and what the sorter orders.
//
// Layout (byte offsets; integers in host byte order):
//   0 archive-file id (u64)    8 offset in the archive file (u64)
//  16 application size (u64)  24 reserved
//  32 last-seen appearance    40 reserved
//  48 first-seen time         56 reserved
//  64 deployment id (u32)     68 archive group id (u32)
//  72 reserved (u32)          76 flags (u32)
//  80 version GUID (16)       96 object GUID (16)   112 parent GUID (16)
#pragma once

#include <cstdint>
#include <cstring>

#pragma GCC visibility push(default)

namespace I2 {

class RestoreRecord {
 public:
  static constexpr size_t kSize = 128;

  RestoreRecord() { std::memset(m_bytes, 0, sizeof m_bytes); }

  uint64_t GetAfileId() const { return Get<uint64_t>(0); }
  void SetAfileId(uint64_t v) { Set(0, v); }
  uint64_t GetAfileOffset() const { return Get<uint64_t>(8); }
  void SetAfileOffset(uint64_t v) { Set(8, v); }
  uint64_t GetAppSize() const { return Get<uint64_t>(16); }
  void SetAppSize(uint64_t v) { Set(16, v); }
  uint64_t GetLastSeenAppearance() const { return Get<uint64_t>(32); }
  void SetLastSeenAppearance(uint64_t v) { Set(32, v); }
  uint64_t GetFirstSeenTime() const { return Get<uint64_t>(48); }
  void SetFirstSeenTime(uint64_t v) { Set(48, v); }
  uint32_t GetPlexaId() const { return Get<uint32_t>(64); }
  void SetPlexaId(uint32_t v) { Set(64, v); }
  uint32_t GetAgroupId() const { return Get<uint32_t>(68); }
  void SetAgroupId(uint32_t v) { Set(68, v); }
  uint32_t GetFlags() const { return Get<uint32_t>(76); }
  void SetFlags(uint32_t v) { Set(76, v); }

  // The GUID setters copy exactly 16 bytes.
  void SetVersionGuid(const unsigned char* guid) { std::memcpy(m_bytes + 80, guid, 16); }
  void SetObjectGuid(const unsigned char* guid) { std::memcpy(m_bytes + 96, guid, 16); }
  void SetParentGuid(const unsigned char* guid) { std::memcpy(m_bytes + 112, guid, 16); }
  const unsigned char* GetVersionGuid() const { return m_bytes + 80; }
  const unsigned char* GetObjectGuid() const { return m_bytes + 96; }
  const unsigned char* GetParentGuid() const { return m_bytes + 112; }

  // The whole block, as stored and sorted.
  const unsigned char* Data() const { return m_bytes; }
  unsigned char* Data() { return m_bytes; }

 private:
  template <typename T>
  T Get(size_t at) const {
    T v;
    std::memcpy(&v, m_bytes + at, sizeof v);
    return v;
  }
  template <typename T>
  void Set(size_t at, T v) {
    std::memcpy(m_bytes + at, &v, sizeof v);
  }

  unsigned char m_bytes[kSize];
};

static_assert(sizeof(RestoreRecord) == RestoreRecord::kSize, "a restore record is 128 bytes");

}  // namespace I2

#pragma GCC visibility pop
