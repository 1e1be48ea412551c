// Kinds of indexing job, as job information objects and consistency
// requests name them.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace I2 {

typedef uint32_t IndexingJobType;

enum : IndexingJobType {
  kJobTypeBackup = 1,
  kJobTypeBrowseJob = 2,
  kJobTypeBrowseSession = 3,
  kJobTypeLiveUpdate = 7,
  kJobTypeReconstruction = 8,
  kJobTypeSolrBackup = 10,
};

}  // namespace I2

#pragma GCC visibility pop
