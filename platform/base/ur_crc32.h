// CRC-32 checksum and the serial id of a name.
//
// The state is the raw CRC register: it starts at 0xFFFFFFFF and the result
// is its bitwise inverse, so a CUrCRC32 gives the standard CRC-32 (the
// reflected polynomial 0xEDB88320, as in zlib, PNG and Ethernet). The
// arithmetic is libdeflate's, which folds several bytes a step with the
// processor's carry-less multiply where it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Same type as in kw_thread_pool.h; repeated so that checksum users need not
// pull in the pool.
typedef long long TP_SerialID;

class CUrCRC32 {
 public:
  CUrCRC32() { Reset(); }
  ~CUrCRC32() {}

  void Reset() { m_state = 0xFFFFFFFFu; }
  // The checksum of the bytes added since the last Reset.
  uint32_t GetCRC32() const { return ~m_state; }
  // Adds `length` bytes; a null `data` adds nothing.
  void UpdateCRC32(unsigned char const* data, unsigned int length);

 private:
  uint32_t m_state;
};

// The standard CRC-32 of `size` bytes at `data` (null with size 0: 0), as
// one call: the checksum of an action-log record's payload.
uint32_t Crc32Of(const void* data, size_t size);

// The serial id under which work for a name is queued: the CRC-32 of the
// name's bytes shifted right by one bit, so always in 0..0x7FFFFFFF. The
// empty name gives 0.
TP_SerialID SerialIdOfName(const std::string& name);
