// The internal browse operation numbers.
//
// A browse request names what it wants through several of its fields; the
// application condenses them into one of these numbers, which then selects
// the operation that runs the request and the search request preparer it
// uses. The numbers not listed are not produced by the file-system rule.
#pragma once

#include <cstdint>

namespace I2 {

enum BROWSE_REQ_OPTYPE : int32_t {
  BROWSE_OP_BROWSE = 0,
  BROWSE_OP_FIND = 1,
  BROWSE_OP_FILTERED_BROWSE = 2,
  BROWSE_OP_RESTORE = 3,
  BROWSE_OP_ALL_VERSIONS = 4,
  BROWSE_OP_ALL_VERSIONS_RESTORE = 5,
  BROWSE_OP_SYNTHETIC_FULL = 7,
  BROWSE_OP_LIST_MEDIA = 8,
  BROWSE_OP_REFERENCE_COPY = 9,
  BROWSE_OP_TRANSLATE_VIEW_LINKS = 12,
  BROWSE_OP_ALL_VERSIONS_MEDIA = 13,
  BROWSE_OP_ERASE = 19,
  BROWSE_OP_FIND_BY_GUID = 21,
  BROWSE_OP_SYNTH_FULL_STREAM = 22,
  BROWSE_OP_CLOUD_LAPTOP_STATS = 25,
  BROWSE_OP_NOOP = 27,
};

}  // namespace I2
