/*
 * Translates numbers to ids through one process-wide table, which PlexaIdMapper objects share
 * because they hold no state of their own. The table's mutex guards both the mappings and the
 * conversion count, and Reset clears the two together.
 */
#include "platform/services/plexa_id_mapper.h"

#include <map>
#include <mutex>

namespace I2 {
namespace Utils {

namespace {

struct Table {
  std::mutex mutex;
  std::map<unsigned long, uint32_t> ids;
  unsigned conversions = 0;
};

Table& TheTable() {
  // Leaving the table alive lets destructors of static objects still convert numbers at exit.
  static Table* table = new Table();  // never destroyed
  return *table;
}

}  // namespace

uint32_t PlexaIdMapper::numberToId(unsigned long number) const {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.conversions;
  auto it = t.ids.find(number);
  // Unmapped numbers are cut to 32 bits: 4294967301 (2^32 + 5) gives 5.
  return it != t.ids.end() ? it->second : static_cast<uint32_t>(number);
}

void PlexaIdMapper::SetMapping(unsigned long number, uint32_t id) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.ids[number] = id;
}

unsigned PlexaIdMapper::ConversionCount() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.conversions;
}

void PlexaIdMapper::Reset() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.ids.clear();
  t.conversions = 0;
}

}  // namespace Utils
}  // namespace I2
