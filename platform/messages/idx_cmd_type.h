// The type of an action-log command (field 1 of Indexing::IdxCommand).
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace Indexing {

enum IdxCmdType : int32_t {
  IDX_CMD_ADD_ITEM = 0,
  IDX_CMD_DELETE_ITEM = 2,
  IDX_CMD_VALID_OFFSET = 3,         // archive-file information
  IDX_CMD_VALID_OFFSET_ALWAYS = 4,  // archive-file information
  IDX_CMD_LIVE_UPDATE = 5,
};

}  // namespace Indexing

#pragma GCC visibility pop
