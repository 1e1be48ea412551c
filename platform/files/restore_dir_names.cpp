/*
 * Matches a name against the directory's reserved file names by prefix, so "RestoreVector_7" and
 * "RestoreVector.x" count as own while "RestoreVectorX" does not.
 */
#include "platform/files/restore_dir_names.h"

namespace I2 {
namespace RestoreDirNames {

bool IsOwnFileName(const std::string& name) {
  if (name.find(kSortRunInfix) != std::string::npos) return true;
  for (const std::string own : kOwnNames) {
    if (name.compare(0, own.size(), own) != 0) continue;
    if (name.size() == own.size()) return true;
    const char next = name[own.size()];
    if (next == '.' || next == '_') return true;
  }
  return false;
}

}  // namespace RestoreDirNames
}  // namespace I2
