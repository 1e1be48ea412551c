#include "platform/base/ur_crc32.h"

#include <zlib.h>

void CUrCRC32::UpdateCRC32(unsigned char const* data, unsigned int length) {
  if (data == nullptr || length == 0) return;
  // zlib works on the finished value (it inverts on entry and exit), the
  // state here is the raw register.
  m_state = ~static_cast<uint32_t>(crc32(~m_state, data, length));
}

TP_SerialID SerialIdOfName(const std::string& name) {
  CUrCRC32 crc;
  crc.UpdateCRC32(reinterpret_cast<unsigned char const*>(name.data()),
                  static_cast<unsigned int>(name.size()));
  return static_cast<TP_SerialID>(crc.GetCRC32() >> 1);
}
