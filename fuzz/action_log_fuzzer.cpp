// Feeds arbitrary bytes to the action-log reader as a log file and reads it
// to its end or its first error.
//
// Random bytes almost never carry a matching CRC-32, which would stop every
// input at the first record: before reading, the target writes the right
// checksum into each record header that the input frames (a length whose
// payload fits), so the payloads reach the XML reader. Checksum mismatches
// are covered by the unit tests.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/support/memory_file.h"
#include "platform/base/ur_crc32.h"
#include "platform/message/action_log.h"

namespace {

constexpr size_t kMagicSize = sizeof(kActionLogMagic);
constexpr size_t kRecordHeaderSize = 8;

uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void PutU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes the CRC-32 of each framed payload into its record header.
void FixChecksums(std::string& bytes) {
  size_t at = kMagicSize;
  while (at + kRecordHeaderSize <= bytes.size()) {
    const uint64_t length = GetU32(bytes, at);
    const size_t payload = at + kRecordHeaderSize;
    if (length > bytes.size() - payload) break;
    PutU32(bytes, at + 4, Crc32Of(bytes.data() + payload, length));
    at = payload + length;
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FixChecksums(bytes);
  static fuzzing::MemoryFile file;
  file.Hold(bytes.data(), bytes.size());

  LxMessageBaseFileHandler reader;
  if (reader.Open(file.Path()).IsError()) return 0;
  for (;;) {
    std::unique_ptr<LxMessageBase> msg;
    int rc = reader.GetObjectFromFile(msg);
    if (rc != 0) {
      // An error always comes with its text; a clean end with none.
      if ((rc == -1) != reader.LastError().IsError()) abort();
      break;
    }
    if (!msg) abort();
  }
  return 0;
}
