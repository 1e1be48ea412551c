// The mode in which the index server opens an index database. The numbers
// are the server's; the index-application library passes the mode on and
// gives it no meaning of its own.
#pragma once

#include <cstdint>

namespace I2 {

enum DBMODE : int32_t {
  DBMODE_DEFAULT = 0,
};

}  // namespace I2
