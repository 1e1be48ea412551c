#include "platform/base/ur_crc32.h"

#include <libdeflate.h>

void CUrCRC32::UpdateCRC32(unsigned char const* data, unsigned int length) {
  if (data == nullptr || length == 0) return;
  // libdeflate works on the finished value (it inverts on entry and exit),
  // the state here is the raw register.
  m_state = ~libdeflate_crc32(~m_state, data, length);
}

uint32_t Crc32Of(const void* data, size_t size) {
  if (data == nullptr || size == 0) return 0;
  return libdeflate_crc32(0, data, size);
}

TP_SerialID SerialIdOfName(const std::string& name) {
  return static_cast<TP_SerialID>(Crc32Of(name.data(), name.size()) >> 1);
}
