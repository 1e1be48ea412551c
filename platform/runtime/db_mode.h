// The mode in which the index server opens an index database. The numbers
// are the server's; the index-application library passes the mode on and
// gives it no meaning of its own.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace I2 {

enum DBMODE : int32_t {
  DBMODE_DEFAULT = 0,
};

}  // namespace I2

#pragma GCC visibility pop
