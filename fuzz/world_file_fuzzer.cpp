// Feeds arbitrary bytes to the world-file reader of idxhost. A world it
// takes says each thing once (no two subclients with one GUID in any case,
// no two jobs with one id) and keeps its ids within their ranges; whatever
// it is given, it ends with an answer, within the bounds of nesting and
// values that keep its memory to a small multiple of the file, and its
// message quotes no more than a short part of the input (a key, a token),
// however long that part is.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "host/world_file.h"

namespace {

// Longest message a refused file may cause: a few places and a parser's
// message, each cut.
constexpr size_t kLongestMessage = 4096;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  I2::World world;
  world.jobs.emplace_back();  // a failed read leaves the world as it was
  const CUrError err = I2::ParseWorld(text, "fuzz", world);
  if (err.IsError()) {
    if (world.jobs.size() != 1 || !world.subclients.empty()) abort();
    if (err.AsString().size() > kLongestMessage) abort();
    return 0;
  }
  std::set<std::string> guids;
  for (const auto& subclient : world.subclients) {
    if (subclient.first.empty() || !guids.insert(Lower(subclient.first)).second) abort();
    if (subclient.second.subclientId > std::numeric_limits<uint32_t>::max()) abort();
    if (subclient.second.exchangeBackupSetType < 0 || subclient.second.exchangeBackupSetType > 3) {
      abort();
    }
  }
  std::set<uint64_t> jobs;
  for (const I2::WorldJob& job : world.jobs) {
    if (!jobs.insert(job.jobId).second) abort();
    if (job.subclientId > std::numeric_limits<uint32_t>::max()) abort();
  }
  return 0;
}
